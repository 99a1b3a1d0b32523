// Whole files, read and written in one go by the test programs.
#pragma once

#include <string>

namespace imgdir::testing {

// The file's bytes; empty when it cannot be read.
std::string ReadFile(const std::string& path);
// Replaces the file's bytes; false when that failed.
bool WriteFile(const std::string& path, const std::string& bytes);

}  // namespace imgdir::testing
