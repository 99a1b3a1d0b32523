// Runs the real imgdir binary in a folder of its own, on pipes, and collects what it
// did.
//
// IMGDIR_E2E_BINARY names the tool to run (the build's own by default), and
// IMGDIR_E2E_LAUNCHER a command put before it, so that the same rows run on another
// platform's build ("wine" for a Windows build) or on a build for another processor
// ("qemu-i386" for the 32-bit x86 Linux build).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/report.hpp"

namespace imgdir::e2e {

using testing::ReportLines;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  [[nodiscard]] const std::string& Path() const { return path_; }
  [[nodiscard]] std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The tool that the rows run: IMGDIR_E2E_BINARY, or the build's own.
std::string ToolPath();

// The words that start the tool: the launcher's, if any, then ToolPath().
std::vector<std::string> ToolCommand();

// A word for a shell command line: quoted, so that the shell takes it as it is.
std::string ShellQuoted(const std::string& word);

// ToolCommand() as words for a shell command line, each one quoted.
std::string ShellToolCommand();

// The bundled sample image, as the image builder makes it, and its listing.
std::string SampleImageBytes();
extern const std::string kSampleListing;

// A whole report of `code` (its four lines, the same eight digits in the first two), or
// what is wrong with `output`.
::testing::AssertionResult IsReport(const std::string& output, int code);

struct RunOptions {
  std::vector<std::string> args;
  std::string input;                // written to standard input, which then ends
  bool keep_input_open = false;     // standard input stays open until the run ends
  bool output_reader_gone = false;  // standard output is a pipe whose reader has gone
  bool input_not_open = false;      // standard input is not open at all
  bool output_not_open = false;     // standard output is not open at all
  bool error_not_open = false;      // standard error is not open at all
  // Standard output is this file in the run's folder instead of a pipe: created or
  // emptied (as the shell's >), or with output_read_write opened as it is, for reading
  // and writing (as the shell's 1<>).
  std::string output_file;
  bool output_read_write = false;
  bool as_nobody = false;  // run as an unprivileged user (setpriv)
  std::string program;     // another program of the build to start as the tool is
                           // (after the launcher), in the tool's place
  // A whole command line to run instead of the tool (another program a test needs, with
  // no launcher); args, program and as_nobody then do not apply.
  std::vector<std::string> command;
  int timeout_seconds = 30;
};

struct ToolRun {
  static constexpr int kHung = -1;
  static constexpr int kNotStarted = -2;  // a pipe or the fork failed; `error` says which
  int status = kHung;                     // exit status; 1000 + signal when killed by one
  std::string output;
  std::string error;
};

// Starts the tool in `folder`; Wait() collects it.
class ToolProcess {
 public:
  ToolProcess(const std::string& folder, const RunOptions& options);
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  // Writes more to standard input (with keep_input_open) and then ends it.
  void FinishInput(const std::string& more);
  ToolRun Wait();

 private:
  int pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int error_ = -1;
  int timeout_seconds_;
  std::string start_failure_;  // the failed pipe or fork, with its errno text
};

ToolRun RunTool(const std::string& folder, const RunOptions& options);

// Runs another program (looked up on PATH) with `command` as its arguments, in the
// test's own folder, on the same pipes.
ToolRun RunProgram(const std::vector<std::string>& command);

// Whole files.
using testing::ReadFile;
using testing::WriteFile;
bool Exists(const std::string& path);

// Running as another user needs root and setpriv; the reason when it cannot be done.
std::string CannotDropPrivileges();

// True when the tool runs under a launcher (another platform's build, or a build for
// another processor).
bool UnderLauncher();

// True when the tool is a Windows build (a ".exe", run under a launcher): the rows
// that stand on Linux alone do not apply to it.
bool WindowsBuild();

}  // namespace imgdir::e2e
