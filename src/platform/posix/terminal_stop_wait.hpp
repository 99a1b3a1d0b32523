// A stop (SIGTSTP) that comes while the answer to a question is on its way: before the
// terminal's settings are put back for the stop, the answer is awaited for a bounded
// time and taken, with the keys typed before it, so that the terminal never echoes it
// and the program that has the terminal during the stop never reads it. What was taken
// is read by the input before what waits in the terminal.
#pragma once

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
// The deadline is noted before the question's answer is counted as awaited.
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

// Holds a stop off from the input's count of the terminal's queue to the read of the
// last byte counted, so that a stop's wait cannot take bytes the input is about to
// read; once however often it is called, and released by ReleaseStops (at the latest
// when the edit ends), which then stops the process if a stop came meanwhile. Only
// while an answer is outstanding: otherwise a stop takes nothing, and nothing need be
// held off.
void HoldStops();
void ReleaseStops();
// In the stop signal's handler: true when the stop is to be put off until the input's
// read is done (ReleaseStops raises it again then). Safe in a signal handler.
bool PutOffStop();

}  // namespace imgdir::platform::posix
