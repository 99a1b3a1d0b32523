/*
 * Splits the tool's output into CR LF lines and checks it against the shape of a run-time error
 * report. That shape is a first line with the code and an eight-digit upper-case hexadecimal
 * location, a second line repeating the location after "  $", the frame lines, and an empty last
 * line.
 */
#include "report.hpp"

#include "image_builder.hpp"

namespace imgdir::testing {

namespace {

bool IsLocation(const std::string& digits) {
  return digits.size() == 8 && digits.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

bool IsFrameLine(const std::string& line) {
  return line.rfind("  $", 0) == 0 && IsLocation(line.substr(3));
}

}  // namespace

std::vector<std::string> ReportLines(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t end = output.find(kLineEnd, start);
    if (end == std::string::npos) {
      // A tail without CR LF is kept with a marker, so a count or comparison fails on it rather
      // than passing silently.
      lines.push_back(output.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(output.substr(start, end - start));
    start = end + kLineEnd.size();
  }
  return lines;
}

std::string ReportLocation(const std::string& line, std::uint32_t code) {
  const std::string head = "Runtime error " + std::to_string(code) + " at $";
  if (line.rfind(head, 0) != 0) return "";
  const std::string digits = line.substr(head.size());
  return IsLocation(digits) ? digits : "";
}

std::string ReportProblem(const std::string& output, std::uint32_t code, std::size_t frame_lines) {
  const std::vector<std::string> lines = ReportLines(output);
  // With one frame line, four lines are expected: the error line, the repeat, the frame line and
  // the empty line.
  if (lines.size() != 3 + frame_lines) {
    return std::to_string(lines.size()) + " lines, not " + std::to_string(3 + frame_lines);
  }
  const std::string location = ReportLocation(lines[0], code);
  if (location.empty()) return "no first line of run-time error " + std::to_string(code);
  if (lines[1] != "  $" + location) return "the second line does not repeat the location";
  for (std::size_t k = 2; k < 2 + frame_lines; ++k) {
    if (!IsFrameLine(lines[k])) return "line " + std::to_string(k + 1) + " is no frame line";
  }
  // The empty last line comes from a final lone CR LF: "x\r\n\r\n" gives "x" then "", while
  // "x\r\n" gives no empty element.
  if (!lines.back().empty()) return "no empty line at the end";
  return "";
}

}  // namespace imgdir::testing
