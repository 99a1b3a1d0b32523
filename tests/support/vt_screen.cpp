/*
 * Emulates just enough of a terminal to check the tool's output: Feed turns bytes into cells,
 * cursor moves, scrolling margins and cursor reports. lines_ holds the scrolled-off rows followed
 * by the visible screen, and top_ is the index of the first visible row; row_ and column_ count
 * from that row. A character written in the last column only sets pending_wrap_, and the next one
 * marks the row wrapped and moves down. Resize reflows the text at a new width from those wrapped
 * marks, and Text and Picture render the lines for comparison.
 */
#include "support/vt_screen.hpp"

#include <algorithm>
#include <cstdlib>

namespace imgdir::testing {

namespace {

constexpr char kEsc = '\x1b';
constexpr std::string_view kBlank = " ";

// The numbers of a CSI sequence's parameters; a missing one is 0.
std::vector<long> Numbers(std::string_view parameters) {
  // Starting with one zero, parameters "" give {0} and "5;;3" gives {5, 0, 3}; bytes other than
  // digits and ';' are skipped.
  std::vector<long> numbers(1, 0);
  for (const char c : parameters) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      numbers.back() = numbers.back() * 10 + (c - '0');
    }
  }
  return numbers;
}

// How many bytes the UTF-8 character that `lead` starts has; 0 for no lead byte.
std::size_t Utf8Length(unsigned char lead) {
  // Lead bytes 0xC0–0xDF give 2, 0xE0–0xEF give 3 and 0xF0–0xF7 give 4; ASCII, continuation bytes
  // and bytes from 0xF8 up give 0.
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 0;
  if (lead >= 0xC0) return 2;
  return 0;
}

}  // namespace

VtScreen::VtScreen(std::size_t columns, std::size_t rows)
    : columns_(columns), rows_(rows), lines_(rows, BlankRow()), margin_bottom_(rows - 1) {}

VtScreen::Row VtScreen::BlankRow() const {
  Row row;
  row.cells.assign(columns_, std::string(kBlank));
  return row;
}

void VtScreen::Feed(std::string_view bytes) {
  for (const char byte : bytes) {
    const auto u = static_cast<unsigned char>(byte);
    // sequence_ holds either an escape sequence or a UTF-8 character in progress, and its first
    // byte tells which.
    if (!sequence_.empty() && sequence_[0] == kEsc) {
      sequence_ += byte;
      if (sequence_.size() == 2 && byte != '[') {
        sequence_.clear();  // ESC and one byte: nothing the tool sends moves anything
      } else if (sequence_.size() > 2 && u >= 0x40 && u <= 0x7E) {
        Csi(std::string_view(sequence_).substr(2, sequence_.size() - 3), byte);
        sequence_.clear();
      }
      continue;
    }
    if (!sequence_.empty()) {
      if ((u & 0xC0) == 0x80) {
        sequence_ += byte;
        // The character is placed once it has as many bytes as its lead byte announced.
        if (sequence_.size() == Utf8Length(static_cast<unsigned char>(sequence_[0]))) {
          Put(sequence_);
          sequence_.clear();
        }
        continue;
      }
      // The byte that broke the character is not lost: the code below handles it as a fresh byte.
      sequence_.clear();  // a broken character: dropped
    }
    if (byte == kEsc || Utf8Length(u) > 0) {
      sequence_ = byte;
    } else if (byte == '\r') {
      column_ = 0;
      pending_wrap_ = false;
    } else if (byte == '\n') {
      LineFeed();
    } else if (byte == '\b') {
      if (column_ > 0) --column_;
      pending_wrap_ = false;
    } else if (byte == '\t') {
      // Moves to the next multiple of 8, held at the last column: column 5 goes to 8, and column
      // 78 of 80 stops at 79.
      column_ = std::min(columns_ - 1, (column_ / 8 + 1) * 8);
      pending_wrap_ = false;
    } else if (u >= 0x20 && u < 0x7F) {
      Put(std::string(1, byte));
    }
    // Other control bytes and stray continuation bytes show nothing.
  }
}

