#include "tui/app/run_loop.hpp"

#include <array>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "tui/app/lp_positions.hpp"
#include "tui/app/mouse.hpp"
#include "tui/app/stderr_to_log.hpp"
#include "tui/state/start_thread.hpp"
#include "tui/term/console.hpp"
#include "tui/term/renderer.hpp"
#include "tui/term/screen.hpp"
#include "tui/ui/themes.hpp"
#include "tui/view/frame.hpp"

namespace vmr::tui {
namespace {

constexpr std::string_view kEnterAlternateScreen = "\x1b[?1049h";
// A status request, written on the way out: once its answer is read, the terminal owes nothing
// that could reach the shell after the quit.
constexpr std::string_view kStatusRequest = "\x1b[5n";
constexpr std::string_view kClearAfterResize = "\x1b[H\x1b[m\x1b[J";

// Mouse reports of every press, release and motion, in the SGR form.
constexpr std::string_view kMouseOn = "\x1b[?1003h\x1b[?1006h";
constexpr std::string_view kMouseOff = "\x1b[?1006l\x1b[?1003l";
constexpr std::string_view kPasteOn = "\x1b[?2004h";
constexpr std::string_view kPasteOff = "\x1b[?2004l";
// The keyboard protocol's first level: escape codes told apart from the keys that send them.
constexpr std::string_view kKeyboardPush = "\x1b[>1u";
constexpr std::string_view kKeyboardPop = "\x1b[<u";
constexpr std::string_view kColourSchemeOn = "\x1b[?2031h";
constexpr std::string_view kColourSchemeOff = "\x1b[?2031l";
// The capability queries switch in-band resize reports on, whatever the terminal answers.
constexpr std::string_view kInBandResizeOn = "\x1b[?2048h";
constexpr std::string_view kInBandResizeOff = "\x1b[?2048l";
constexpr std::string_view kColourOverridesReset = "\x1b]110\x1b\\\x1b]111\x1b\\\x1b]112\x1b\\";
constexpr std::string_view kShowCursorResetAttributes = "\x1b[?25h\x1b[m";
constexpr std::string_view kLeaveAlternateScreen = "\x1b[H\x1b[J\x1b[?1049l";

// What a signal that ends the process writes on its way out: everything switched off, whatever
// was on.
constexpr char kLeaveOnSignal[] =
    "\x1b[?25h\x1b[m\x1b[<u\x1b[?1006l\x1b[?1003l\x1b[?2004l\x1b[?2031l\x1b[?2048l"
    "\x1b]110\x1b\\\x1b]111\x1b\\\x1b]112\x1b\\\x1b[H\x1b[J\x1b[?1049l";

constexpr int kMinColumns = 40;
constexpr int kMinRows = 5;
constexpr std::string_view kTooSmall = "Terminal too small";

Result<void> write_and_flush(TermWriter& out, std::string_view bytes) {
  if (auto r = out.write(bytes); !r) return r;
  return out.flush();
}

// Everything tui_run starts on the terminal's input, in the order it starts it, so that a quit,
// an error and a failed set-up all stop and put back the same way.
class ScreenRun {
 public:
  ScreenRun(UiState& ui, const TuiTerminal& terminal, TerminalInput& input)
      : ui_(ui), terminal_(terminal), input_(input) {
    if (terminal.sink != nullptr) {
      out_.emplace(*terminal.sink);
    } else {
      out_.emplace(terminal.output);
    }
  }

  Result<void> run() {
    if (auto r = set_up(); !r) return finish(r);
    return finish(cycle());
  }

 private:
  AppState& state() { return *ui_.app; }
  TuiEventQueue& queue() { return input_.queue(); }

