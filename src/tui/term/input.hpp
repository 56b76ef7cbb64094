// Console input as events: the parser turns the bytes a terminal sends (keys in the legacy and
// the keyboard-protocol forms, mouse reports, size reports and the answers to queries) into
// TuiEvents, and the input loop feeds it from standard input until its stop flag is set.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/error.hpp"
#include "core/seams.hpp"
#include "tui/state/tui_event.hpp"
#include "tui/term/capabilities.hpp"

namespace vmr::tui {

// Named keys that the main loop binds nothing to, in the keyboard protocol's numbering like the
// named keys of the event record.
inline constexpr uint32_t kKeyInsert = 57348;
inline constexpr uint32_t kKeyF1 = 57364;  // F1 to F12 are kKeyF1 + 0 .. kKeyF1 + 11

// Where the parser and the input loop hand each event (the loop's is the queue's blocking push).
using EventSink = std::function<void(const TuiEvent&)>;

class InputParser {
 public:
  // A lone ESC is the Escape key once this long has passed without another byte.
  static constexpr std::chrono::milliseconds kEscapeTimeout{30};

  // `caps`, when given, records the terminal's answers and says whether detection is under way.
  explicit InputParser(Capabilities* caps = nullptr) : caps_(caps) {}

  // Hands `sink` the events that `bytes` complete. A sequence cut short is kept until the next
  // feed (or time_out); bytes that form nothing are dropped.
  void feed(std::string_view bytes, const EventSink& sink);
  // Whether bytes are held that time_out would settle (an ESC or a cut sequence).
  bool waiting() const { return !pending_.empty(); }
  // How many pieces of input (a character, a key's sequence, a report, a paste's marker, a byte
  // dropped) were read since the last call.
  size_t take_pieces() { return std::exchange(pieces_, 0); }
  // No byte came for kEscapeTimeout: a held lone ESC is the Escape key, ESC and one character
  // are that character with Alt; the rest is parsed afresh.
  void time_out(const EventSink& sink);

 private:
  size_t step(std::string_view in, const EventSink& sink);
  size_t step_paste(std::string_view in, const EventSink& sink);
  size_t step_escape(std::string_view in, const EventSink& sink);
  size_t step_csi(std::string_view in, const EventSink& sink);
  size_t step_string(std::string_view in, const EventSink& sink);

  Capabilities* caps_;
  std::string pending_;
  bool pasting_ = false;
  bool paste_after_cr_ = false;  // a line feed right after a carriage return is the same Enter
  size_t pieces_ = 0;
};

// Where the input loop reads from.
struct InputSources {
  int input = 0;          // standard input
  int resize = -1;        // the read end of the SIGWINCH self-pipe (ResizeSignal), or -1
  int size_query = 1;     // the terminal whose size a SIGWINCH asks for (standard output)
  int signals = -1;       // TerminalSignals::fd(), or -1
  int signals_wake = -1;  // TerminalSignals::wake_fd(), or -1
  // The clock keys are stamped with (Seams::steady_ms); none: the real one.
  const Seams* seams = nullptr;
};

// The console-input thread's body: waits on the input, the self-pipe and the signals, hands
// every event to `sink` (which may block) and returns once `stop` is set; the stop flag is looked
// at whenever input arrives (the main loop writes a status request whose answer wakes it, and
// TerminalSignals::wake wakes it too) and at least every 100 ms. A SIGWINCH gives a resize event
// with the size then queried, unless the terminal reports its size in-band. Of the signals
// TerminalSignals takes, each ending signal gives a Signal event, and so does a pending SIGTSTP,
// once: it stays pending, and the loop looks at the signals again only after a wake (once the
// main loop has dealt with it); a SIGCONT gives a Resume event. Keys carry their read's number
// (read_id), when it came (read_ms) and for how long the input had been seen empty before it
// (quiet_ms, measured from the end of the last input's hand-over to the last look that found
// nothing, so time the loop spent elsewhere never counts as quiet: InputPauses); the keys of a
// read that holds anything besides one key (other keys, pasted text, a paste's marker, a report)
// or that follows a read filling the buffer are marked in_burst, and a key the escape timeout
// settles keeps the marks of the read that brought it. Once the input has been seen empty for
// kConfirmAfterMs after a read, a Quiet event names that read. End of input stops the reading,
// not the loop. `handed`, when given, runs once the events of each read (or wait) have all gone
// to `sink`, so that a sink may gather them and pass them on together. Errors: a read's.
Result<void> run_input_loop(const InputSources& sources, Capabilities& caps,
                            const std::atomic<bool>& stop, const EventSink& sink,
                            const std::function<void()>& handed = {});

}  // namespace vmr::tui
