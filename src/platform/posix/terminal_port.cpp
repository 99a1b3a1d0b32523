#include "platform/posix/terminal_port.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/posix/terminal_charset.hpp"
#include "platform/posix/terminal_guard.hpp"
#include "platform/posix/terminal_keys.hpp"

namespace imgdir::platform::posix {

namespace {

// How long the terminal may take to answer a query before it counts as one that
// never will.
constexpr int kAnswerTimeoutMs = 2000;
// How long the end of an edit waits for the keys still held to be released.
constexpr int kReleaseTimeoutMs = 1000;

// --- what is sent to the terminal -------------------------------------------------------
//
// Everything this port sends, and the answers it reads back: the one list to check a
// terminal against. CSI is Esc [; numbers are decimal, rows and columns 1-based.
//
//   CSI row ; column H   Cursor position: places the cursor. Every cell is written
//                        after one, unless the cursor already stands there.
//   text                 A cell's character, in UTF-8 or Latin-1 as the locale says
//                        (terminal_charset.cpp); the cursor moves on by one.
//   CSI top ; bottom r   Top and bottom margins (DECSTBM): the rows that a scroll moves.
//                        The terminal homes the cursor; the port places it again.
//   LF                   On the bottom row of the margins: scrolls them up by one row.
//                        This is how every scroll is made; with no margins set, on the
//                        screen's last row, so that the top row goes to the scroll-back.
//   CSI r                The margins back to the whole screen, after a scroll of part of
//                        it (homes the cursor too).
//   CSI 6 n              Cursor position request (DSR); the answer is CSI row ; column R.
//                        It follows every query, so that its answer also tells that the
//                        terminal has answered, or ignored, what came before it.
//   CSI ? u              The kitty keyboard protocol's flags query; the answer is
//                        CSI ? flags u, and a terminal without the protocol gives none.
//   CSI > 31 u           Pushes the kitty flags for a line edit: every key as an escape
//                        code (1 + 8), with its release (2), its shifted key (4) and its
//                        text (16). Sent only where the query was answered.
//   CSI < u              Pops them when the edit ends, after the keys still held are
//                        released (terminal_guard.cpp sends it too when the run ends
//                        while they are pushed).
//   CR LF                After Ctrl-C, as a terminal's own interrupt key does.
//
// Nothing else is sent: no colours, no erasing, no alternate screen, no mode changes
// beyond the kitty flags; raw mode is set through termios (terminal_guard.cpp).
constexpr char kCursorTo[] = "\x1b[%u;%uH";
constexpr char kSetMargins[] = "\x1b[%u;%ur";
constexpr std::string_view kResetMargins = "\x1b[r";
constexpr std::string_view kScrollLine = "\n";
constexpr std::string_view kQueryCursor = "\x1b[6n";
constexpr std::string_view kQueryFlags = "\x1b[?u";
constexpr std::string_view kPushFlags = "\x1b[>31u";
constexpr std::string_view kPopFlags = "\x1b[<u";
constexpr std::string_view kNewLine = "\r\n";
// The kitty flag for key releases: while it is pushed, an edit ends only after them.
constexpr std::uint32_t kFlagEventTypes = 2;

// A terminal has no attribute of its own to report; the usual light grey on black.
constexpr std::uint16_t kAttribute = 0x07;

long long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

class TerminalPort final : public ConsolePort {
 public:
  TerminalPort(int in, int out, bool out_is_terminal, bool utf8)
      : in_(in), out_(out), out_is_terminal_(out_is_terminal), utf8_(utf8) {}

  void BeginWrite() override { cursor_known_ = false; }

  void EndWrite() override {
    Flush();
    report_fresh_ = false;
  }

