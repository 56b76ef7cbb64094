// While the screen is up, a line written for standard error (a notice of the relay, of the input
// reader, of a loader) would land in the middle of the frame: for as long as an object of this
// class lives, standard error is taken over and each of its lines goes to the event log instead.
// Start-up's takes its lines to both: they still reach the terminal, where they are read before
// the screen comes up and after it has gone, and the event log shows them while it is up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vmr::tui {

class StderrToEventLog {
 public:
  // Receives one line without its newline and the event-log level for it: 2 for a line that
  // begins with "error" or "Error", 1 for any other.
  using Sink = std::function<void(uint8_t level, std::string_view line)>;

  // With `echo`, drain() also writes the text to where standard error went before this object.
  explicit StderrToEventLog(Sink sink, bool echo = false);
  // Puts back the capture that was set before and hands over what is left, an unfinished last
  // line included.
  ~StderrToEventLog();
  StderrToEventLog(const StderrToEventLog&) = delete;
  StderrToEventLog& operator=(const StderrToEventLog&) = delete;

  // Hands the complete lines written so far to the sink. The sink runs without the standard-error
  // lock held, so it may take the state lock; call this without holding the state lock.
  void drain();
  // Writes `text` to where standard error went before this object, not to the sink.
  void write_through(std::string_view text);

 private:
  void hand_over(std::string_view text);

  Sink sink_;
  std::string captured_;    // written by any thread under the standard-error lock
  std::string unfinished_;  // the start of a line whose newline has not come yet
  std::string* previous_ = nullptr;
  bool echo_ = false;
};

}  // namespace vmr::tui
