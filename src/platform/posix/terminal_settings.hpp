// A terminal's settings as the kernel keeps them, read and set with one system call
// each (the C library's tcsetattr reads them again before and after it sets them).
#pragma once

namespace imgdir::platform::posix {

// The settings: the kernel's own record of them, kept whole and opaque here.
struct TerminalSettings {
  alignas(8) unsigned char record[64];
};

// Reads the settings of the terminal on `fd`; false (errno set) when `fd` is no
// terminal or they cannot be read.
bool ReadSettings(int fd, TerminalSettings& settings);

// Sets them at once, in one call. Its success is enough: the modes raw mode changes
// (input, output, local modes, VMIN and VTIME) are the line discipline's, which takes
// them as they are given; only a driver's line speed or character size might be
// adjusted, and raw mode asks for no speed and for the 8 bits every terminal has.
bool ApplySettings(int fd, const TerminalSettings& settings);

// `settings` in raw mode: no echo, no line editing, no signals from keys, no flow
// control, no output processing, 8-bit characters, and a read returns each byte as it
// comes. The terminal's own CR and NL translation (ICRNL, INLCR, IGNCR) stays: it acts
// on each key as it comes in, and keys typed after the line wait for the next reader in
// the form they came in. With it on, Enter comes as NL, which ends that reader's line as
// it ends the edit's; without it, as CR, which a canonical reader takes for text.
TerminalSettings RawSettings(const TerminalSettings& settings);

}  // namespace imgdir::platform::posix
