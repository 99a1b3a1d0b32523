/*
 * Both functions work in binary mode, so bytes pass unaltered; WriteFile's result is the stream
 * state after the write, which also covers a failed open.
 */
#include "support/files.hpp"

#include <fstream>
#include <sstream>

namespace imgdir::testing {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace imgdir::testing
