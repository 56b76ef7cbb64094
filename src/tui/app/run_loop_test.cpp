// The run loop over a pipe for its input and an in-memory screen: the bytes it writes on the way
// in and out, the events it acts on, and the end after a quit or a failed write.
#include "tui/app/run_loop.hpp"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/unique_fd.hpp"
#include "support/captured_stderr.hpp"
#include "support/eventually.hpp"
#include "support/thread_state.hpp"
#include "support/tui_log_lines.hpp"
#include "tui/keys/trade_start.hpp"
#include "tui/state/feed_state.hpp"
#include "tui/state/panel_kind.hpp"
#include "tui/term/capabilities.hpp"

namespace vmr::tui {
namespace {

using std::chrono::milliseconds;

// Keeps every write apart; the write numbered `fail_at` (from 0) fails.
class RunLoopWrites final : public Writer {
 public:
  explicit RunLoopWrites(int fail_at = -1) : fail_at_(fail_at) {}
  Result<void> write(std::string_view bytes) override {
    if (static_cast<int>(count_++) == fail_at_) return fail(Error::BrokenPipe);
    writes.emplace_back(bytes);
    return {};
  }
  // How many writes were tried; safe to read from another thread while the loop runs.
  size_t count() const { return count_.load(); }
  std::string all() const {
    std::string s;
    for (const auto& w : writes) s += w;
    return s;
  }
  std::vector<std::string> writes;

 private:
  int fail_at_;
  std::atomic<size_t> count_{0};
};

// The primary device attributes, the answer that ends the capability detection.
constexpr std::string_view kRunLoopDeviceAttributes = "\x1b[?62;22c";

class TuiRunLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    input_read_ = UniqueFd(fds[0]);
    input_write_ = UniqueFd(fds[1]);
    ui_.app = state_.get();
  }
  void type(std::string_view bytes) {
    ASSERT_EQ(::write(input_write_.get(), bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  Result<void> run(RunLoopWrites& out, WindowSize size = {24, 80, 0, 0}) {
    TuiTerminal terminal{.input = input_read_.get(), .output = -1, .sink = &out, .size = size};
    return tui_run(ui_, terminal);
  }

  UniqueFd input_read_;
  UniqueFd input_write_;
  std::unique_ptr<AppState> state_ = tui_new_state(Network::Localhost);
  UiState ui_;
};

// The capability queries, byte for byte.
const std::string kRunLoopQueries =
    "\x1b[?1016$p\x1b[?2027$p\x1b[?2031$p\x1b[?2048h\x1b[H\x1b]66;w=1; \x1b\\\x1b[6n\x1b[H"
    "\x1b]66;s=2; \x1b\\\x1b[> q\x1b[6n\x1b[>0q\x1b[?u\x1b_Gi=1,a=q\x1b\\\x1b[c";

const std::string kRunLoopRestore =
    "\x1b[?25h\x1b[m\x1b[?1006l\x1b[?1003l\x1b[?2004l\x1b[?2048l"
    "\x1b]110\x1b\\\x1b]111\x1b\\\x1b]112\x1b\\\x1b[H\x1b[J\x1b[?1049l";

TEST_F(TuiRunLoop, SetUpBytesThenRestoreAfterQuit) {
  type(kRunLoopDeviceAttributes);
  type("qq");
  RunLoopWrites out;
  ASSERT_TRUE(run(out));
  ASSERT_GE(out.writes.size(), 5u);
  EXPECT_EQ(out.writes[0], "\x1b[?1049h");
  EXPECT_EQ(out.writes[1].size(), 102u);
  EXPECT_EQ(out.writes[1], kRunLoopQueries);
  EXPECT_EQ(out.writes[2], "\x1b[?1003h\x1b[?1006h\x1b[?2004h");
  EXPECT_EQ(out.writes[out.writes.size() - 2], "\x1b[5n");
  EXPECT_EQ(out.writes.back(), kRunLoopRestore);
  StateLock held(*state_);
  EXPECT_EQ(state_->followed_wallet, &ui_.panels.followed);
}

TEST_F(TuiRunLoop, WhatTheTerminalSupportsIsSwitchedOnAndOffAgain) {
  type("\x1b[?1u\x1b[?2031;2$y");  // keyboard flags, colour-scheme reports recognised
  type(kRunLoopDeviceAttributes);
  type("\x03");  // Ctrl+C
  RunLoopWrites out;
  ASSERT_TRUE(run(out));
  ASSERT_GE(out.writes.size(), 5u);
  EXPECT_EQ(out.writes[2], "\x1b[?1003h\x1b[?1006h\x1b[?2004h\x1b[>1u\x1b[?2031h");
  EXPECT_EQ(out.writes.back(),
            "\x1b[?25h\x1b[m\x1b[<u\x1b[?1006l\x1b[?1003l\x1b[?2004l\x1b[?2031l\x1b[?2048l"
            "\x1b]110\x1b\\\x1b]111\x1b\\\x1b]112\x1b\\\x1b[H\x1b[J\x1b[?1049l");
}

TEST_F(TuiRunLoop, ARenderErrorEndsTheLoopAndTheTerminalIsRestoredTheSameWay) {
  type(kRunLoopDeviceAttributes);  // its report is the first event: the first frame fails
  RunLoopWrites out(/*fail_at=*/3);
  auto result = run(out);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), Error::BrokenPipe);
  ASSERT_EQ(out.writes.size(), 5u);
  EXPECT_EQ(out.writes[3], "\x1b[5n");
  EXPECT_EQ(out.writes[4], kRunLoopRestore);
}

TEST_F(TuiRunLoop, LeftPressFocusesAndActsOnTheWalletOtherButtonsAndMotionDoNothing) {
  // The frames tile Stats, Pools, Wallet and Events 2 x 2 on 80 x 24: the Wallet's interior
  // starts at column 1, row 13.
  ui_.focus = 3;  // Events
  type(kRunLoopDeviceAttributes);
  // A left press on "Send" (interior column 12, row 0), then a right press, a motion and a
  // release over Stats.
  type("\x1b[<0;14;14M\x1b[<2;5;5M\x1b[<35;6;5M\x1b[<0;6;5m");
  type("qq");
  RunLoopWrites out;
  ASSERT_TRUE(run(out));
  EXPECT_EQ(ui_.focus, 2);  // Stats, Pools, Wallet, Events are visible
  EXPECT_EQ(ui_.panels.wallet.sub_tab, 1);
}

TEST_F(TuiRunLoop, TicksRedrawWithoutKeysAndASmallWindowSaysSo) {
  type(kRunLoopDeviceAttributes);
  // Quits once two ticks have come, each a frame.
  std::thread quitter([this] {
    testing::eventually([this] {
      StateLock held(*state_);
      return state_->change_counter >= 2;
    });
    type("qq");
  });
  RunLoopWrites out;
  auto result = run(out, {10, 39, 0, 0});
  quitter.join();
  ASSERT_TRUE(result);
  EXPECT_NE(out.all().find("Terminal too small"), std::string::npos);
  StateLock held(*state_);
  EXPECT_GE(state_->change_counter, 2);
}

// Remembers whether the worker had ended when the restore bytes went out.
class RunLoopRestoreWatch final : public Writer {
 public:
  explicit RunLoopRestoreWatch(const std::atomic<bool>& worker_done) : done_(worker_done) {}
  Result<void> write(std::string_view bytes) override {
    if (bytes.ends_with("\x1b[?1049l")) {
      restored_after_worker = done_.load();
      restored_ = true;
    }
    return {};
  }
  std::optional<bool> restored_after_worker;
  // Whether the restore bytes went out; safe to read from another thread while the loop runs.
  bool restored() const { return restored_; }

