// What the tool says about itself: a first argument that asks for help or for the
// version is answered instead of running the catalogue.
#pragma once

#include <cstdint>
#include <string_view>

namespace imgdir::catalogue {

enum class Information : std::uint8_t { None, Help, Version };

// The words that ask; anything else, "./--help" included, is an image path. Where the
// system's own commands take "/?" for help (`slash_asks_help`), so does the tool.
[[nodiscard]] Information InformationAsked(std::string_view first_argument, bool slash_asks_help);

// When argument 1 asks for information, writes it to standard output and gives true:
// the run then ends with status 0, having opened, created and emptied no file and
// prompted for nothing. Gives false otherwise.
bool AnswerInformationRequest(bool slash_asks_help);

}  // namespace imgdir::catalogue
