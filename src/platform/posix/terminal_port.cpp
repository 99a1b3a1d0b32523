#include "platform/posix/terminal_port.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/posix/large_object.hpp"
#include "platform/posix/terminal_charset.hpp"
#include "platform/posix/terminal_guard.hpp"
#include "platform/posix/terminal_held_keys.hpp"
#include "platform/posix/terminal_input.hpp"
#include "platform/posix/terminal_keys.hpp"
#include "platform/posix/terminal_kitty.hpp"
#include "platform/posix/terminal_output.hpp"
#include "platform/posix/terminal_query.hpp"
#include "platform/posix/terminal_stop_wait.hpp"

namespace imgdir::platform::posix {

namespace {

// --- what is sent to the terminal -------------------------------------------------------
//
// Each part of the port holds what it sends, with what it means: the output its moves,
// margins and scrolls (kCursorTo, kSetMargins, kResetMargins, kScrollLine,
// kRowStart in terminal_output.cpp) and the cells' text (terminal_charset.cpp), the queries the
// cursor position request (kQueryCursor in terminal_query.cpp), the kitty keyboard its
// flags (kQueryKeyboardFlags, kPushKeyboardFlags, kPopKeyboardFlags in
// terminal_kitty.hpp), and the port itself the line end after Ctrl-C (kNewLine). The
// answers read back are decoded in terminal_keys.cpp. Nothing else is sent: no colours,
// no erasing, no alternate screen, no mode changes beyond the kitty flags; raw mode is
// set through termios (terminal_guard.cpp).

// After Ctrl-C, as a terminal's own interrupt key does.
constexpr std::string_view kNewLine = "\r\n";

// How often a wait for a key looks for a resize (or a continue) that came meanwhile.
constexpr int kWatchMs = 100;

// A terminal has no attribute of its own to report; the usual light grey on black.
constexpr std::uint16_t kAttribute = 0x07;

// The port composes its parts: the output with the cursor it has moved, the input and
// its decoder, the queries, the kitty keyboard and the keys held under it.
// The terminal is in raw mode once per prompt: from the cursor query that the prompt's
// write needs (or from the edit, when nothing was asked) to the end of the edit. In
// between nothing echoes or moves the cursor but this port, so the cursor stays where
// its own output put it, and is asked of the terminal only when raw mode begins.
class TerminalPort final : public ConsolePort {
 public:
  // `asks`: the terminal that is read is the one written to, so that its answers come
  // back here (and `out` is a terminal without asking it).
  TerminalPort(int in, int out, bool asks, bool utf8)
      : output_(in, out, asks || isatty(out) == 1, utf8),
        input_(in, utf8),
        asks_(asks),
        utf8_(utf8) {}

  void BeginWrite() override {
    if (!raw_) output_.ForgetCursor();
  }

  void EndWrite() override { output_.Flush(); }

  void BeginEdit() override {
    held_.Clear();
    if (!raw_) {
      output_.ForgetCursor();
      raw_ = EnterRawMode(input_.Descriptor());
    }
    if (asks_) kitty_.Push(output_, input_, query_);
    if (query_.Interrupted()) EndInterrupted();
  }

  void EndEdit() override {
    output_.Flush();
    if (kitty_.Pushed()) {
      // A release that came after the flags were popped would reach whatever reads
      // the terminal next as an escape sequence.
      if (kitty_.ReportsReleases()) held_.AwaitReleases(input_);
      kitty_.Pop(output_);
    }
    // An answer that comes late is taken here, not by the next reader.
    if (raw_ && input_.AnswerOutstanding()) query_.TakeLateAnswer(input_);
    ReleaseStops();  // a stop from here on finds nothing on its way
    if (raw_) LeaveRawMode();
    raw_ = false;
    output_.ForgetCursor();
  }

  // From the moment it is known, every cell is placed where the editor means it; the
  // window's size and the cursor are asked for once the keys typed ahead are taken
  // (and while the editor waits for a key, at once), so that the query's own wait
  // keeps every key typed after them. A new size is read at once: from then on the
  // editor holds its echo back until the cursor is known again.
  Moved CursorMoved(bool finishing) override {
    RereadIfMoved(finishing);
    if (moved_ != Moved::No) {
      const Moved moved = moved_;
      moved_ = Moved::No;
      return moved;
    }
    return reread_ && resized_ ? Moved::Resizing : Moved::No;
  }

  bool ReadScreenInfo(ScreenInfo& info) override {
    info.window = CellRect{0, 0, output_.Columns() - 1, output_.Rows() - 1};
    info.attribute = kAttribute;
    if (output_.IsTerminal() && !output_.CursorKnown()) AskCursor();
    // Without a terminal to show it: where the cursor was last placed.
    info.cursor = output_.Cursor();
    return true;
  }

  void WriteCell(CellPos at, char character, std::uint16_t /*attribute*/) override {
    if (output_.IsTerminal()) output_.PutCell(at, character);
  }

  void PlaceCursor(CellPos at) override {
    if (output_.IsTerminal()) {
      output_.MoveTo(at);
    } else {
      output_.CursorAt(at);
    }
  }

  void ScrollUp(CellRect rect, std::uint16_t /*attribute*/) override {
    if (output_.IsTerminal()) output_.ScrollUp(rect);
  }

