// The one place where the tests start a process. Each way of running the tool builds
// on it: on pipes (run_tool.hpp), on a pseudo-terminal that the test plays
// (pty_tool.hpp), in a terminal's shell (terminal_pane.hpp); so do the programs a test
// needs beside the tool (tmux, stty, flock) and the runs that set up more in the child
// (a trace, a seccomp filter, a second terminal).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace imgdir::testing {

// What the child's standard input, output or error is, besides a descriptor of the
// test's to put there.
inline constexpr int kInherited = -1;  // the test's own
inline constexpr int kNotOpen = -2;    // not open at all

struct ProcessStart {
  std::vector<std::string> command;  // the program (looked up on PATH) and its arguments
  std::string folder;                // its working folder; "" for the test's own
  // Each a descriptor that becomes the child's 0, 1 or 2 (it may be close-on-exec: the
  // child's copy is not), kInherited or kNotOpen.
  int input = kInherited;
  int output = kInherited;
  int error = kInherited;
  std::vector<std::string> set_environment;    // NAME=value, each in NAME's place
  std::vector<std::string> unset_environment;  // the names taken out
  std::vector<int> default_signals;            // signals the child takes as by default
  // Runs in the child last, just before the program starts: 0 to go on, or the status
  // that the child ends with. Only system calls: the test may have threads, and a
  // seccomp filter it installs must see no call before the program's own.
  std::function<int()> in_child;
};

// Starts the process: its pid, or -1 (with errno) when the fork failed. The child ends
// with 126 when it cannot enter its folder, and 127 when the program cannot be started.
pid_t StartProcess(const ProcessStart& start);

}  // namespace imgdir::testing
