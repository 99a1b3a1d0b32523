/*
 * Plays the Platform calls against an in-memory world held in public fields, so a test sets up
 * files, folders and input, runs the code, then inspects files, output, error and the call
 * records. Every counted call first goes through Count, which raises that call's tally and returns
 * an injection aimed at exactly that tally, so one failure can hit the nth Open or Read and leave
 * the others alone. Open hands out handles that index handles_, and Seek, Read, Write, Close,
 * Empty and Truncate look them up through Find; the standard streams use fixed handles that never
 * reach handles_.
 */
#include "platform/fake/fake_platform.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace imgdir::platform {

namespace {
// Standard handles are fixed small numbers and file handles start at kFirstFile, so Find never
// takes 0 to 2 for an entry of handles_.
constexpr Handle kStdIn = 0;
constexpr Handle kStdOut = 1;
constexpr Handle kStdErr = 2;
constexpr Handle kFirstFile = 100;

// The part before the last slash, or "" when there is none: "a/b/c" gives "a/b" and "c" gives "",
// the current folder.
std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
}  // namespace

// A bare name such as "c" passes Open's folder check unless a test removes "" from folders.
FakePlatform::FakePlatform() {
  folders.insert("");
}

void FakePlatform::FailCall(FakeCall call, int nth, std::uint32_t code) {
  injections_.push_back({call, nth, false, code});
}

void FakePlatform::ShortenCall(FakeCall call, int nth, std::uint32_t bytes) {
  injections_.push_back({call, nth, true, bytes});
}

int FakePlatform::Calls(FakeCall call) const {
  const auto it = counts_.find(call);
  return it == counts_.end() ? 0 : it->second;
}

// Counts before it looks, so calls that fail still take their number; if two injections share a
// call and number, the first added wins. Example: after FailCall(Read, 2, code) the first Read
// runs and the second fails.
std::optional<FakePlatform::Injection> FakePlatform::Count(FakeCall call) {
  const int n = ++counts_[call];
  for (const Injection& injection : injections_) {
    if (injection.call == call && injection.nth == n) return injection;
  }
  return std::nullopt;
}

// Handle 100 is handles_[0] and 101 is handles_[1]; entries are never removed, so a closed handle
// stays invalid instead of being reused, and anything below 100 gives nullptr.
FakePlatform::OpenFile* FakePlatform::Find(Handle handle) {
  const Handle index = handle - kFirstFile;
  if (index < 0 || index >= static_cast<Handle>(handles_.size())) return nullptr;
  OpenFile& file = handles_[static_cast<std::size_t>(index)];
  return file.open ? &file : nullptr;
}

// An injected failure comes before every check, even on a bad name; after it the checks run in a
// fixed order and the first that fails is reported: invalid name, missing parent folder, name that
// is a folder, then the checks for the mode.
Handle FakePlatform::Open(const char* path, std::size_t length, OpenMode mode, Failure& failure) {
  const auto injected = Count(FakeCall::Open);
  if (injected) {
    failure = Failure{injected->value, static_cast<std::int32_t>(injected->value), "open"};
    return kNoHandle;
  }
  const std::string name(path, length);
  auto fail = [&](std::uint32_t code) {
    failure = Failure{code, static_cast<std::int32_t>(code), "open"};
    return kNoHandle;
  };
  if (name.empty() || name.find('\0') != std::string::npos) return fail(winerr::kInvalidName);
  if (folders.count(FolderOf(name)) == 0) return fail(winerr::kPathNotFound);
  if (folders.count(name) != 0) return fail(winerr::kAccessDenied);
  // Two readers may share a name; an open handle on it conflicts when either it or the new one is
  // for writing.
  const bool held = std::any_of(handles_.begin(), handles_.end(), [&](const OpenFile& file) {
    return file.open && file.name == name &&
           (mode == OpenMode::CreateForWriting || file.mode == OpenMode::CreateForWriting);
  });
  auto existing = files.find(name);
  if (mode == OpenMode::CreateForWriting) {
    if (existing != files.end() && existing->second.read_only) return fail(winerr::kAccessDenied);
    if (held || (existing != files.end() && existing->second.locked)) {
      return fail(winerr::kSharingViolation);
    }
    // operator[] creates an empty file when the name is new but keeps an existing file's bytes;
    // Empty or Truncate must remove them.
    files[name];  // created, or left as it is until Empty
  } else {
    if (existing == files.end()) return fail(winerr::kFileNotFound);
    if (existing->second.unreadable) return fail(winerr::kAccessDenied);
    if (held || existing->second.locked) return fail(winerr::kSharingViolation);
  }
  handles_.push_back(OpenFile{name, mode});
  ++open_handles;
  // The handle is kFirstFile plus the new entry's index: the third successful Open gives 102.
  return kFirstFile + static_cast<Handle>(handles_.size() - 1);
}

