// A stop (SIGTSTP) that comes while the answer to a question is on its way: before the
// terminal's settings are put back for the stop, the answer is awaited for a bounded
// time and taken, with the keys typed before it, so that the terminal never echoes it
// and the program that has the terminal during the stop never reads it. What was taken
// is read by the input before what waits in the terminal.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>

namespace imgdir::platform::posix {

// The shortest answer: [1;1R after a one-byte CSI. An answer comes in one piece;
// fewer bytes are keys typed after the line, which belong to the next reader.
inline constexpr std::size_t kShortestAnswer = 5;
// The longest answer in its usual forms: a cursor report with five-digit numbers. Bytes
// that wait already when the line is finished are keys typed after it (a paste, or keys
// typed blind) when there are more of them.
inline constexpr std::size_t kLongestAnswer = 16;
// Room for the pieces of one answer to come in together.
inline constexpr int kAnswerPiecesMs = 20;

// How many answers are outstanding (the input's count), and until when (MonotonicMs)
// the last question's answer may still come; a stop waits for them only until then.
void NoteAnswersAwaited(int count);
void NoteAnswerDeadline(long long until_ms);

// In the stop signal's handler, the terminal `fd` in raw mode and the tool's: reads
// what comes, byte by byte, until each outstanding answer's cursor report has come or
// the deadline has passed; after a line's end, only what comes as an answer does (as
// TakeLateAnswer takes it), the rest being the next reader's. What it reads is kept.
// Safe in a signal handler.
void TakeAnswerBeforeStop(int fd);

// The oldest byte that a stop took and the input has not read; false when none waits.
bool TakeStopByte(std::uint8_t& byte);
// How many bytes a stop took that the input has not read.
std::size_t StopBytes();

// While an answer is outstanding, holds a stop off (SIGTSTP blocked) for the life of
// the object, so that the stop's wait cannot take bytes the input has counted and is
// about to read. Otherwise a stop takes nothing, and nothing is held off.
class StopHold {
 public:
  explicit StopHold(bool active);
  ~StopHold();
  StopHold(const StopHold&) = delete;
  StopHold& operator=(const StopHold&) = delete;

 private:
  bool active_;
  sigset_t previous_{};
};

}  // namespace imgdir::platform::posix
