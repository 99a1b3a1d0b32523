/*
 * Runs the tool in-process on a fake platform with the given arguments, keeping its standard
 * output and the status of the FakeExit that ends the run.
 */
#include "run_harness.hpp"

#include "catalogue/catalogue_run.hpp"
#include "runtime/error_stop.hpp"
#include "runtime/startup.hpp"

namespace imgdir::testing {

RunResult RunOnFake(platform::FakePlatform& fake, const std::vector<std::string>& words,
                    void (*routine)()) {
  platform::Install(fake);
  std::vector<std::string> storage{"imgdir"};
  storage.insert(storage.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& word : storage) argv.push_back(word.data());
  argv.push_back(nullptr);
  RunResult result;
  try {
    runtime::StartUp(static_cast<int>(storage.size()), argv.data());
    runtime::RunOutermost(routine != nullptr ? routine : &catalogue::CatalogueRun);
    // If this returns instead of throwing, `exited` stays false for the test to catch.
    runtime::TakeExitPath();
  } catch (const platform::FakeExit& exit) {
    result.status = exit.status;
    result.exited = true;
  }
  result.output = fake.output;
  return result;
}

// The listing is whatever the fake holds under "log.txt".
std::string Listing(const platform::FakePlatform& fake) {
  const auto it = fake.files.find("log.txt");
  return it == fake.files.end() ? "<none>" : it->second.bytes;
}

}  // namespace imgdir::testing
