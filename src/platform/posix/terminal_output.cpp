#include "platform/posix/terminal_output.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix/terminal_charset.hpp"

namespace imgdir::platform::posix {

namespace {

// How long a write waits for a terminal that takes no more bytes for the moment.
constexpr int kWritableTimeoutMs = 2000;

// What the output sends. CSI is Esc [; numbers are decimal, rows and columns 1-based.
// CSI row ; column H places the cursor: every cell is written after one, unless the
// cursor already stands there.
constexpr char kCursorTo[] = "\x1b[%u;%uH";
// CSI n A, B, C, D: the cursor up, down, right, left by n cells, within the screen;
// where its place is unknown, every move is one of these.
constexpr char kCursorUp[] = "\x1b[%uA";
constexpr char kCursorDown[] = "\x1b[%uB";
constexpr char kCursorRight[] = "\x1b[%uC";
constexpr char kCursorLeft[] = "\x1b[%uD";
// CSI top ; bottom r (DECSTBM): the rows that a scroll moves. The terminal homes the
// cursor; the output places it again.
constexpr char kSetMargins[] = "\x1b[%u;%ur";
// CSI r: the margins back to the whole screen after a scroll of part of it (which homes
// the cursor too).
constexpr std::string_view kResetMargins = "\x1b[r";
// A line feed on the bottom row of the margins scrolls them up by one row: every scroll
// is made so. With no margins set, on the screen's last row, so that the top row goes
// to the scroll-back.
constexpr std::string_view kScrollLine = "\n";
// A blank, then a carriage return: the cursor to the start of the row that holds the
// cell it stands for, whether it waits to wrap past a row's last column or not.
constexpr std::string_view kRowStart = " \r";

}  // namespace

void TerminalOutput::Append(std::string_view bytes) {
  if (bytes.empty()) return;  // an empty text may have no bytes to copy from
  if (used_ + bytes.size() > sizeof buffer_) Flush();
  std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void TerminalOutput::Flush() {
  std::size_t done = 0;
  while (done < used_) {
    const ssize_t n = write(out_, buffer_ + done, used_ - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd writable{out_, POLLOUT, 0};
      poll(&writable, 1, kWritableTimeoutMs);
    } else if (n == 0 || errno != EINTR) {
      break;  // the terminal has gone: the rest is dropped
    }
  }
  used_ = 0;
}

void TerminalOutput::AssumeCursor() {
  cursor_known_ = true;
  if (relative_) return;  // assumed already: the output's own moves since then stand
  cursor_ = {0, Rows() - 1};
  relative_ = true;
  pending_wrap_ = false;
}

bool TerminalOutput::Resized() {
  const std::uint32_t columns = Columns();
  const std::uint32_t rows = Rows();
  size_known_ = false;
  if (Columns() == columns && Rows() == rows) return false;
  ForgetCursor();
  if (!relative_) return true;
  // Where the terminal has put the cursor is as unknown as where it stood: the output
  // goes on from where it believes the cursor to be, on the screen that is now.
  cursor_.column = std::min(cursor_.column, Columns() - 1);
  cursor_.row = std::min(cursor_.row, Rows() - 1);
  return true;
}

void TerminalOutput::ToRowStart() {
  Append(kRowStart);
  pending_wrap_ = false;
  last_cell_known_ = false;
  cursor_.column = 0;
  cursor_.row = std::min(cursor_.row, Rows() - 1);
}

void TerminalOutput::MoveBy(const char* form, std::uint32_t cells) {
  if (cells == 0) return;
  char move[32];
  const int n = std::snprintf(move, sizeof move, form, cells);
  Append({move, static_cast<std::size_t>(n)});
}

void TerminalOutput::MoveTo(CellPos at) {
  if (relative_) {
    if (pending_wrap_) {
      // The terminal waits to wrap at the last column: a move there and back stands
      // it on that column, so that the next cell goes where it is placed.
      MoveBy(kCursorLeft, 1);
      MoveBy(kCursorRight, 1);
      pending_wrap_ = false;
    }
    if (at.row < cursor_.row) MoveBy(kCursorUp, cursor_.row - at.row);
    if (at.row > cursor_.row) MoveBy(kCursorDown, at.row - cursor_.row);
    if (at.column < cursor_.column) MoveBy(kCursorLeft, cursor_.column - at.column);
    if (at.column > cursor_.column) MoveBy(kCursorRight, at.column - cursor_.column);
    cursor_ = at;
    return;
  }
  if (cursor_known_ && cursor_ == at) return;
  char move[32];
  const int n = std::snprintf(move, sizeof move, kCursorTo, at.row + 1, at.column + 1);
  Append({move, static_cast<std::size_t>(n)});
  CursorAt(at);
}

void TerminalOutput::PutCell(CellPos at, char character) {
  char glyph[4];
  const std::uint32_t last_column = Columns() - 1;
  if (at.column == 0 && last_column > 0 && last_cell_known_ && last_cell_row_ + 1 == at.row) {
    // The row above ends in a cell of this output: put it again, so that the terminal
    // waits to wrap, and the cell below goes on from there as the text of the same line.
    MoveTo({last_column, last_cell_row_});
    Append({glyph, EncodeCell(static_cast<std::uint8_t>(last_cell_), utf8_, glyph)});
    pending_wrap_ = false;  // the wrap is the one wanted
  } else {
    MoveTo(at);
  }
  Append({glyph, EncodeCell(static_cast<std::uint8_t>(character), utf8_, glyph)});
  if (at.column >= last_column) {
    last_cell_known_ = true;
    last_cell_row_ = at.row;
    last_cell_ = character;
  }
  if (relative_ && at.column >= last_column) {
    pending_wrap_ = true;  // the cursor stays on the last column until the next move
    cursor_ = at;
  } else if (at.column >= last_column) {
    cursor_known_ = false;  // the terminal waits to wrap; the next cell places itself
  } else {
    cursor_ = {at.column + 1, at.row};
  }
}

void TerminalOutput::ScrollUp(CellRect rect) {
  const std::uint32_t bottom = std::min(rect.bottom, Rows() - 1);
  // Where the cursor's place is unknown, margins (which home it) cannot be set; the
  // window is the whole screen on a terminal in any case.
  if ((rect.top == 0 && bottom == Rows() - 1) || relative_) {
    // The whole screen: a line feed on its last row, so that the top row goes to the
    // terminal's scroll-back as any output's would.
    MoveTo({0, bottom});
    Append(kScrollLine);
    cursor_ = {0, bottom};
    // Every row went up by one; the top row's cells to the scroll-back.
    if (last_cell_row_ == 0) {
      last_cell_known_ = false;
    } else {
      --last_cell_row_;
    }
    return;
  }
  last_cell_known_ = false;
  char margins[32];
  const int n = std::snprintf(margins, sizeof margins, kSetMargins, rect.top + 1, bottom + 1);
  Append({margins, static_cast<std::size_t>(n)});
  cursor_known_ = false;
  MoveTo({0, bottom});
  Append(kScrollLine);
  Append(kResetMargins);  // which homes the cursor
  cursor_known_ = false;
}

std::uint32_t TerminalOutput::Columns() {
  SettleSize();
  return columns_;
}

std::uint32_t TerminalOutput::Rows() {
  SettleSize();
  return rows_;
}

void TerminalOutput::SettleSize() {
  if (size_known_) return;
  size_known_ = true;
  winsize size{};
  if (ioctl(out_is_terminal_ ? out_ : in_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
      size.ws_row > 0) {
    columns_ = size.ws_col;
    rows_ = size.ws_row;
  }
}

}  // namespace imgdir::platform::posix
