/*
 * Keeps the installed Platform by pointer; InstalledPlatform may be called only after Install has
 * run.
 */
#include "platform/platform.hpp"

#include "platform/run_path.hpp"

namespace imgdir::platform {
namespace {
Platform* g_platform = nullptr;
}  // namespace

IMGDIR_RUN_PATH Platform& InstalledPlatform() {
  return *g_platform;
}

IMGDIR_RUN_PATH void Install(Platform& platform) {
  // Not owned: the platform passed in must outlive its use.
  g_platform = &platform;
}

}  // namespace imgdir::platform
