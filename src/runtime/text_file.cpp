#include "runtime/text_file.hpp"

#include <cstring>

#include "platform/run_path.hpp"
#include "runtime/console_driver.hpp"
#include "runtime/invariant.hpp"
#include "runtime/io_result.hpp"

namespace imgdir::runtime {

namespace {

static_assert(kMaxEditedLine + 2 <= kTextBufferSize, "an edited line and its CR LF fit the buffer");

TextFile* g_whole_lines_file = nullptr;
TextFile* g_held_file = nullptr;  // held by HoldText, not yet emptied

// A standard stream goes to the console when the driver has one; whether it has is
// the driver's to settle and keep. Without one, input is read as a stream, and output
// goes out only to a terminal.
IMGDIR_RUN_PATH void SettleDevice(TextFile& file) {
  if (file.device != Device::Console || ConsoleAvailable()) return;
  if (file.mode == FileMode::Input) {
    file.device = Device::Stream;
  } else {
    file.device =
        platform::InstalledPlatform().IsTerminal(file.handle) ? Device::Stream : Device::Nowhere;
  }
}

// Counts the first `done` bytes of the buffer as written to the file.
IMGDIR_RUN_PATH void NoteOnDisk(TextFile& file, std::uint32_t done) {
  IMGDIR_ASSERT(done <= file.buffer.size());
  for (std::uint32_t k = done; k > 0; --k) {
    if (file.buffer[k - 1] == kLineEnd.back()) {
      file.lines_end = file.on_disk + k;
      break;
    }
  }
  file.on_disk += done;
}

// Writes the first `count` bytes of the buffer with one platform write.
IMGDIR_RUN_PATH void WriteOut(TextFile& file, std::size_t count) {
  IMGDIR_ASSERT(count <= file.buffer.size());
  IMGDIR_ASSERT(!file.empty_pending || count == 0);
  SettleDevice(file);
  if (file.device == Device::Nowhere || count == 0) return;
  if (file.device == Device::Console) {
    ScreenWrite(file.buffer.data(), count);  // the driver reports no failures
    return;
  }
  platform::Failure failure;
  std::uint32_t done = 0;
  const bool ok = platform::InstalledPlatform().Write(
      file.handle, file.buffer.data(), static_cast<std::uint32_t>(count), done, failure);
  IMGDIR_ASSERT(done <= count);  // no platform moves more than it was given
  if (file.device == Device::DiskFile) NoteOnDisk(file, done);
  if (!ok || done != count) {
    // Whatever the platform said, a text that did not go out whole is a short write.
    file.write_failed = true;
    SetIoResult(rte::kShortWrite, ok ? platform::Failure{} : failure);
    if (&file == g_whole_lines_file && file.lines_end != file.on_disk) {
      // The file keeps complete lines only: a block that did not reach it whole may
      // have left the start of a line behind, as does an earlier block.
      platform::Failure ignored;
      platform::InstalledPlatform().Truncate(file.handle, file.lines_end, ignored);
    }
    return;
  }
  file.row_open = file.buffer[count - 1] != kLineEnd.back();
}

bool IsStandard(const TextFile& file) {
  return file.device != Device::DiskFile;
}

// Refills an exhausted input buffer; false when nothing more comes.
bool Fill(TextFile& file) {
  if (file.at_end) return false;
  file.pos = 0;
  file.end = 0;
  SettleDevice(file);
  if (file.device == Device::Console) {
    // The console has no end of input: only a console that has gone ends it.
    const std::size_t n = EditLine(file.buffer.data());
    IMGDIR_ASSERT(n <= file.buffer.size());
    if (n == 0) {
      file.at_end = true;
      return false;
    }
    file.end = static_cast<std::uint16_t>(n);
    return true;
  }
  platform::Failure failure;
  std::uint32_t done = 0;
  if (!platform::InstalledPlatform().Read(file.handle, file.buffer.data(),
                                          static_cast<std::uint32_t>(file.buffer.size()), done,
                                          failure)) {
    if (failure.code != platform::winerr::kBrokenPipe) {
      SetIoResult(failure);
      return false;
    }
    done = 0;  // a pipe whose writer has gone is an ended stream
  }
  if (done == 0) {
    file.at_end = true;
    return false;
  }
  IMGDIR_ASSERT(done <= file.buffer.size());
  file.end = static_cast<std::uint16_t>(done);
  return true;
}

}  // namespace

IMGDIR_RUN_PATH void CreateText(TextFile& file, const char* name) {
  HoldText(file, name);
  EmptyText(file);
}

IMGDIR_RUN_PATH void HoldText(TextFile& file, const char* name) {
  if (g_io_result != 0) return;
  if (g_whole_lines_file == &file) g_whole_lines_file = nullptr;
  if (g_held_file == &file) g_held_file = nullptr;
  platform::Failure failure;
  const platform::Handle handle = platform::InstalledPlatform().Open(
      name, std::strlen(name), platform::OpenMode::CreateForWriting, failure);
  if (handle == platform::kNoHandle) {
    SetIoResult(failure);
    return;
  }
  file = TextFile{};
  file.handle = handle;
  file.mode = FileMode::Output;
  file.device = Device::DiskFile;
  file.empty_pending = true;
  g_held_file = &file;
}

IMGDIR_RUN_PATH void EmptyText(TextFile& file) {
  if (g_io_result != 0 || !file.empty_pending) return;
  LeaveAsItWas(file);
  platform::Failure failure;
  if (!platform::InstalledPlatform().Empty(file.handle, failure)) SetIoResult(failure);
}

IMGDIR_RUN_PATH void LeaveAsItWas(TextFile& file) {
  file.empty_pending = false;
  if (g_held_file == &file) g_held_file = nullptr;
}

void EmptyHeldFileAtStop() {
  TextFile* file = g_held_file;
  if (file == nullptr || file->mode != FileMode::Output) return;
  LeaveAsItWas(*file);
  platform::Failure ignored;
  platform::InstalledPlatform().Empty(file->handle, ignored);
}

IMGDIR_RUN_PATH void OpenStandardText(TextFile& file, platform::StdStream stream, FileMode mode,
                                      Device device) {
  file = TextFile{};
  file.handle = platform::InstalledPlatform().Standard(stream);
  file.mode = mode;
  file.device = device;
}

IMGDIR_RUN_PATH void WriteText(TextFile& file, std::string_view text) {
  if (g_io_result != 0 || file.mode != FileMode::Output) return;
  IMGDIR_ASSERT(file.pos <= file.buffer.size());
  while (text.size() > file.buffer.size() - file.pos) {
    const std::size_t room = file.buffer.size() - file.pos;
    std::memcpy(file.buffer.data() + file.pos, text.data(), room);
    text.remove_prefix(room);
    WriteOut(file, file.buffer.size());
    file.pos = 0;
    if (g_io_result != 0) return;
  }
  IMGDIR_ASSERT(file.pos + text.size() <= file.buffer.size());
  std::memcpy(file.buffer.data() + file.pos, text.data(), text.size());
  file.pos = static_cast<std::uint16_t>(file.pos + text.size());
}

IMGDIR_RUN_PATH void EndLineThroughBuffer(TextFile& file) {
  WriteText(file, kLineEnd);
  if (IsStandard(file)) Flush(file);
}

void EndWrite(TextFile& file) {
  if (IsStandard(file)) Flush(file);
}

IMGDIR_RUN_PATH void Flush(TextFile& file) {
  if (g_io_result != 0 || file.mode != FileMode::Output || file.pos == 0) return;
  WriteOut(file, file.pos);
  file.pos = 0;
}

IMGDIR_RUN_PATH void CloseText(TextFile& file) {
  if (g_io_result != 0 || file.mode == FileMode::Closed) return;
  if (file.mode == FileMode::Output && file.pos != 0) {
    WriteOut(file, file.pos);  // a failure here still closes the file
    file.pos = 0;
  }
  if (!IsStandard(file)) {
    // Everything has been written: a close that fails loses nothing, and is let pass.
    platform::Failure ignored;
    platform::InstalledPlatform().Close(file.handle, ignored);
  }
  if (g_whole_lines_file == &file) g_whole_lines_file = nullptr;
  LeaveAsItWas(file);
  file.mode = FileMode::Closed;
  file.handle = platform::kNoHandle;
}

void ReadShortText(TextFile& file, ShortText& text, std::size_t max) {
  text.Clear();
  if (g_io_result != 0 || file.mode != FileMode::Input) return;
  for (;;) {
    if (file.pos == file.end && !Fill(file)) return;
    const char c = file.buffer[file.pos];
    if (c == '\r' || c == '\n') return;
    if (text.length >= max) {
      // The line goes on beyond what the text takes: the rest stays unread.
      text.overlong = true;
      return;
    }
    text.Append(c);
    ++file.pos;
  }
}

void EndReadLine(TextFile& file) {
  if (g_io_result != 0 || file.mode != FileMode::Input) return;
  for (;;) {
    if (file.pos == file.end && !Fill(file)) break;
    if (file.buffer[file.pos++] == '\n') break;
  }
  // A prompt left on a terminal row by a read that echoed nothing: what is written
  // next (a report) starts on a row of its own.
  if (file.device == Device::Stream && file.echo != nullptr) EndOpenRow(*file.echo);
}

void EndOpenRow(TextFile& file) {
  if (file.mode == FileMode::Output && file.device == Device::Stream && file.row_open) {
    EndLine(file);
  }
}

IMGDIR_RUN_PATH void KeepLinesWhole(TextFile& file) {
  if (file.mode == FileMode::Output) g_whole_lines_file = &file;
}

void WriteWholeLinesAtStop() {
  TextFile* file = g_whole_lines_file;
  if (file == nullptr || file->mode != FileMode::Output || file->write_failed) return;
  IMGDIR_ASSERT(file->pos <= file->buffer.size());
  std::size_t complete = file->pos;
  while (complete > 0 && file->buffer[complete - 1] != kLineEnd.back()) --complete;
  const std::uint16_t pending = g_io_result;
  g_io_result = 0;
  WriteOut(*file, complete);
  file->pos = 0;
  g_io_result = pending;
}

}  // namespace imgdir::runtime
