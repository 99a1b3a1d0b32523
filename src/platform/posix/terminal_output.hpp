// The terminal port's output: the bytes for the screen gathered in one buffer and
// written in as few writes as the terminal takes, the cursor as far as that output has
// moved it, and the screen's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/console_port.hpp"

namespace imgdir::platform::posix {

class TerminalOutput {
 public:
  // `in` and `out`: the terminal's descriptors; the size is asked of `out` when it is a
  // terminal (`out_is_terminal`), else of `in`. `utf8`: cells go out in UTF-8 (otherwise
  // in Latin-1).
  TerminalOutput(int in, int out, bool out_is_terminal, bool utf8)
      : in_(in), out_(out), out_is_terminal_(out_is_terminal), utf8_(utf8) {}

  int Descriptor() const { return out_; }
  // Whether anything reaches a screen; without one, cells, moves and scrolls are dropped.
  bool IsTerminal() const { return out_is_terminal_; }

  void Append(std::string_view bytes);
  // Writes what waits, all of it with as few writes as the terminal takes.
  void Flush();

  // Moves the cursor to `at`, unless it already stands there.
  void MoveTo(CellPos at);
  // Puts `character` (in the code page) into the cell at `at`.
  void PutCell(CellPos at, char character);
  // Moves the rows of `rect` below its top row up by one.
  void ScrollUp(CellRect rect);

  // The cursor may no longer be where this output last put it (another program may
  // have written): it is to be asked again. Where its place was never known (moves are
  // relative), it stays so, and the output goes on from where it believes it stands:
  // only an answer (CursorAt) ends that.
  void ForgetCursor() {
    cursor_known_ = false;
    last_cell_known_ = false;
  }
  void CursorAt(CellPos at) {
    cursor_ = at;
    cursor_known_ = true;
    relative_ = false;
  }
  // The window's size may have changed (SIGWINCH): it is asked again. True when it has
  // changed: the cursor is then to be asked again (the terminal may have moved its
  // text); a cursor assumed (relative moves) stays assumed, within the new size. A
  // SIGWINCH that leaves the size as it was has moved nothing, and the cursor stays
  // where it was known to be.
  bool Resized();
  // The cursor's place is unknown (the terminal was not asked, or did not answer): it
  // is taken to stand at the start of the screen's last row, and every move from here
  // on is made relative to it (up, down, left, right, and a line feed to scroll), so
  // that the output goes on from where the cursor really stands. On a row above the
  // last, a line feed moves down where the screen would have scrolled, and what the
  // output places relative to itself still lands in the same cells of its own text.
  // Where the cursor is assumed already, the output's own idea of it stays.
  void AssumeCursor();
  // Sends the cursor to the start of its row, wherever a resize has put it: its column
  // is known again (and its row, where it was assumed). A blank is written first: a
  // terminal that laid the line out again may hold the cursor past the last column of a
  // row that the line's end fills exactly, waiting to wrap; the blank, which lands in the
  // cell that the cursor stands for, takes it to the row below in either case.
  void ToRowStart();
  bool CursorAssumed() const { return relative_; }
  // Whether the cursor is known to stand where this output (or the terminal's last
  // report) put it; and that place, or the last one known.
  bool CursorKnown() const { return cursor_known_; }
  CellPos Cursor() const { return cursor_; }

  // The screen's size, asked once and again after Resized; 80 × 24 when the terminal
  // does not tell.
  std::uint32_t Columns();
  std::uint32_t Rows();

 private:
  void SettleSize();
  void MoveBy(const char* form, std::uint32_t cells);

  const int in_;
  const int out_;
  const bool out_is_terminal_;
  const bool utf8_;

  char buffer_[4096];
  std::size_t used_ = 0;
  bool cursor_known_ = false;  // where the terminal's cursor is, as far as this output
  CellPos cursor_;             // has moved it
  bool relative_ = false;      // cursor_ is assumed (AssumeCursor): moves are relative
  bool pending_wrap_ = false;  // relative: a cell went into the last column
  // The last cell written into the screen's last column, while it still holds it and
  // stands where it was written: the cell put next at the start of the row below it
  // is put after it again, so that the terminal wraps there itself and knows the two
  // rows as one line (a terminal that reflows its lines on a resize keeps them so).
  bool last_cell_known_ = false;
  std::uint32_t last_cell_row_ = 0;
  char last_cell_ = 0;
  bool size_known_ = false;
  std::uint32_t columns_ = 80;
  std::uint32_t rows_ = 24;
};

}  // namespace imgdir::platform::posix
