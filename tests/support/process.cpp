/*
 * Starts a child process for a test by building argv and envp as null-terminated pointer arrays
 * over copied strings, then forking. In the child it places the requested descriptors on 0, 1 and
 * 2, closes those marked not open, enters the folder, resets signals, runs the in-child hook and
 * executes the program. The child's environment is the test's own, minus every name that is set or
 * unset, followed by the set entries.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

namespace imgdir::testing {

namespace {

// The pointers point into the strings of `words`, so the vector must stay alive and unchanged
// until the exec; the final null ends the array as execvpe needs.
std::vector<char*> Pointers(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  pointers.reserve(words.size() + 1);
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

// With a value, only the part before '=' is compared; an entry without '=' is compared whole,
// because find gives npos.
bool Named(const std::vector<std::string>& entries, std::string_view name, bool with_value) {
  return std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) {
    return with_value ? std::string_view(entry).substr(0, entry.find('=')) == name : entry == name;
  });
}

// The child's environment: the test's, with the changes.
std::vector<std::string> Environment(const ProcessStart& start) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (!Named(start.set_environment, name, true) && !Named(start.unset_environment, name, false)) {
      environment.emplace_back(text);
    }
  }
  // Set entries go last, so each set name appears once: with PATH=/bin and HOME=/h inherited and
  // HOME=/t set, the result is PATH=/bin, HOME=/t.
  environment.insert(environment.end(), start.set_environment.begin(), start.set_environment.end());
  return environment;
}

}  // namespace

pid_t StartProcess(const ProcessStart& start) {
  // Everything the child needs is made before the fork: the child makes system calls
  // alone.
  std::vector<std::string> command = start.command;
  std::vector<std::string> environment = Environment(start);
  const std::vector<char*> argv = Pointers(command);
  const std::vector<char*> envp = Pointers(environment);
  const pid_t pid = fork();
  if (pid != 0) return pid;

  const int sources[3] = {start.input, start.output, start.error};
  for (int fd = 0; fd < 3; ++fd) {
    if (sources[fd] == fd) {
      fcntl(fd, F_SETFD, 0);  // its own place already: kept across the exec
    } else if (sources[fd] >= 0) {
      dup2(sources[fd], fd);
    }
  }
  // Closing comes after every dup2, so a source that is itself 0, 1 or 2 is copied before any of
  // them is closed.
  for (int fd = 0; fd < 3; ++fd) {
    if (sources[fd] == kNotOpen) close(fd);
  }
  if (!start.folder.empty() && chdir(start.folder.c_str()) != 0) _exit(126);
  for (const int signal_number : start.default_signals) signal(signal_number, SIG_DFL);
  if (start.in_child) {
    const int status = start.in_child();
    if (status != 0) _exit(status);
  }
  execvpe(argv[0], argv.data(), envp.data());
  _exit(127);
}

}  // namespace imgdir::testing
