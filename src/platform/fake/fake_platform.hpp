// An in-memory platform for tests: files, folders and standard handles held in memory,
// every call counted, and any call made to fail with a chosen error.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace imgdir::platform {

// Thrown by ExitProcess so that a test sees the end of the "process".
struct FakeExit {
  std::uint32_t status;
};

enum class FakeCall : std::uint8_t { Open, Seek, Read, Write, Close, Allocate, Truncate, Empty };

struct FakeFile {
  std::string bytes;
  bool read_only = false;   // opening it for writing is denied
  bool unreadable = false;  // opening it at all is denied
  bool locked = false;      // another process holds it without sharing
};

class FakePlatform final : public Platform {
 public:
  FakePlatform();

  // --- the world the run sees ------------------------------------------------------
  std::map<std::string, FakeFile> files;
  std::set<std::string> folders;  // folders that exist ("" is the current one)
  std::string input;              // what standard input delivers
  std::string output;             // what went to the standard output handle
  std::string error;              // what went to the standard error handle
  // Further names of files: a name here names the same file as the one it maps to, to
  // SameFile (which counts as no call); Open knows only the names in `files`.
  std::map<std::string, std::string> other_names;
  bool output_is_terminal = false;
  bool input_is_terminal = false;
  std::string program_path = "/opt/imgdir/imgdir";
  const char* command_line = nullptr;  // nullptr: words come already split
  bool name_may_hold_quote = true;     // false: names as Windows has them
  ConsolePort* console = nullptr;

  // --- injected failures -------------------------------------------------------------
  // The nth call of `call` (1-based) fails with the Windows error `code`.
  void FailCall(FakeCall call, int nth, std::uint32_t code);
  // The nth call of Read or Write (1-based) moves only `bytes` bytes.
  void ShortenCall(FakeCall call, int nth, std::uint32_t bytes);

  // --- what happened ------------------------------------------------------------------
  [[nodiscard]] int Calls(FakeCall call) const;
  struct WriteRecord {
    std::string target;  // file name, or "<stdout>", "<stderr>"
    std::uint32_t size;
  };
  std::vector<WriteRecord> writes;
  std::vector<std::uint32_t> reads;  // sizes asked for, in order
  int open_handles = 0;
  std::vector<void*> allocated;  // blocks handed out, in order
  std::vector<void*> released;   // blocks given back, in order

  // Runs the fault filter as the platform would after a processor fault.
  void RaiseFault(const Fault& fault);
  bool filter_installed = false;

  // --- Platform ------------------------------------------------------------------------
  Handle Open(const char* path, std::size_t length, OpenMode mode, Failure& failure) override;
  Handle Standard(StdStream stream) override;
  bool Seek(Handle handle, std::int64_t offset, Failure& failure) override;
  bool Read(Handle handle, void* destination, std::uint32_t count, std::uint32_t& done,
            Failure& failure) override;
  bool Write(Handle handle, const void* source, std::uint32_t count, std::uint32_t& done,
             Failure& failure) override;
  bool Close(Handle handle, Failure& failure) override;
  bool Empty(Handle handle, Failure& failure) override;
  bool Truncate(Handle handle, std::int64_t size, Failure& failure) override;
  bool IsTerminal(Handle handle) override;
  bool SameFile(const char* first, std::size_t first_length, const char* second,
                std::size_t second_length) override;
  bool NameMayHoldQuote() override { return name_may_hold_quote; }
  const char* CommandLine() override { return command_line; }
  ConsolePort* Console() override { return console; }
  std::size_t ProgramPath(char* buffer, std::size_t size) override;
  void* Allocate(std::size_t size) override;
  void Release(void* block) override;
  std::uintptr_t CodeBase() override { return 0; }
  void InstallFaultFilter(FaultHandler handler) override;
  void RemoveFaultFilter() override;
  [[noreturn]] void ExitProcess(std::uint32_t status) override;

 private:
  struct OpenFile {
    std::string name;
    OpenMode mode;
    std::uint64_t position = 0;
    bool open = true;
  };
  struct Injection {
    FakeCall call;
    int nth;
    bool shorten;
    std::uint32_t value;
  };

  // Counts the call; gives the injection aimed at it, if any.
  std::optional<Injection> Count(FakeCall call);
  OpenFile* Find(Handle handle);

  std::vector<OpenFile> handles_;
  std::vector<Injection> injections_;
  std::map<FakeCall, int> counts_;
  std::uint64_t input_position_ = 0;
  std::uint64_t output_position_ = 0;
  FaultHandler fault_handler_ = nullptr;
};

}  // namespace imgdir::platform