  void BeginEdit() override {
    editing_ = true;
    cursor_known_ = false;
    down_count_ = 0;
    EnterRawMode(in_);
    if (!out_is_terminal_) return;
    std::uint32_t flags = 0;
    if (kitty_ == Kitty::Unknown) {
      // A terminal that knows the protocol answers the flags query before the cursor.
      kitty_ = Ask(kQueryFlags, flags) ? Kitty::Present : Kitty::Absent;
    }
    if (kitty_ == Kitty::Present) {
      Append(kPushFlags);
      NoteKeyboardFlagsPushed(out_, true);
      pushed_ = true;
      // Which flags took: a terminal ignores those it does not know.
      active_flags_ = Ask(kQueryFlags, flags) ? flags : 0;
    }
  }

  void EndEdit() override {
    Flush();
    if (pushed_) {
      // A release that came after the flags were popped would reach whatever reads
      // the terminal next as an escape sequence.
      if ((active_flags_ & kFlagEventTypes) != 0) AwaitReleases();
      Append(kPopFlags);
      Flush();
      NoteKeyboardFlagsPushed(out_, false);
      pushed_ = false;
    }
    LeaveRawMode();
    editing_ = false;
    cursor_known_ = false;
    report_fresh_ = false;
  }

  bool ReadScreenInfo(ScreenInfo& info) override {
    SettleSize();
    info.window = CellRect{0, 0, columns_ - 1, rows_ - 1};
    info.attribute = kAttribute;
    info.cursor = placed_;
    if (out_is_terminal_ && QueryCursor()) info.cursor = reported_;
    return true;
  }

  void WriteCell(CellPos at, char character, std::uint16_t /*attribute*/) override {
    report_fresh_ = false;
    if (!out_is_terminal_) return;
    MoveTo(at);
    char glyph[4];
    Append({glyph, EncodeCell(static_cast<std::uint8_t>(character), utf8_, glyph)});
    if (at.column + 1 >= columns_) {
      cursor_known_ = false;  // the terminal waits to wrap; the next cell places itself
    } else {
      cursor_.column = at.column + 1;
    }
  }

  void PlaceCursor(CellPos at) override {
    report_fresh_ = false;
    placed_ = at;
    if (out_is_terminal_) MoveTo(at);
  }

  void ScrollUp(CellRect rect, std::uint16_t /*attribute*/) override {
    report_fresh_ = false;
    if (!out_is_terminal_) return;
    SettleSize();
    const std::uint32_t bottom = std::min(rect.bottom, rows_ - 1);
    if (rect.top == 0 && bottom == rows_ - 1) {
      // The whole screen: a line feed on its last row, so that the top row goes to the
      // terminal's scroll-back as any output's would.
      MoveTo({0, bottom});
      Append(kScrollLine);
      cursor_ = {0, bottom};
      return;
    }
    char margins[32];
    const int n = std::snprintf(margins, sizeof margins, kSetMargins, rect.top + 1, bottom + 1);
    Append({margins, static_cast<std::size_t>(n)});
    cursor_known_ = false;
    MoveTo({0, bottom});
    Append(kScrollLine);
    Append(kResetMargins);  // which homes the cursor
    cursor_known_ = false;
  }

  bool NextKey(KeyEvent& event) override {
    for (;;) {
      const bool typed_ahead = Unqueue(event);
      if (!typed_ahead) {
        Flush();  // what the editor put is visible before the wait
        DecodedInput item;
        if (!NextItem(item, -1)) return false;
        if (item.kind != InputKind::Key) continue;
        event = item.key;
        // Keys typed before the flags were pushed come in the legacy forms, whose
        // releases never come.
        TrackKey(event);
      }
      if (IsInterrupt(event)) {
        // As a terminal's own interrupt key does: what follows starts on a new line.
        if (out_is_terminal_) Append(kNewLine);
        Flush();
        EndAsInterrupted();
      }
      return true;
    }
  }

 private:
  enum class Kitty : std::uint8_t { Unknown, Absent, Present };
  enum class Got : std::uint8_t { Byte, Timeout, Gone };

  // --- output -------------------------------------------------------------------------

  void Append(std::string_view bytes) {
    if (bytes.empty()) return;  // an empty text may have no bytes to copy from
    if (out_used_ + bytes.size() > sizeof out_buffer_) Flush();
    std::memcpy(out_buffer_ + out_used_, bytes.data(), bytes.size());
    out_used_ += bytes.size();
  }

