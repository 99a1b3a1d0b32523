// Reading a run-time error report back: the one pattern of the report that every suite
// checks against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace imgdir::testing {

// The report's lines without their CR LF; "<no CR LF>" marks a line that lacks it.
std::vector<std::string> ReportLines(const std::string& output);

// The eight digits of the location when `line` is a report's first line for `code`
// ("Runtime error ", the code, " at $" and eight upper-case hexadecimal digits);
// "" when it is not.
std::string ReportLocation(const std::string& line, std::uint32_t code);

// What keeps `output` from being a whole report of `code` with `frame_lines` frame
// lines (the first two lines with the same location, each frame line "  $" and eight
// digits, an empty line at the end); "" when it is one.
std::string ReportProblem(const std::string& output, std::uint32_t code,
                          std::size_t frame_lines = 1);

}  // namespace imgdir::testing