  // The line in the terminal's own encoding: the name the user sees in a listing of the
  // folder (in UTF-8 a character of the line's "?" cells as typed, in a single-byte
  // locale the bytes the terminal sent).
  std::size_t NameText(const char* cells, const char32_t* unicode, std::size_t count, char* out,
                       std::size_t room) override {
    return TypedName(cells, unicode, count, utf8_, out, room);
  }

  bool NextKey(KeyEvent& event) override {
    for (;;) {
      const bool typed_ahead = query_.TakeTypedAhead(event);
      if (!typed_ahead) {
        output_.Flush();  // what the editor put is visible before the wait
        DecodedInput item;
        // In raw mode the wait looks up now and then for a resize or a continue.
        const bool watch = raw_ && output_.IsTerminal();
        if (!input_.NextItem(item, watch ? kWatchMs : -1)) {
          if (!watch || input_.Gone()) return false;
          RereadIfMoved(false);
          continue;
        }
        if (item.kind != InputKind::Key) continue;
        event = item.key;
        // Keys typed before the flags were pushed come in the legacy forms, whose
        // releases never come.
        if (kitty_.Pushed()) held_.Track(event);
      }
      if (IsInterrupt(event)) EndInterrupted();
      return true;
    }
  }

 private:
  // Ctrl-C: as a terminal's own interrupt key does, what follows starts on a new line.
  [[noreturn]] void EndInterrupted() {
    if (output_.IsTerminal()) output_.Append(kNewLine);
    output_.Flush();
    EndAsInterrupted();
  }

  // After a resize or a continue: the size and the cursor are read again, once no
  // typed key waits (the query's wait would take keys typed after the line); until
  // then, each cell is placed where the editor means it. A new size is taken at once;
  // the cursor is then sent to the start of its row, where the editor finds it by the
  // line's own length. Once the line is finished (`finishing`) nothing is asked: keys
  // typed after it belong to whoever reads the terminal next, and the cursor's row is
  // assumed, with moves relative to it.
  void RereadIfMoved(bool finishing) {
    bool resized = false;
    bool continued = false;
    if (TakeCursorMoved(resized, continued)) {
      // A SIGWINCH that left the size as it was moved nothing: nothing is asked (the
      // answer of a slow terminal could come after the line's Enter and the keys typed
      // behind it), and the cursor stays where the output knows it to be.
      const bool new_size = output_.Resized();
      if (resized && new_size) resized_ = true;
      if (new_size || continued) {
        reread_ = true;
        output_.ForgetCursor();
      }
    }
    if (!reread_) return;
    if (!finishing && (query_.HasTypedAhead() || input_.Pending())) return;
    reread_ = false;
    moved_ = resized_ ? Moved::Resized : Moved::Elsewhere;
    if (output_.IsTerminal() && resized_) output_.ToRowStart();
    resized_ = false;
    if (!output_.IsTerminal()) return;
    if (finishing) {
      output_.AssumeCursor();
    } else {
      AskCursor();
    }
  }

  // Asks the terminal where the cursor is (and, the first time, whether it knows the
  // kitty keyboard); the answer goes to the output. Raw mode begins here for the rest
  // of the prompt. Not asked, or without an answer, the cursor's place stays unknown:
  // the output goes on from where it stands, with moves relative to it (and where it
  // was unknown already, from where the output's own moves have taken it).
  void AskCursor() {
    // Raw mode begun here (the port's is the outermost) first waited for the foreground.
    const bool entering = !raw_;
    if (asks_ && (raw_ || (raw_ = EnterRawMode(input_.Descriptor())))) {
      const QueryAnswer answer = query_.Ask(output_, input_, kitty_.Question(), entering);
      kitty_.Learn(answer);
      if (query_.Interrupted()) EndInterrupted();
      if (answer.cursor) return;
    }
    output_.AssumeCursor();
  }

  TerminalOutput output_;
  TerminalInput input_;
  TerminalQuery query_;
  KittyKeyboard kitty_;
  HeldKeys held_;
  const bool asks_;          // the terminal may be asked (see the constructor)
  const bool utf8_;          // the locale's character set is UTF-8 (else taken as Latin-1)
  bool raw_ = false;         // the terminal is in raw mode for this prompt
  bool reread_ = false;      // the size and the cursor are to be read again
  bool resized_ = false;     // after a change of the window's size
  Moved moved_ = Moved::No;  // they were: the editor is to take them
};

// Whether `in`, a terminal, and `out` are the same device (and so `out` a terminal too):
// a question written to `out` is answered on `in` only then. Another terminal's answer
// would go to the program reading it.
bool SameDevice(int in, int out) {
  struct stat read_from {};
  struct stat written_to {};
  return fstat(in, &read_from) == 0 && fstat(out, &written_to) == 0 && S_ISCHR(read_from.st_mode) &&
         S_ISCHR(written_to.st_mode) && read_from.st_rdev == written_to.st_rdev &&
         read_from.st_dev == written_to.st_dev;
}

}  // namespace

ConsolePort* TerminalConsole() {
  // A terminal that cannot place its cursor gets the typed line as a stream.
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return nullptr;
  if (isatty(STDIN_FILENO) != 1) return nullptr;
  // Made at the first call, on the tool's one thread: no guard (-fno-threadsafe-statics).
  IMGDIR_LARGE_OBJECT static TerminalPort port(
      STDIN_FILENO, STDOUT_FILENO, SameDevice(STDIN_FILENO, STDOUT_FILENO),
      LocaleIsUtf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")));
  return &port;
}

}  // namespace imgdir::platform::posix
