// The terminal port's input: the bytes the terminal sends, read one at a time and
// decoded into keys and answers (terminal_keys.hpp), with the wait that tells a lone
// Esc from the start of a sequence.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/posix/terminal_keys.hpp"

namespace imgdir::platform::posix {

// Milliseconds on a clock that only goes forward: the port's deadlines.
long long MonotonicMs();

class TerminalInput {
 public:
  // `in`: the terminal's descriptor; `utf8`: it sends text in UTF-8 (else Latin-1).
  TerminalInput(int in, bool utf8) : in_(in), utf8_(utf8) {}

  int Descriptor() const { return in_; }

  // Whether anything that has not been decoded yet waits: bytes here, or in the
  // terminal's queue (which, in raw mode, counts what was typed before it too).
  bool Pending() const;
  // How many bytes wait, here and in the terminal's queue.
  std::size_t Waiting() const;
  // The terminal has gone (end of input or an error): no key will come.
  bool Gone() const { return gone_; }

  // The next thing the terminal sent; false when nothing came within `timeout_ms`
  // (< 0: forever; a signal meanwhile does not extend it) or the terminal has gone.
  // While an answer is awaited (`patient`), an unfinished sequence waits as long as the
  // answer may: the answer itself, which begins with Esc, tells a lone Esc apart.
  bool NextItem(DecodedInput& item, int timeout_ms, bool patient = false);

  // A question has been sent: until its cursor report comes, an answer that lost its
  // Esc is known as one too. The terminal answers its questions in turn.
  void AwaitAnswer();
  // A question was sent and its cursor report has not come (yet).
  bool AnswerOutstanding() const { return answers_awaited_ > 0; }

 private:
  enum class Got : std::uint8_t { Byte, Timeout, Gone };

  Got ReadByte(int timeout_ms);
  void Consume(std::size_t length);
  void SkipOverlongRest();
  void TakeAnswer();
  Got ReadOne();

  const int in_;
  const bool utf8_;
  std::uint8_t buffer_[128];
  std::size_t used_ = 0;
  unsigned waiting_ = 0;  // bytes the terminal's queue held when last counted, not read yet
  bool gone_ = false;
  int answers_awaited_ = 0;  // questions whose cursor report has not come
  bool skipping_ = false;    // the rest of an over-long sequence is being dropped
};

}  // namespace imgdir::platform::posix