void VtScreen::Put(std::string cell) {
  // The deferred wrap is applied only when another character comes; a carriage return, backspace,
  // tab or cursor move before then clears it instead.
  if (pending_wrap_) {
    Current().wrapped = true;
    column_ = 0;
    pending_wrap_ = false;
    LineFeed();
  }
  Current().cells[column_] = std::move(cell);
  // On 80 columns, a character at column 79 leaves the cursor there with a wrap pending, and the
  // next character lands at column 0 of the row below.
  if (column_ + 1 == columns_) {
    pending_wrap_ = true;
  } else {
    ++column_;
  }
}

void VtScreen::LineFeed() {
  pending_wrap_ = false;
  // Off the bottom margin the cursor moves down until the last row and never scrolls.
  if (row_ != margin_bottom_) {
    if (row_ + 1 < rows_) ++row_;
    return;
  }
  // With margins spanning the whole screen, appending a blank row and advancing top_ keeps the old
  // top row in lines_ as history.
  if (margin_top_ == 0 && margin_bottom_ == rows_ - 1) {
    lines_.push_back(BlankRow());  // the top row goes to the rows scrolled off
    ++top_;
    return;
  }
  // Inside narrower margins, the region's top row is deleted and a blank row is inserted at its
  // bottom. Nothing goes to history, and rows outside the margins stay.
  lines_.erase(lines_.begin() + static_cast<long>(top_ + margin_top_));
  lines_.insert(lines_.begin() + static_cast<long>(top_ + margin_bottom_), BlankRow());
}

void VtScreen::MoveTo(long row, long column) {
  row_ = static_cast<std::size_t>(std::clamp(row, 0L, static_cast<long>(rows_) - 1));
  column_ = static_cast<std::size_t>(std::clamp(column, 0L, static_cast<long>(columns_) - 1));
  pending_wrap_ = false;
}

void VtScreen::Csi(std::string_view parameters, char final_byte) {
  // Parameters that start outside '0'–';', such as '?' or '>', are private forms.
  const bool private_form = !parameters.empty() && (parameters[0] < '0' || parameters[0] > ';');
  if (private_form) return;  // questions and modes of the kitty keyboard: nothing shown
  const std::vector<long> numbers = Numbers(parameters);
  // A missing or zero first parameter counts as 1.
  const long count = std::max(1L, numbers[0]);
  const auto row = static_cast<long>(row_);
  const auto column = static_cast<long>(column_);
  switch (final_byte) {
    case 'A':
      MoveTo(row - count, column);
      break;
    case 'B':
      MoveTo(row + count, column);
      break;
    case 'C':
      MoveTo(row, column + count);
      break;
    case 'D':
      MoveTo(row, column - count);
      break;
    case 'H':
    case 'f':
      // Positions are 1-based: "\x1b[3;5H" puts the cursor at row 2, column 4, and "\x1b[H" at 0,
      // 0.
      MoveTo(count - 1, numbers.size() > 1 ? std::max(1L, numbers[1]) - 1 : 0);
      break;
    case 'r': {
      const long top = count;
      const long bottom =
          numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : static_cast<long>(rows_);
      // Margins that are empty, reversed or past the screen are ignored, but the cursor still goes
      // home; "\x1b[r" gives top 1 and bottom rows_, the whole screen.
      if (top < bottom && bottom <= static_cast<long>(rows_)) {
        margin_top_ = static_cast<std::size_t>(top - 1);
        margin_bottom_ = static_cast<std::size_t>(bottom - 1);
      }
      MoveTo(0, 0);  // as the terminal does: the cursor home
      break;
    }
    case 'n':
      if (numbers[0] == 6) {
        // The cursor report is 1-based: row 0, column 9 is queued as "1;10".
        reports_.push_back(std::to_string(row_ + 1) + ";" + std::to_string(column_ + 1));
      }
      break;
    default:
      break;  // nothing else the tool sends changes the screen
  }
}

