// A terminal's screen for the tests that play the terminal: it takes what the tool writes
// (the text in UTF-8, carriage return, line feed, backspace, and the CSI sequences the
// tool sends: cursor moves, placing, scroll margins; other CSI sequences, such as its
// questions, move nothing) and keeps the cells, the cursor and the rows scrolled off
// the top. A resize re-lays the text as a reflowing terminal does (tmux, VTE, kitty): the
// rows that a line wrapped onto join it again, and the cursor keeps its place in its
// line. The tests read it back: the text row by row, and the cursor, to answer the
// tool's cursor questions as a terminal does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace imgdir::testing {

class VtScreen {
 public:
  VtScreen(std::size_t columns, std::size_t rows);

  // What the terminal received, in any pieces.
  void Feed(std::string_view bytes);
  void Resize(std::size_t columns, std::size_t rows);

  [[nodiscard]] std::size_t Columns() const { return columns_; }
  [[nodiscard]] std::size_t Rows() const { return rows_; }
  // The cursor on the screen, 0-based.
  [[nodiscard]] std::size_t CursorRow() const { return row_; }
  [[nodiscard]] std::size_t CursorColumn() const { return column_; }
  // Where the cursor stood at each cursor position request (CSI 6 n) received so far,
  // as the report a terminal sends back: "row;column", 1-based.
  [[nodiscard]] const std::vector<std::string>& Reports() const { return reports_; }

  // From here on the text is the program's: Text() starts at the cursor's row (what the
  // terminal echoed before the program ran stays above it). Not kept over a resize.
  void Mark() { mark_ = top_ + row_; }
  // Every row from the marked one (at first the first row, those scrolled off counted),
  // each its whole width (a blank cell is a space), joined in reading order and without
  // the blanks at the end: a line that the screen shows once from its top left reads
  // as itself.
  [[nodiscard]] std::string Text() const;
  // The cursor's row counted from the first row that Text() reads.
  [[nodiscard]] std::size_t CursorLine() const { return top_ + row_ - mark_; }
  // The screen as rows, for a failure's message.
  [[nodiscard]] std::string Picture() const;

 private:
  struct Row {
    std::vector<std::string> cells;  // each one character, in UTF-8
    bool wrapped = false;            // the text went on to the next row by itself
  };

  void Put(std::string cell);
  void LineFeed();
  void Csi(std::string_view parameters, char final_byte);
  void MoveTo(long row, long column);
  Row& Current() { return lines_[top_ + row_]; }
  Row BlankRow() const;

  std::size_t columns_;
  std::size_t rows_;
  std::vector<Row> lines_;  // the rows scrolled off, then the screen's
  std::size_t top_ = 0;     // the screen's first row in lines_
  std::size_t mark_ = 0;    // the first row of Text()
  std::size_t row_ = 0;
  std::size_t column_ = 0;
  bool pending_wrap_ = false;  // a cell went into the last column: the next one wraps
  std::size_t margin_top_ = 0;
  std::size_t margin_bottom_ = 0;
  std::string sequence_;  // an escape sequence or UTF-8 character not yet complete
  std::vector<std::string> reports_;
};

}  // namespace imgdir::testing