 private:
  const std::atomic<bool>& done_;
  std::atomic<bool> restored_{false};
};

TEST_F(TuiRunLoop, QuitWaitsForTheTradeWorkerBeforeRestoring) {
  std::atomic<bool> done{false};
  RunLoopRestoreWatch out(done);
  const pid_t loop = testing::this_thread_id();  // tui_run's, below
  type(kRunLoopDeviceAttributes);
  // The worker outlasts the start of the quit: it types the Ctrl+C itself, then a key, and ends
  // once that key is read (so the Ctrl+C is the loop's) and the loop sleeps in the join of this
  // worker; or once the terminal was restored without waiting for it.
  tui_start_worker(ui_, WorkerKind::Trade, [&](UiState& ui) {
    const testing::WaitChannel joined = testing::join_of_this_thread();
    const auto unread = [this] {
      int n = 0;
      return ::ioctl(input_read_.get(), FIONREAD, &n) == 0 ? n : -1;
    };
    type("\x03");
    bool key_typed = false;
    testing::eventually([&] {
      if (out.restored()) return true;
      if (unread() != 0) return false;
      if (!key_typed) {
        type("x");
        key_typed = true;
        return false;
      }
      return testing::thread_sleeps_in(loop, joined);
    });
    done.store(true);
    StateLock held(*ui.app);
    ui.trade.busy = false;
  });
  EXPECT_TRUE(ui_.trade.busy);
  bool second_ran = false;
  tui_start_worker(ui_, WorkerKind::Route, [&](UiState&) { second_ran = true; });  // busy
  TuiTerminal terminal{
      .input = input_read_.get(), .output = -1, .sink = &out, .size = {{24, 80, 0, 0}}};
  ASSERT_TRUE(tui_run(ui_, terminal));
  EXPECT_EQ(out.restored_after_worker, true);
  EXPECT_FALSE(ui_.trade_worker.thread.joinable());
  EXPECT_FALSE(ui_.trade_worker.running.load());
  EXPECT_FALSE(second_ran);
  EXPECT_FALSE(ui_.trade.busy);
}

// The terminal's side of the quit: notes the status request written on the way out, and whether
// the answer to it had been given and read from the input when the restore bytes went out.
class RunLoopOwedAnswer final : public Writer {
 public:
  RunLoopOwedAnswer(const std::atomic<bool>& answered, int input)
      : answered_(answered), input_(input) {}
  Result<void> write(std::string_view bytes) override {
    if (bytes == "\x1b[5n") asked_ = true;
    if (bytes.ends_with("\x1b[?1049l")) {
      int unread = -1;
      (void)::ioctl(input_, FIONREAD, &unread);
      answer_read_at_restore = answered_.load() && unread == 0;
      restored_ = true;
    }
    return {};
  }
  // Safe to read from another thread while the loop runs.
  bool asked() const { return asked_; }
  bool restored() const { return restored_; }
  std::optional<bool> answer_read_at_restore;

