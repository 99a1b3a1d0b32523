// The line-editor fuzz target's seeds written from key names (line_editor_seed.cpp).
#pragma once

namespace imgdir::fuzz {

// argv[0] the file to write, then settings and key names; 0 when written, 2 with the
// names listed on standard error otherwise.
int WriteLineEditorSeed(int argc, char** argv);

}  // namespace imgdir::fuzz
