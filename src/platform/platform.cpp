#include "platform/platform.hpp"

namespace imgdir::platform {
namespace {
Platform* g_platform = nullptr;
}  // namespace

Platform& InstalledPlatform() {
  return *g_platform;
}

void Install(Platform& platform) {
  g_platform = &platform;
}

}  // namespace imgdir::platform