  void MoveTo(CellPos at) {
    if (cursor_known_ && cursor_ == at) return;
    char move[32];
    const int n = std::snprintf(move, sizeof move, kCursorTo, at.row + 1, at.column + 1);
    Append({move, static_cast<std::size_t>(n)});
    cursor_ = at;
    cursor_known_ = true;
  }

  // Writes what waits, all of it with as few writes as the terminal takes.
  void Flush() {
    std::size_t done = 0;
    while (done < out_used_) {
      const ssize_t n = write(out_, out_buffer_ + done, out_used_ - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        pollfd writable{out_, POLLOUT, 0};
        poll(&writable, 1, kAnswerTimeoutMs);
      } else if (n == 0 || errno != EINTR) {
        break;  // the terminal has gone: the rest is dropped
      }
    }
    out_used_ = 0;
  }

  void SettleSize() {
    if (size_known_) return;
    size_known_ = true;
    winsize size{};
    if (ioctl(out_is_terminal_ ? out_ : in_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 &&
        size.ws_row > 0) {
      columns_ = size.ws_col;
      rows_ = size.ws_row;
    }
  }

  // --- input --------------------------------------------------------------------------

  // Reads one byte: bytes are taken one at a time, so that what is typed after the
  // line stays for whoever reads the terminal next. `timeout_ms` < 0 waits forever.
  Got ReadByte(int timeout_ms) {
    if (gone_) return Got::Gone;
    pollfd readable{in_, POLLIN, 0};
    int ready = 0;
    do {
      ready = poll(&readable, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) return Got::Timeout;
    for (;;) {
      const ssize_t n = ready > 0 ? read(in_, in_buffer_ + in_used_, 1) : -1;
      if (n == 1) {
        ++in_used_;
        return Got::Byte;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return Got::Timeout;
      gone_ = true;  // end of input or an error: the terminal has hung up
      return Got::Gone;
    }
  }

  void Consume(std::size_t length) {
    length = std::min(length, in_used_);
    std::memmove(in_buffer_, in_buffer_ + length, in_used_ - length);
    in_used_ -= length;
  }

  // The next thing the terminal sent; false when nothing came within `timeout_ms`
  // (< 0: forever) or the terminal has gone. While an answer is awaited (`patient`),
  // an unfinished sequence waits as long as the answer may: the answer itself, which
  // begins with Esc, tells a lone Esc apart.
  bool NextItem(DecodedInput& item, int timeout_ms, bool patient = false) {
    for (;;) {
      if (in_used_ > 0) {
        const std::span<const std::uint8_t> bytes(in_buffer_, in_used_);
        item = DecodeInput(bytes, utf8_, false);
        if (item.kind == InputKind::Incomplete && in_used_ < sizeof in_buffer_ &&
            ReadByte(patient ? timeout_ms : kEscapeTimeoutMs) == Got::Byte) {
          continue;
        }
        // Complete, or nothing more came: what there is stands for itself.
        if (item.kind == InputKind::Incomplete) item = DecodeInput(bytes, utf8_, true);
        Consume(std::max<std::size_t>(item.length, 1));
        return true;
      }
      if (ReadByte(timeout_ms) != Got::Byte) return false;
    }
  }

  // Sends `query` and a cursor position request, and waits for the cursor report;
  // true when a keyboard flags answer came before it (in `flags`). Keys typed
  // meanwhile are kept for the editor.
  bool Ask(std::string_view query, std::uint32_t& flags) {
    const bool was_raw = editing_;
    if (!was_raw && !EnterRawMode(in_)) return false;
    Append(query);
    Append(kQueryCursor);
    Flush();
    bool got_flags = false;
    const long long deadline = NowMs() + kAnswerTimeoutMs;
    for (;;) {
      const long long left = deadline - NowMs();
      DecodedInput item;
      if (left <= 0 || !NextItem(item, static_cast<int>(left), true)) break;
      if (item.kind == InputKind::Key) {
        Queue(item.key);
      } else if (item.kind == InputKind::KeyboardFlags) {
        flags = item.flags;
        got_flags = true;
      } else if (item.kind == InputKind::CursorReport) {
        SettleSize();
        reported_.row = std::min(std::max<std::uint32_t>(item.row, 1), rows_) - 1;
        reported_.column = std::min(std::max<std::uint32_t>(item.column, 1), columns_) - 1;
        report_fresh_ = true;
        cursor_ = reported_;
        cursor_known_ = true;
        break;
      }
    }
    if (!was_raw) LeaveRawMode();
    return got_flags;
  }

  // Reads the cursor from the terminal, unless nothing has moved it since it was last
  // read. False when the terminal does not answer.
  bool QueryCursor() {
    if (!report_fresh_) {
      std::uint32_t flags = 0;
      Ask({}, flags);
    }
    if (report_fresh_) {
      cursor_ = reported_;
      cursor_known_ = true;
    }
    return report_fresh_;
  }

  void Queue(const KeyEvent& key) {
    if (queued_ < kQueueSize) queue_[queued_++] = key;
  }

  bool Unqueue(KeyEvent& key) {
    if (queued_ == 0) return false;
    key = queue_[0];
    std::copy(queue_ + 1, queue_ + queued_, queue_);
    --queued_;
    return true;
  }

  // The keys held down while the keyboard flags are pushed.
  void TrackKey(const KeyEvent& key) {
    if (!pushed_) return;
    std::size_t k = 0;
    while (k < down_count_ &&
           !(down_[k].virtual_key == key.virtual_key && down_[k].scan_code == key.scan_code)) {
      ++k;
    }
    if (key.down) {
      if (k == down_count_ && down_count_ < kMaxDown) down_[down_count_++] = key;
    } else if (k < down_count_) {
      down_[k] = down_[--down_count_];
    }
  }

  void AwaitReleases() {
    const long long deadline = NowMs() + kReleaseTimeoutMs;
    while (down_count_ > 0) {
      const long long left = deadline - NowMs();
      DecodedInput item;
      if (left <= 0 || !NextItem(item, static_cast<int>(left))) break;
      if (item.kind == InputKind::Key) TrackKey(item.key);
    }
  }

  static constexpr std::size_t kQueueSize = 512;  // a pasted line, twice over
  static constexpr std::size_t kMaxDown = 16;

  const int in_;
  const int out_;
  const bool out_is_terminal_;
  const bool utf8_;

  char out_buffer_[4096];
  std::size_t out_used_ = 0;
  bool cursor_known_ = false;  // where the terminal's cursor is, as far as our output
  CellPos cursor_;             // has moved it
  bool report_fresh_ = false;  // the last cursor report, while nothing moved it since
  CellPos reported_;
  CellPos placed_;  // where the driver last placed the cursor
  bool size_known_ = false;
  std::uint32_t columns_ = 80;
  std::uint32_t rows_ = 24;

  std::uint8_t in_buffer_[128];
  std::size_t in_used_ = 0;
  bool gone_ = false;
  KeyEvent queue_[kQueueSize];
  std::size_t queued_ = 0;

  bool editing_ = false;
  Kitty kitty_ = Kitty::Unknown;
  bool pushed_ = false;
  std::uint32_t active_flags_ = 0;
  KeyEvent down_[kMaxDown];
  std::size_t down_count_ = 0;
};

}  // namespace

ConsolePort* TerminalConsole() {
  static bool settled = false;
  static ConsolePort* console = nullptr;
  if (settled) return console;
  settled = true;
  // A terminal that cannot place its cursor gets the typed line as a stream.
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return nullptr;
  if (isatty(STDIN_FILENO) != 1) return nullptr;
  static TerminalPort port(
      STDIN_FILENO, STDOUT_FILENO, isatty(STDOUT_FILENO) == 1,
      LocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")));
  console = &port;
  return console;
}

}  // namespace imgdir::platform::posix
