// Text files with a 256-byte buffer: the listing file and the standard streams.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/platform.hpp"
#include "runtime/io_result.hpp"
#include "runtime/short_text.hpp"

namespace imgdir::runtime {

inline constexpr std::size_t kTextBufferSize = 256;

// The line end of every text the tool writes (the listing, the report, the help, a
// prompt's row ended): CR LF, as DOS ends a line. Its last byte ends a line in what
// went out.
inline constexpr std::string_view kLineEnd = "\r\n";

enum class FileMode : std::uint8_t { Closed, Input, Output };

// Where a text file's bytes go, or come from.
enum class Device : std::uint8_t {
  DiskFile,  // a named file: output leaves in whole blocks, never at a line end
  Stream,    // a standard handle read and written as a byte stream
  // A standard stream of the console driver's (output to the screen, input from the line
  // editor) when there is a console; the driver settles that, once. Without one, the
  // stream becomes a Stream or Nowhere at its first use.
  Console,
  Nowhere,  // output that is dropped (the prompt when standard output is no terminal)
};

struct TextFile {
  platform::Handle handle = platform::kNoHandle;
  FileMode mode = FileMode::Closed;
  Device device = Device::DiskFile;
  bool write_failed = false;    // a block did not reach the file; nothing more goes out
  bool at_end = false;          // input: the stream has ended
  bool empty_pending = false;   // output: held, its earlier bytes still there (HoldText)
  std::uint16_t pos = 0;        // output: bytes waiting; input: the next byte to take
  std::uint16_t end = 0;        // input: bytes held
  bool row_open = false;        // output to a stream: the last byte out did not end a row
  std::uint32_t on_disk = 0;    // output to a file: bytes that reached it
  std::uint32_t lines_end = 0;  // ... and where the last complete line among them ends
  // Input read as a stream: the output that shows the prompt. Nothing echoes the line
  // there, so ending the read line ends that output's row.
  TextFile* echo = nullptr;
  std::array<char, kTextBufferSize> buffer{};
};

// Creates (or empties) the named file for output.
void CreateText(TextFile& file, const char* name);
// Creates the named file, or opens an existing one, for output, and holds it as
// CreateText does, but leaves what it holds there until EmptyText. Should the run stop
// before that, the stop empties it, unless LeaveAsItWas came first.
void HoldText(TextFile& file, const char* name);
// Empties a file held by HoldText; nothing goes out to it before.
void EmptyText(TextFile& file);
// A file held by HoldText is left as it was by a stop: the run refuses to go on because
// of it.
void LeaveAsItWas(TextFile& file);
// The error stop's part: empties the file held by HoldText and not yet emptied, leaving
// the pending I/O result as it was.
void EmptyHeldFileAtStop();

// Opens a text file on a standard handle.
void OpenStandardText(TextFile& file, platform::StdStream stream, FileMode mode, Device device);

// Output. Bytes are appended to the buffer; a full buffer goes out whole before more
// bytes are added.
void WriteText(TextFile& file, std::string_view text);
// Appends the line end; on a standard stream the line is written through.
void EndLineThroughBuffer(TextFile& file);

// The listing's lines take the two calls below once each, and where the buffer has the
// room they put their bytes straight into it, as WriteText would, without a call.
// A short text moves into the buffer as kQuickMove bytes at once where that many fit:
// the bytes beyond the text's own are the text's unused room, and land in the buffer
// beyond its waiting bytes, where the next text overwrites them and nothing reads them.
inline constexpr std::size_t kQuickMove = 16;
static_assert(kQuickMove <= kShortTextMax && kQuickMove <= kTextBufferSize);

inline void WriteText(TextFile& file, const ShortText& text) {
  if (text.length <= kQuickMove && file.pos <= kTextBufferSize - kQuickMove && g_io_result == 0 &&
      file.mode == FileMode::Output) {
    std::memcpy(file.buffer.data() + file.pos, text.chars.data(), kQuickMove);
    file.pos = static_cast<std::uint16_t>(file.pos + text.length);
    return;
  }
  WriteText(file, text.View());
}

inline void EndLine(TextFile& file) {
  if (file.device == Device::DiskFile && file.pos <= kTextBufferSize - kLineEnd.size() &&
      g_io_result == 0 && file.mode == FileMode::Output) {
    std::memcpy(file.buffer.data() + file.pos, kLineEnd.data(), kLineEnd.size());
    file.pos = static_cast<std::uint16_t>(file.pos + kLineEnd.size());
    return;
  }
  EndLineThroughBuffer(file);
}

// Ends a write statement: on a standard stream the waiting bytes are written.
void EndWrite(TextFile& file);
// Writes whatever waits in the buffer.
void Flush(TextFile& file);
// Writes what is left, then closes the handle (never a standard one).
void CloseText(TextFile& file);

// Input. Reads the current line up to, not including, its line end, at most `max`
// characters; the byte that ended the copy stays unread. A line that goes on beyond
// `max` characters gives a text marked overlong.
void ReadShortText(TextFile& file, ShortText& text, std::size_t max);
// Consumes the rest of the current line and its line end.
void EndReadLine(TextFile& file);

// Output to a stream whose last byte did not end a row (a prompt): the row is ended.
void EndOpenRow(TextFile& file);

// From now on the file holds whole lines only: a block that does not reach it whole is
// cut back to the last line end that did, and at a stop the whole lines still waiting
// in its buffer are written out (one file at a time).
void KeepLinesWhole(TextFile& file);
// The error stop's part: writes the whole lines waiting in that file's buffer, leaving
// the pending I/O result as it was.
void WriteWholeLinesAtStop();

}  // namespace imgdir::runtime