Handle FakePlatform::Standard(StdStream stream) {
  switch (stream) {
    case StdStream::Input:
      return kStdIn;
    case StdStream::Output:
      return kStdOut;
    case StdStream::Error:
      return kStdErr;
  }
  return kNoHandle;
}

bool FakePlatform::Seek(Handle handle, std::int64_t offset, Failure& failure) {
  const auto injected = Count(FakeCall::Seek);
  if (injected) {
    failure = Failure{injected->value, static_cast<std::int32_t>(injected->value), "seek"};
    return false;
  }
  // Seeking standard output always succeeds and only records the offset in output_position_.
  if (handle == kStdOut) {
    output_position_ = static_cast<std::uint64_t>(offset);
    return true;
  }
  OpenFile* file = Find(handle);
  // Standard input falls through to the lookup and fails as an invalid handle. An offset past the
  // end is accepted; a later Read there gets zero bytes.
  if (file == nullptr || offset < 0) {
    failure = Failure{winerr::kInvalidHandle, 0, "seek"};
    return false;
  }
  file->position = static_cast<std::uint64_t>(offset);
  return true;
}

bool FakePlatform::Read(Handle handle, void* destination, std::uint32_t count, std::uint32_t& done,
                        Failure& failure) {
  done = 0;
  // Recorded before any failure, so reads also lists reads that fail.
  reads.push_back(count);
  const auto injected = Count(FakeCall::Read);
  if (injected && !injected->shorten) {
    failure = Failure{injected->value, static_cast<std::int32_t>(injected->value), "read"};
    return false;
  }
  const std::string* source = nullptr;
  std::uint64_t* position = nullptr;
  if (handle == kStdIn) {
    source = &input;
    position = &input_position_;
  } else if (OpenFile* file = Find(handle); file != nullptr) {
    if (file->mode != OpenMode::OpenForReading) {
      failure = Failure{winerr::kAccessDenied, 0, "read"};
      return false;
    }
    source = &files[file->name].bytes;
    position = &file->position;
  } else {
    failure =
        Failure{handle == kStdOut ? winerr::kAccessDenied : winerr::kInvalidHandle, 0, "read"};
    return false;
  }
  // Bytes left from the position, never below zero: input "abc" at position 1 with count 5 gives
  // available 2 and done 2; at position 7 it gives 0, and the read succeeds with done 0.
  const std::uint64_t available = *position < source->size() ? source->size() - *position : 0;
  std::uint64_t n = std::min<std::uint64_t>(count, available);
  // A shortening injection caps the bytes moved but still succeeds, so the caller sees a short
  // read.
  if (injected) n = std::min<std::uint64_t>(n, injected->value);
  if (n > 0) std::memcpy(destination, source->data() + *position, static_cast<std::size_t>(n));
  *position += n;
  done = static_cast<std::uint32_t>(n);
  return true;
}

bool FakePlatform::Write(Handle handle, const void* source, std::uint32_t count,
                         std::uint32_t& done, Failure& failure) {
  done = 0;
  const auto injected = Count(FakeCall::Write);
  std::string target;
  std::string* sink = nullptr;
  std::uint64_t position = 0;
  OpenFile* file = nullptr;
  if (handle == kStdOut) {
    target = "<stdout>";
    sink = &output;
    // Standard output and error always append at their current end.
    position = output.size();
  } else if (handle == kStdErr) {
    target = "<stderr>";
    sink = &error;
    position = error.size();
  } else if (file = Find(handle); file != nullptr && file->mode == OpenMode::CreateForWriting) {
    target = file->name;
    sink = &files[file->name].bytes;
    position = file->position;
  } else {
    failure = Failure{file ? winerr::kAccessDenied : winerr::kInvalidHandle, 0, "write"};
    return false;
  }
  // Recorded after the handle check but before an injected failure, so writes lists failed writes
  // to valid targets and no writes to bad handles; Count has already run, so Calls counts both.
  writes.push_back({target, count});
  if (injected && !injected->shorten) {
    failure = Failure{injected->value, static_cast<std::int32_t>(injected->value), "write"};
    return false;
  }
  const std::uint32_t n = injected ? std::min(count, injected->value) : count;
  // A write past the end grows the file with zero bytes in the gap: 3 bytes, position 5 and count
  // 2 give 7 bytes, bytes 3 and 4 zero. A write inside the file overwrites in place.
  if (sink->size() < position + n) sink->resize(position + n);
  std::memcpy(sink->data() + position, source, n);
  if (file != nullptr) file->position = position + n;
  done = n;
  return true;
}