void VtScreen::Resize(std::size_t columns, std::size_t rows) {
  // The text as lines: the rows each one wrapped onto joined to it, the blanks at its
  // end dropped; the cursor as a place in its line.
  std::vector<std::vector<std::string>> text;
  std::size_t cursor_line = 0;
  std::size_t cursor_offset = 0;
  std::vector<std::string> line;
  for (std::size_t k = 0; k < lines_.size(); ++k) {
    // cursor_offset is the cursor's cell index in its logical line. A pending wrap counts one past
    // the last column, so a cursor waiting at the end of an 80-column row has offset 80.
    if (k == top_ + row_) {
      cursor_line = text.size();
      cursor_offset = line.size() + column_ + (pending_wrap_ ? 1 : 0);
    }
    line.insert(line.end(), lines_[k].cells.begin(), lines_[k].cells.end());
    // A wrapped row continues into the next one, except the last row, which always ends its line.
    if (lines_[k].wrapped && k + 1 < lines_.size()) continue;
    while (!line.empty() && line.back() == kBlank) line.pop_back();
    text.push_back(std::move(line));
    line.clear();
  }
  while (text.size() > cursor_line + 1 && text.back().empty()) text.pop_back();
  // Laid out again at the new width.
  columns_ = columns;
  rows_ = rows;
  lines_.clear();
  std::size_t cursor_at = 0;
  for (std::size_t n = 0; n < text.size(); ++n) {
    std::vector<std::string>& cells = text[n];
    const std::size_t first = lines_.size();
    // The cursor's line is padded so the cursor's offset exists in it, even where trailing blanks
    // were trimmed.
    if (n == cursor_line && cells.size() < cursor_offset)
      cells.resize(cursor_offset, std::string(kBlank));
    // Rows per line round up, at least one: a line of 100 cells on 80 columns takes 2 rows, and
    // the first is marked wrapped.
    const std::size_t count = std::max<std::size_t>(1, (cells.size() + columns - 1) / columns);
    for (std::size_t r = 0; r < count; ++r) {
      Row row = BlankRow();
      for (std::size_t c = 0; c < columns && r * columns + c < cells.size(); ++c) {
        row.cells[c] = cells[r * columns + c];
      }
      row.wrapped = r + 1 < count;
      lines_.push_back(std::move(row));
    }
    if (n != cursor_line) continue;
    // The wrap is pending again when the offset falls exactly at the end of the line's last row.
    // For example, offset 80 on 80 columns with one row puts the cursor at column 79 with a wrap
    // pending.
    pending_wrap_ =
        cursor_offset > 0 && cursor_offset % columns == 0 && cursor_offset / columns == count;
    const std::size_t at = pending_wrap_ ? cursor_offset - 1 : cursor_offset;
    cursor_at = first + at / columns;
    column_ = at % columns;
  }
  // Rows more than a screen below the cursor are cut.
  if (lines_.size() > cursor_at + rows) lines_.resize(cursor_at + rows);  // below: lost
  // top_ shows the last rows lines, and blank rows fill a short text, so the screen is always
  // full.
  top_ = lines_.size() > rows ? lines_.size() - rows : 0;
  while (lines_.size() < top_ + rows) lines_.push_back(BlankRow());
  row_ = cursor_at - top_;
  margin_top_ = 0;
  margin_bottom_ = rows - 1;
  // Margins go back to the whole screen, and Text again starts from the first line.
  mark_ = 0;
}

std::string VtScreen::Text() const {
  std::string text;
  // Rows are joined without line breaks from mark_ to the end, and trailing spaces are trimmed
  // from the whole.
  for (std::size_t k = mark_; k < lines_.size(); ++k) {
    for (const std::string& cell : lines_[k].cells) text += cell;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string VtScreen::Picture() const {
  std::string picture;
  for (std::size_t k = 0; k < lines_.size(); ++k) {
    // "+" marks the first visible row and "|" the others; "_" stands at the cursor, and a trailing
    // backslash marks a wrapped row.
    picture += k == top_ ? "+" : "|";
    for (std::size_t c = 0; c < lines_[k].cells.size(); ++c) {
      picture += k == top_ + row_ && c == column_ ? "_" : lines_[k].cells[c];
    }
    picture += lines_[k].wrapped ? "\\\n" : "|\n";
  }
  return picture;
}

}  // namespace imgdir::testing