  Result<void> set_up() {
    WindowSize size;
    if (terminal_.size) {
      size = *terminal_.size;
    } else if (auto queried = query_window_size(terminal_.output)) {
      size = *queried;
    } else {
      return fail(queried.error());
    }
    screen_.resize(size.rows, size.cols);
    {
      StateLock held(state());
      state().followed_wallet = &ui_.panels.followed;
    }
    auto ticker = start_thread([this] { tui_tick_thread(queue(), ticking_); });
    if (!ticker) return fail(ticker.error());
    ticker_ = std::move(*ticker);

    redirect_.emplace(
        [this](uint8_t level, std::string_view line) { tui_log(state(), level, line); });
    if (terminal_.before_screen) terminal_.before_screen();
    screen_up_ = true;
    input_.console().set_leave(kLeaveOnSignal);
    if (auto r = write_and_flush(*out_, kEnterAlternateScreen); !r) return r;
    if (auto r = write_and_flush(*out_, kCapabilityQueries); !r) return r;
    Capabilities& caps = input_.caps();
    caps.wait_for_primary_attributes(kCapabilityWait);
    const TerminalFeatures features = caps.features();
    on_.keyboard_protocol = features.keyboard_protocol;
    on_.colour_scheme_reports = features.colour_scheme_reports;
    return write_and_flush(*out_, tui_switch_on_bytes(on_));
  }

  // Every event that is ready is handled before a frame is drawn, whatever it is and whichever
  // field it types into: a batch costs one frame. While events keep coming (a paste, bracketed or
  // not, or a key held down) frames follow at most one per kInputFrame, so that input of any
  // length is read in time linear in it and a Ctrl+C after it is seen at once; once the queue
  // runs dry the frame owed is drawn. A lone key after a quiet spell is drawn at once, and a click
  // acts on the screen as the events before it left it.
  Result<void> cycle() {
    auto batch = std::make_unique<std::array<TuiEvent, kEventQueueSlots>>();
    auto last_draw = std::chrono::steady_clock::now() - kInputFrame;
    bool frame_owed = false;
    const auto draw_owed = [&]() -> Result<void> {
      if (auto r = draw(); !r) return r;
      last_draw = std::chrono::steady_clock::now();
      frame_owed = false;
      return {};
    };
    while (true) {
      const std::optional<size_t> n = frame_owed
                                          ? queue().pop_all_until(*batch, last_draw + kInputFrame)
                                          : queue().pop_all(*batch);
      if (!n) return {};
      redirect_->drain();
      for (size_t i = 0; i < *n; ++i) {
        const TuiEvent& event = (*batch)[i];
        if (event.kind() == TuiEventKind::Mouse && frame_owed) {
          if (auto r = draw_owed(); !r) return r;
        }
        auto handled = handle_event(event);
        if (!handled) return fail(handled.error());
        if (!*handled) return {};
        frame_owed = true;
      }
      if (!frame_owed) continue;
      const auto now = std::chrono::steady_clock::now();
      if (*n > 0 && now - last_draw < kInputFrame) continue;  // more may follow: drawn when due
      if (auto r = draw_owed(); !r) return r;
    }
  }

  // Acts on one event; false after a quit (or an ending signal).
  Result<bool> handle_event(const TuiEvent& event) {
    switch (event.kind()) {
      case TuiEventKind::Key:
        // Pasted text is text for the focused field, never a key that acts.
        if (event.pasted()) {
          handle_pasted_key(ui_, event.key);
          break;
        }
        if (key_quits(handle_key(ui_, event.key))) return false;
        break;
      case TuiEventKind::Resize:
        screen_.resize(event.resize.rows, event.resize.cols);
        if (auto r = write_and_flush(*out_, kClearAfterResize); !r) return fail(r.error());
        renderer_.invalidate();
        break;
      case TuiEventKind::Mouse:
        handle_mouse(ui_, event.mouse);
        break;
      case TuiEventKind::Report:
      case TuiEventKind::OtherReport:
        break;
      case TuiEventKind::Quiet:
        handle_input_quiet(ui_, event.quiet);
        break;
      case TuiEventKind::Tick: {
        StateLock held(state());
        ++state().change_counter;
        break;
      }
      case TuiEventKind::Signal:
        if (event.signal != SIGTSTP) {
          ending_signal_ = event.signal;
          return false;
        }
        if (auto r = suspend(); !r) return fail(r.error());
        break;
      case TuiEventKind::Resume:
        if (auto r = take_terminal_back(); !r) return fail(r.error());
        break;
    }
    return true;
  }