bool FakePlatform::Close(Handle handle, Failure& failure) {
  const auto injected = Count(FakeCall::Close);
  // Counted before the lookup, so closing a bad handle also counts as a Close.
  OpenFile* file = Find(handle);
  if (file == nullptr) {
    failure = Failure{winerr::kInvalidHandle, 0, "close"};
    return false;
  }
  // The handle is gone even when the close fails, as on the real systems.
  file->open = false;
  --open_handles;
  if (injected) {
    failure = Failure{injected->value, static_cast<std::int32_t>(injected->value), "close"};
    return false;
  }
  return true;
}

bool FakePlatform::Empty(Handle handle, Failure& failure) {
  const auto injected = Count(FakeCall::Empty);
  if (injected) {
    failure = Failure{injected->value, static_cast<std::int32_t>(injected->value), "empty"};
    return false;
  }
  OpenFile* file = Find(handle);
  if (file == nullptr || file->mode != OpenMode::CreateForWriting) {
    failure = Failure{file ? winerr::kAccessDenied : winerr::kInvalidHandle, 0, "empty"};
    return false;
  }
  // Only the content is cleared; the handle's position stays, so a later Write from a position
  // above zero leaves zero bytes before its data.
  files[file->name].bytes.clear();
  return true;
}

bool FakePlatform::Truncate(Handle handle, std::int64_t size, Failure& failure) {
  const auto injected = Count(FakeCall::Truncate);
  if (injected) {
    failure = Failure{injected->value, static_cast<std::int32_t>(injected->value), "truncate"};
    return false;
  }
  OpenFile* file = Find(handle);
  if (file == nullptr || file->mode != OpenMode::CreateForWriting || size < 0) {
    failure = Failure{file ? winerr::kAccessDenied : winerr::kInvalidHandle, 0, "truncate"};
    return false;
  }
  std::string& bytes = files[file->name].bytes;
  // Truncate only shrinks: a size at or past the current length leaves the file as it is.
  if (static_cast<std::uint64_t>(size) < bytes.size()) bytes.resize(static_cast<std::size_t>(size));
  return true;
}

// Standard error and every file handle are never terminals.
bool FakePlatform::IsTerminal(Handle handle) {
  if (handle == kStdOut) return output_is_terminal;
  if (handle == kStdIn) return input_is_terminal;
  return false;
}

bool FakePlatform::SameFile(const char* first, std::size_t first_length, const char* second,
                            std::size_t second_length) {
  // A name in other_names stands for the name it maps to, followed one step only; the result
  // counts only if that name is in files, and "" means no file.
  auto file_of = [this](std::string name) {
    const auto other = other_names.find(name);
    if (other != other_names.end()) name = other->second;
    return files.count(name) != 0 ? name : std::string();
  };
  while (first_length > 1 && first[first_length - 1] == '/') --first_length;
  // The first name has lost its trailing slashes, keeping at least one character ("a//" is "a",
  // "/" stays); the second is taken as given. Two names of no file are never the same file.
  const std::string image = file_of(std::string(first, first_length));
  return !image.empty() && image == file_of(std::string(second, second_length));
}

// Copies at most size - 1 bytes, ends them with a NUL and returns the bytes copied: size 5 and a
// longer path give 4 bytes and the terminator. Size 0 writes nothing.
std::size_t FakePlatform::ProgramPath(char* buffer, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t n = std::min(program_path.size(), size - 1);
  std::memcpy(buffer, program_path.data(), n);
  buffer[n] = '\0';
  return n;
}

// An injected failure gives nullptr without calling malloc, and the injection's code is not used;
// blocks that malloc gives are listed in allocated.
void* FakePlatform::Allocate(std::size_t size) {
  if (Count(FakeCall::Allocate)) return nullptr;
  void* block = std::malloc(size);
  if (block != nullptr) allocated.push_back(block);
  return block;
}

// Every block passed in is listed before it is freed, nullptr included.
void FakePlatform::Release(void* block) {
  released.push_back(block);
  std::free(block);
}

void FakePlatform::InstallFaultFilter(FaultHandler handler) {
  fault_handler_ = handler;
  filter_installed = true;
}

void FakePlatform::RemoveFaultFilter() {
  // The handler stays stored; only the flag stops RaiseFault from calling it.
  filter_installed = false;
}

void FakePlatform::RaiseFault(const Fault& fault) {
  if (filter_installed && fault_handler_ != nullptr) fault_handler_(fault);
}

// The throw unwinds the code under test back to the test, which catches FakeExit and reads its
// status; nothing after the call runs.
void FakePlatform::ExitProcess(std::uint32_t status) {
  throw FakeExit{status};
}

}  // namespace imgdir::platform
