// imgdir: lists the files that a CP/M-style disk image's directory records.
#include "catalogue/catalogue_run.hpp"
#include "catalogue/information.hpp"
#include "platform/platform.hpp"
#include "platform/run_path.hpp"
#include "runtime/error_stop.hpp"
#include "runtime/startup.hpp"

namespace {
#ifdef _WIN32
constexpr bool kSlashAsksHelp = true;  // as the system's own commands take "/?"
#else
constexpr bool kSlashAsksHelp = false;  // "/?" is a path like any other
#endif
}  // namespace

IMGDIR_RUN_PATH int main(int argc, char** argv) {
  imgdir::platform::Install(imgdir::platform::Native());
  imgdir::runtime::StartUp(argc, argv);
  if (!imgdir::catalogue::AnswerInformationRequest(kSlashAsksHelp)) {
    imgdir::runtime::RunOutermost(&imgdir::catalogue::CatalogueRun);
  }
  imgdir::runtime::TakeExitPath();
}
