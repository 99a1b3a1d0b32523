// imgdir: lists the files that a CP/M-style disk image's directory records.
#include "catalogue/catalogue_run.hpp"
#include "platform/platform.hpp"
#include "runtime/error_stop.hpp"
#include "runtime/startup.hpp"

int main(int argc, char** argv) {
  imgdir::platform::Install(imgdir::platform::Native());
  imgdir::runtime::StartUp(argc, argv);
  imgdir::runtime::RunOutermost(&imgdir::catalogue::CatalogueRun);
  imgdir::runtime::TakeExitPath();
}
