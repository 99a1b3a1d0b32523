// The catalogue run: the tool's main routine and the whole of its own logic.
#pragma once

#include <cstdint>

#include "catalogue/directory_entry.hpp"
#include "runtime/byte_file.hpp"
#include "runtime/short_text.hpp"
#include "runtime/text_file.hpp"

namespace imgdir::catalogue {

// The run's state, one of each for the life of the process: plain procedural code over
// this handful of process-wide variables rather than locals or an object, so that
// nothing is allocated and at any stop a debugger or a test finds the whole state of
// the run (which entry the run was at, how far the name text got).
// The name text is read from the entry by byte offset, 1 to 8 and then 9 to 11 with
// the byte index, rather than through the entry's fields: the directory entry is
// defined by its byte offsets, and the bytes go out exactly as they lie on the disk.
// NOLINTBEGIN(bugprone-dynamic-static-initializers): declarations only; clang-tidy 14
// takes an extern declaration in a header for a definition initialized at run time.
extern runtime::TextFile g_listing;      // the listing file "log.txt"
extern runtime::ByteFile g_image;        // the image
extern runtime::ShortText g_image_path;  // the image's path
extern std::int64_t g_directory_offset;  // byte offset of the directory area
extern DirectoryEntry g_entry;           // the entry being examined
extern runtime::ShortText g_name_text;   // the name text of the current entry
extern std::uint16_t g_entry_index;      // the index of the entry being examined
extern std::uint16_t g_byte_index;       // the byte index while the name text is built
// NOLINTEND(bugprone-dynamic-static-initializers)

// Creates "log.txt", reads the image's 128 directory entries and lists the selected
// ones. A failed step never returns here: the error stop ends the process.
void CatalogueRun();

// A path read at the prompt that begins and ends with '"' is the path inside the two
// quotes, where no file name may hold a quote (`name_may_hold_quote` false); otherwise,
// and for a text cut from a longer line, the path stays as read.
void UnquoteTypedPath(runtime::ShortText& path, bool name_may_hold_quote);

}  // namespace imgdir::catalogue
