// The catalogue run: the tool's main routine and the whole of its own logic.
#pragma once

#include <cstdint>

#include "catalogue/directory_entry.hpp"
#include "runtime/byte_file.hpp"
#include "runtime/short_text.hpp"
#include "runtime/text_file.hpp"

namespace imgdir::catalogue {

// The run's state, one of each for the life of the process.
extern runtime::TextFile TXT;    // the listing file "log.txt"
extern runtime::ByteFile F;      // the image
extern runtime::ShortText FNN;   // the image path
extern std::int64_t START;       // byte offset of the directory area
extern DirectoryEntry FILEDATA;  // the entry being examined
extern runtime::ShortText FN;    // the name text of the current entry
extern std::uint16_t J;          // entry counter
extern std::uint16_t I;          // byte index while the name text is built

// Creates "log.txt", reads the image's 128 directory entries and lists the selected
// ones. A failed step never returns here: the error stop ends the process.
void CatalogueRun();

}  // namespace imgdir::catalogue