  // SIGTSTP: the terminal is put back as on the way out (screen, mouse, raw input) before the
  // process stops, so the shell gets a usable terminal; after SIGCONT it is taken again. A stop
  // that a continue overtook does nothing.
  Result<void> suspend() {
    const bool stopped = input_.suspend([this] {
      if (screen_up_) (void)write_and_flush(*out_, tui_restore_bytes(on_));
    });
    if (!stopped) return {};
    return take_terminal_back();
  }

  // After a stop (or any SIGCONT): raw input, the alternate screen and what set-up switched on
  // again, and the whole screen drawn anew at the window's size now, since the shell has written
  // over it meanwhile.
  Result<void> take_terminal_back() {
    input_.console().resume();
    if (!terminal_.size) {
      if (auto size = query_window_size(terminal_.output)) screen_.resize(size->rows, size->cols);
    }
    if (!screen_up_) return {};
    std::string bytes(kEnterAlternateScreen);
    bytes += tui_switch_on_bytes(on_);
    if (input_.caps().features().in_band_resize) bytes += kInBandResizeOn;
    bytes += kClearAfterResize;
    renderer_.invalidate();
    return write_and_flush(*out_, bytes);
  }

  Result<void> draw() {
    screen_.clear();
    {
      StateLock held(state());
      refresh_lp_positions(held, state(), ui_, lp_inputs_);
      if (screen_.cols() < kMinColumns || screen_.rows() < kMinRows) {
        print(screen_.window(), 0, 0, kTooSmall,
              palette_style(PaletteSlot::Text, PaletteSlot::Background));
      } else {
        draw_frame(held, ui_, screen_);
      }
    }
    return renderer_.render(screen_, *out_);
  }

  // Asks the terminal's status and waits for the answer while the input thread still reads (the
  // events it brings are dropped), so that no answer, to this request or an earlier query, comes
  // after the console is back in line mode, where the terminal would echo it onto the shell's
  // line. Only a terminal that answered the start-up's queries is waited for, at most
  // kCapabilityWait.
  void read_what_the_terminal_owes() {
    input_.queue().stop();
    Capabilities& caps = input_.caps();
    const unsigned seen = caps.status_reports();
    if (!write_and_flush(*out_, kStatusRequest)) return;
    if (caps.features().primary_attributes) caps.wait_for_status_report(seen, kCapabilityWait);
  }

  // The quit steps, after a quit, an error or a failed set-up; gives `result` back. An ending
  // signal puts the terminal back at once and ends the process by it: nothing is waited for.
  Result<void> finish(Result<void> result) {
    if (ending_signal_ != 0) {
      if (screen_up_) (void)write_and_flush(*out_, tui_restore_bytes(on_));
      redirect_.reset();
      input_.end(ending_signal_);
    }
    TradeWorkerSlot& worker = ui_.trade_worker;
    if (worker.thread.joinable()) worker.thread.join();
    worker.running.store(false);

    ticking_.stop();
    if (ticker_.joinable()) ticker_.join();

    if (screen_up_) read_what_the_terminal_owes();
    input_.stop();

    if (screen_up_) (void)write_and_flush(*out_, tui_restore_bytes(on_));
    redirect_.reset();
    input_.console().restore();
    return result;
  }