 private:
  const std::atomic<bool>& answered_;
  int input_;
  std::atomic<bool> asked_{false};
  std::atomic<bool> restored_{false};
};

// A terminal that answers the status request late, only once the loop sleeps in its wait for that
// answer (a futex of the input's capability record): a loop that gave the terminal back without
// that wait would restore it with the answer still to come, which then lands on the shell's line.
TEST_F(TuiRunLoop, QuitReadsTheStatusAnswerTheTerminalOwesBeforeRestoring) {
  std::atomic<bool> answered{false};
  RunLoopOwedAnswer out(answered, input_read_.get());
  TuiTerminal terminal{
      .input = input_read_.get(), .output = -1, .sink = &out, .size = {{24, 80, 0, 0}}};
  TerminalInput input(terminal, state_->seams);
  ASSERT_TRUE(input.start());
  const pid_t loop = testing::this_thread_id();  // tui_run's, below
  const testing::WaitChannel status_wait = testing::futex_within(input.caps());
  type(kRunLoopDeviceAttributes);
  type("qq");
  std::thread terminal_side([&] {
    testing::eventually([&] { return out.asked() || out.restored(); });
    testing::eventually([&] {
      if (out.restored()) return true;
      if (!testing::thread_sleeps_in(loop, status_wait)) return false;
      answered = true;
      type("\x1b[0n");
      return true;
    });
  });
  const Result<void> result = tui_run(ui_, terminal, input);
  terminal_side.join();
  ASSERT_TRUE(result);
  EXPECT_TRUE(out.asked());
  EXPECT_EQ(out.answer_read_at_restore, true);
}

// A paste types into the open text entry and nowhere else: into the Chan composer it types what
// fits, and with no entry open its keys press no command (neither a panel toggle nor a quit).
TEST_F(TuiRunLoop, APasteTypesOnlyIntoATextEntry) {
  ui_.panel_visible.fill(false);
  ui_.panel_visible[static_cast<size_t>(PanelKind::Events)] = true;
  ui_.panel_visible[static_cast<size_t>(PanelKind::Chan)] = true;
  ui_.focus = 1;  // Events, Chan in tab order: the Chan panel
  state_->feed.chan_input.open = true;
  state_->feed.chan_input.mode = kInputNewBoard;
  type(kRunLoopDeviceAttributes);
  std::thread writer([this] {
    // Longer than the pipe holds: written while the loop reads it. The entry closes once it is
    // full.
    type("\x1b[200~" + std::string(100'000, 'x') + "\x1b[201~");
    testing::eventually([this] {
      StateLock held(*state_);
      return state_->feed.chan_input.text.view().size() == kInputLineText;
    });
    {
      StateLock held(*state_);
      state_->feed.chan_input.open = false;
    }
    type("\x1b[200~5qq\x1b[201~");
    std::this_thread::sleep_for(milliseconds(300));
    type("\x03");
  });
  RunLoopWrites out;
  auto result = run(out);
  writer.join();
  ASSERT_TRUE(result);
  EXPECT_TRUE(ui_.panel_visible[static_cast<size_t>(PanelKind::Events)]) << "5 was pressed";
  StateLock held(*state_);
  EXPECT_EQ(state_->feed.chan_input.text.view(), std::string(kInputLineText, 'x'));
}

// While the screen is up, a line for standard error lands in the event log, not on the screen.
TEST_F(TuiRunLoop, StandardErrorGoesToTheEventLogWhileTheScreenIsUp) {
  testing::CapturedStderr outer;
  // The Events panel would show the logged line; the screen must not get it any other way.
  ui_.panel_visible[static_cast<size_t>(PanelKind::Events)] = false;
  type(kRunLoopDeviceAttributes);
  RunLoopWrites out;
  // The line is written once the screen is up (its first bytes went out), and the quit typed once
  // a tick has handed the line to the event log.
  std::thread other([this, &out] {
    testing::eventually([&out] { return out.count() > 0; });
    stderr_write("Note: vmrchan relay not available\n");
    testing::eventually([this] {
      const auto lines = testing::tui_log_lines(*state_);
      return std::find(lines.begin(), lines.end(), "1:Note: vmrchan relay not available") !=
             lines.end();
    });
    type("qq");
  });
  auto result = run(out);
  other.join();
  ASSERT_TRUE(result);
  EXPECT_EQ(outer.text, "");
  EXPECT_EQ(out.all().find("relay"), std::string::npos);
  const auto lines = testing::tui_log_lines(*state_);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "1:Note: vmrchan relay not available"),
            lines.end());
}

}  // namespace
}  // namespace vmr::tui
