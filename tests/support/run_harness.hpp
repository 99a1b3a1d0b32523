// Runs the whole tool, start-up to exit, on the fake platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/fake/fake_platform.hpp"
#include "support/report.hpp"

namespace imgdir::testing {

struct RunResult {
  std::uint32_t status = 0;
  bool exited = false;  // the run ended through the platform's exit, as it always must
  std::string output;   // what reached the standard output handle
};

// Runs start-up, `routine` as the outermost routine (the catalogue run unless told)
// and the exit path, with `words` after the program name.
RunResult RunOnFake(platform::FakePlatform& fake, const std::vector<std::string>& words,
                    void (*routine)() = nullptr);

// The listing file's bytes, or "<none>" when there is none.
std::string Listing(const platform::FakePlatform& fake);

}  // namespace imgdir::testing