  UiState& ui_;
  const TuiTerminal& terminal_;
  TerminalInput& input_;
  std::optional<TermWriter> out_;
  Screen screen_;
  Renderer renderer_;
  TickRunning ticking_;
  std::thread ticker_;
  std::optional<StderrToEventLog> redirect_;
  bool screen_up_ = false;
  int ending_signal_ = 0;
  SwitchedOn on_;
  LpPositionInputs lp_inputs_;
};

}  // namespace

std::string tui_switch_on_bytes(const SwitchedOn& on) {
  std::string bytes(kMouseOn);
  bytes += kPasteOn;
  if (on.keyboard_protocol) bytes += kKeyboardPush;
  if (on.colour_scheme_reports) bytes += kColourSchemeOn;
  return bytes;
}

std::string tui_restore_bytes(const SwitchedOn& on) {
  std::string bytes(kShowCursorResetAttributes);
  if (on.keyboard_protocol) bytes += kKeyboardPop;
  bytes += kMouseOff;
  bytes += kPasteOff;
  if (on.colour_scheme_reports) bytes += kColourSchemeOff;
  bytes += kInBandResizeOff;
  bytes += kColourOverridesReset;
  bytes += kLeaveAlternateScreen;
  return bytes;
}

bool key_quits(KeyResult result) {
  // As the terminal's suspend key does; the stop then comes as a signal.
  if (result == KeyResult::Suspend) TerminalSignals::stop_group();
  return result == KeyResult::Quit;
}

TerminalInput::TerminalInput(const TuiTerminal& terminal, const Seams& seams)
    : terminal_(terminal), seams_(seams) {}

TerminalInput::~TerminalInput() {
  stop();
  console_.restore();
}

Result<void> TerminalInput::start() {
  // Blocked first, on this thread: the input thread and every thread started after inherit it.
  if (auto r = signals_.install(); !r) return r;
  if (auto r = console_.enter(terminal_.input, terminal_.output); !r) return r;
  if (auto r = resize_.install(); !r) return r;
  const InputSources sources{terminal_.input, resize_.read_fd(),  terminal_.output,
                             signals_.fd(),   signals_.wake_fd(), &seams_};
  auto thread = start_thread([this, sources] { tui_input_thread(sources, caps_, stop_, queue_); });
  if (!thread) return fail(thread.error());
  thread_ = std::move(*thread);
  return {};
}

void TerminalInput::stop() {
  stop_.store(true);
  queue_.stop();
  if (!thread_.joinable()) return;
  signals_.wake();
  thread_.join();
}

bool TerminalInput::suspend(const std::function<void()>& give_back) {
  // A continue that came since the stop was handed on has discarded it; only a new stop, which
  // the loop would hand on again, can make one pending.
  const bool pending = stop_pending();
  if (pending) {
    give_back();
    console_.suspend();
    stop_if_still_pending();
    console_.resume();
  }
  signals_.wake();
  return pending;
}

void TerminalInput::end(int signal) {
  console_.restore();
  end_by_signal(signal);
}

Result<void> tui_run(UiState& ui, const TuiTerminal& terminal) {
  const Seams real_time;
  TerminalInput input(terminal, ui.app != nullptr ? ui.app->seams : real_time);
  if (auto r = input.start(); !r) return r;
  return tui_run(ui, terminal, input);
}

Result<void> tui_run(UiState& ui, const TuiTerminal& terminal, TerminalInput& input) {
  ScreenRun run(ui, terminal, input);
  return run.run();
}

bool TickRunning::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

bool TickRunning::sleep(std::chrono::milliseconds period) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, period, [this] { return !running_; });
  return running_;
}

void TickRunning::stop() {
  {
    std::lock_guard lock(mutex_);
    running_ = false;
  }
  changed_.notify_all();
}

void tui_tick_thread(TuiEventQueue& queue, TickRunning& running, std::chrono::milliseconds period) {
  while (running.running()) {
    if (!running.sleep(period)) return;
    (void)queue.push_or_drop(TuiEvent::make_tick());
  }
}

void tui_input_thread(const InputSources& sources, Capabilities& caps,
                      const std::atomic<bool>& stop, TuiEventQueue& queue) {
  // The events of one read go into the queue together: a paste's thousands of keys then cost a
  // few hand-overs, not one each.
  std::vector<TuiEvent> gathered;
  auto r = run_input_loop(
      sources, caps, stop, [&gathered](const TuiEvent& e) { gathered.push_back(e); },
      [&queue, &gathered] {
        if (gathered.empty()) return;
        (void)queue.push_all(gathered);
        gathered.clear();
      });
  if (!r) eprint("error: {}\n", error_name(r.error()));
}

}  // namespace vmr::tui
