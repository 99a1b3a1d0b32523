#include "platform/posix/terminal_settings.hpp"

// The kernel's record of the settings and the calls that read and set it, whose layout
// differs from the C library's struct termios on some architectures; this file alone
// uses it.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstring>

namespace imgdir::platform::posix {

namespace {

using KernelSettings = struct termios;
static_assert(sizeof(KernelSettings) <= sizeof(TerminalSettings::record));
static_assert(alignof(KernelSettings) <= alignof(TerminalSettings));

}  // namespace

bool ReadSettings(int fd, TerminalSettings& settings) {
  KernelSettings kernel{};
  if (ioctl(fd, TCGETS, &kernel) != 0) return false;
  settings = TerminalSettings{};
  std::memcpy(settings.record, &kernel, sizeof kernel);
  return true;
}

bool ApplySettings(int fd, const TerminalSettings& settings) {
  KernelSettings kernel{};
  std::memcpy(&kernel, settings.record, sizeof kernel);
  return ioctl(fd, TCSETS, &kernel) == 0;
}

TerminalSettings RawSettings(const TerminalSettings& settings) {
  KernelSettings kernel{};
  std::memcpy(&kernel, settings.record, sizeof kernel);
  kernel.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | IXON);
  kernel.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  kernel.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  kernel.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  kernel.c_cflag |= CS8;
  kernel.c_cc[VMIN] = 1;
  kernel.c_cc[VTIME] = 0;
  TerminalSettings raw = settings;
  std::memcpy(raw.record, &kernel, sizeof kernel);
  return raw;
}

}  // namespace imgdir::platform::posix
