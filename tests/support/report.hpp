// Reading a run-time error report back.
#pragma once

#include <string>
#include <vector>

namespace imgdir::testing {

// The report's lines without their CR LF; "<no CR LF>" marks a line that lacks it.
std::vector<std::string> ReportLines(const std::string& output);

}  // namespace imgdir::testing
