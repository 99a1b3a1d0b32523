#include "report.hpp"

namespace imgdir::testing {

std::vector<std::string> ReportLines(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t end = output.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(output.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(output.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace imgdir::testing
