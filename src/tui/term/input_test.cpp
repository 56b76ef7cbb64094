#include "tui/term/input.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.hpp"
#include "tui/state/confirm_ask.hpp"
#include "tui/term/console.hpp"

namespace vmr::tui {
namespace {

// One event as a short text: "key <code point> m<mods> '<text>'" ("pasted" for "key" when a
// paste typed it), "mouse <button> <action>
// <col>,<row> m<mods>", "resize <rows>x<cols> <x>x<y>px", "report", "other".
std::string input_event_text(const TuiEvent& e) {
  switch (e.kind()) {
    case TuiEventKind::Key:
      return (e.pasted() ? "pasted " : "key ") + std::to_string(e.key.codepoint) + " m" +
             std::to_string(e.key.mods) + " '" + std::string(e.key.text, e.key.text_len) + "'";
    case TuiEventKind::Mouse:
      return "mouse " + std::to_string(static_cast<int>(e.mouse.button)) + " " +
             std::to_string(static_cast<int>(e.mouse.action)) + " " + std::to_string(e.mouse.col) +
             "," + std::to_string(e.mouse.row) + " m" + std::to_string(e.mouse.mods);
    case TuiEventKind::Resize:
      return "resize " + std::to_string(e.resize.rows) + "x" + std::to_string(e.resize.cols) + " " +
             std::to_string(e.resize.x_pixel) + "x" + std::to_string(e.resize.y_pixel) + "px";
    case TuiEventKind::Report:
      return "report";
    case TuiEventKind::OtherReport:
      return "other";
    case TuiEventKind::Tick:
      return "tick";
    case TuiEventKind::Signal:
      return "signal " + std::to_string(e.signal);
    case TuiEventKind::Resume:
      return "resume";
    case TuiEventKind::Quiet:
      return "quiet " + std::to_string(e.quiet.read_id);
  }
  return "?";
}

// Feeds each piece in turn (a time-out where a piece is empty) and lists the events.
std::vector<std::string> input_events(InputParser& parser, std::vector<std::string> pieces) {
  std::vector<std::string> out;
  const EventSink sink = [&](const TuiEvent& e) { out.push_back(input_event_text(e)); };
  for (const std::string& piece : pieces) {
    if (piece.empty()) {
      parser.time_out(sink);
    } else {
      parser.feed(piece, sink);
    }
  }
  return out;
}

struct InputCase {
  const char* name;
  std::vector<std::string> pieces;  // an empty piece is a time-out
  std::vector<std::string> events;
};

using Ev = std::vector<std::string>;

TEST(InputParser, BytesBecomeEvents) {
  const InputCase cases[] = {
      // Typed text and control keys.
      {"printable keys carry their text",
       {"aH~"},
       Ev{"key 97 m0 'a'", "key 72 m0 'H'", "key 126 m0 '~'"}},
      {"UTF-8 is one key",
       {"\xc3\xa9\xe2\x82\xac"},
       Ev{"key 233 m0 '\xc3\xa9'", "key 8364 m0 '\xe2\x82\xac'"}},
      {"a character cut across two reads", {"\xe2\x82", "\xac"}, Ev{"key 8364 m0 '\xe2\x82\xac'"}},
      {"broken UTF-8 is dropped",
       {"\xff"
        "a\xc3("},
       Ev{"key 97 m0 'a'", "key 40 m0 '('"}},
      {"Ctrl+C is a key", {"\x03"}, Ev{"key 99 m4 ''"}},
      {"C0 keys",
       {std::string("\r\t\x7f\x01\x1a\x00\x1c\x1f", 8)},
       Ev{"key 13 m0 ''", "key 9 m0 ''", "key 127 m0 ''", "key 97 m4 ''", "key 122 m4 ''",
          "key 32 m4 ''", "key 92 m4 ''", "key 95 m4 ''"}},
      // ESC alone and with Alt.
      {"a lone ESC waits for the time-out", {"\x1b"}, Ev{}},
      {"a lone ESC is Escape after the time-out", {"\x1b", ""}, Ev{"key 27 m0 ''"}},
      {"ESC ESC is Escape then a waiting ESC",
       {"\x1b\x1b", ""},
       Ev{"key 27 m0 ''", "key 27 m0 ''"}},
      {"ESC and a key is that key with Alt",
       {"\x1bx\x1b\x03"},
       Ev{"key 120 m2 ''", "key 99 m6 ''"}},
      {"ESC [ alone is Alt+[ after the time-out", {"\x1b[", ""}, Ev{"key 91 m2 ''"}},
      {"ESC [ then the rest of a sequence", {"\x1b[", "A"}, Ev{"key 57352 m0 ''"}},
      {"a cut sequence given up types its rest",
       {"\x1b[1;", "", "x"},
       Ev{"key 91 m2 ''", "key 49 m0 '1'", "key 59 m0 ';'", "key 120 m0 'x'"}},
      // Legacy named keys, with modifiers.
      {"arrows",
       {"\x1b[A\x1b[B\x1b[C\x1b[D"},
       Ev{"key 57352 m0 ''", "key 57353 m0 ''", "key 57351 m0 ''", "key 57350 m0 ''"}},
      {"arrows in application mode", {"\x1bOA\x1bOD"}, Ev{"key 57352 m0 ''", "key 57350 m0 ''"}},
      {"arrows with modifiers",
       {"\x1b[1;5A\x1b[1;2D\x1b[1;3C"},
       Ev{"key 57352 m4 ''", "key 57350 m1 ''", "key 57351 m2 ''"}},
      {"tilde keys",
       {"\x1b[3~\x1b[5~\x1b[6~\x1b[2~\x1b[1~\x1b[4~\x1b[7~\x1b[8~"},
       Ev{"key 57349 m0 ''", "key 57354 m0 ''", "key 57355 m0 ''", "key 57348 m0 ''",
          "key 57356 m0 ''", "key 57357 m0 ''", "key 57356 m0 ''", "key 57357 m0 ''"}},
      {"tilde keys with modifiers",
       {"\x1b[3;5~\x1b[6;2~"},
       Ev{"key 57349 m4 ''", "key 57355 m1 ''"}},
      {"Home and End",
       {"\x1b[H\x1b[F\x1bOH\x1b[1;2F"},
       Ev{"key 57356 m0 ''", "key 57357 m0 ''", "key 57356 m0 ''", "key 57357 m1 ''"}},
      {"function keys",
       {"\x1bOP\x1b[15~\x1b[24~\x1b[1;5Q"},
       Ev{"key 57364 m0 ''", "key 57368 m0 ''", "key 57375 m0 ''", "key 57365 m4 ''"}},
      {"Shift+Tab", {"\x1b[Z"}, Ev{"key 9 m1 ''"}},
      {"another key with modifiers", {"\x1b[27;5;13~"}, Ev{"key 13 m4 ''"}},
      // The keyboard protocol's form.
      {"CSI-u plain key", {"\x1b[97u"}, Ev{"key 97 m0 'a'"}},
      {"CSI-u Ctrl+C", {"\x1b[99;5u"}, Ev{"key 99 m4 ''"}},
      {"CSI-u Shift+h types H", {"\x1b[104;2u"}, Ev{"key 104 m1 'H'"}},
      {"CSI-u shifted key and text", {"\x1b[49:33;2;33u"}, Ev{"key 49 m1 '!'"}},
      {"CSI-u named keys",
       {"\x1b[13u\x1b[27u\x1b[127;5u\x1b[9;2u"},
       Ev{"key 13 m0 ''", "key 27 m0 ''", "key 127 m4 ''", "key 9 m1 ''"}},
      {"CSI-u release is dropped, repeat kept", {"\x1b[97;1:3u\x1b[97;1:2u"}, Ev{"key 97 m0 'a'"}},
      {"CSI-u lock bits are not modifiers", {"\x1b[97;65u"}, Ev{"key 97 m0 'a'"}},
      {"a sequence split across two feeds", {"\x1b[1", ";5A"}, Ev{"key 57352 m4 ''"}},
      // Mouse.
      {"left press and release",
       {"\x1b[<0;10;5M\x1b[<0;10;5m"},
       Ev{"mouse 0 0 9,4 m0", "mouse 0 1 9,4 m0"}},
      {"right and middle press",
       {"\x1b[<2;1;1M\x1b[<1;3;4M"},
       Ev{"mouse 2 0 0,0 m0", "mouse 1 0 2,3 m0"}},
      {"motion without a button", {"\x1b[<35;7;8M"}, Ev{"mouse 3 2 6,7 m0"}},
      {"drag with the left button", {"\x1b[<32;7;8M"}, Ev{"mouse 0 3 6,7 m0"}},
      {"wheel", {"\x1b[<64;2;2M\x1b[<65;2;2M"}, Ev{"mouse 4 0 1,1 m0", "mouse 5 0 1,1 m0"}},
      {"mouse modifiers", {"\x1b[<28;1;1M"}, Ev{"mouse 0 0 0,0 m7"}},
      {"a mouse report cut in two", {"\x1b[<0;12", "0;40M"}, Ev{"mouse 0 0 119,39 m0"}},
      // Answers of the terminal.
      {"DECRPM", {"\x1b[?1016;1$y"}, Ev{"report"}},
      {"DA1", {"\x1b[?62;22c"}, Ev{"report"}},
      {"keyboard flags", {"\x1b[?1u"}, Ev{"report"}},
      {"DSR 0n", {"\x1b[0n"}, Ev{"report"}},
      {"colour scheme", {"\x1b[?997;1n"}, Ev{"report"}},
      {"DCS reply", {"\x1bP>|term 1.0\x1b\\"}, Ev{"report"}},
      {"APC graphics reply", {"\x1b_Gi=1;OK\x1b\\"}, Ev{"report"}},
      {"OSC reply ended by BEL", {"\x1b]11;rgb:0000/0000/0000\a"}, Ev{"other"}},
      {"a DCS reply cut in two", {"\x1bP>|ter", "m\x1b", "\\a"}, Ev{"report", "key 97 m0 'a'"}},
      {"in-band resize", {"\x1b[48;40;120;800;1920t"}, Ev{"resize 40x120 1920x800px"}},
      {"unknown sequences",
       {"\x1b[?25$y\x1b[>1;2c\x1b[I\x1b[5n"},
       Ev{"report", "other", "other", "other"}},
      // Paste.
      {"a paste is typed keys",
       {"\x1b[200~a\xc3\xa9\r\nb\tc\x03\x1b\x1b[201~x"},
       Ev{"pasted 97 m0 'a'", "pasted 233 m0 '\xc3\xa9'", "pasted 13 m0 ''", "pasted 98 m0 'b'",
          "pasted 9 m0 ''", "pasted 99 m0 'c'", "key 120 m0 'x'"}},
      {"a paste's end marker cut in two",
       {"\x1b[200~q\x1b[20", "1~q"},
       Ev{"pasted 113 m0 'q'", "key 113 m0 'q'"}},
      {"line feeds in a paste are Enter",
       {"\x1b[200~\n\n\r\r\n\x1b[201~"},
       Ev{"pasted 13 m0 ''", "pasted 13 m0 ''", "pasted 13 m0 ''", "pasted 13 m0 ''"}},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    InputParser parser;
    EXPECT_EQ(input_events(parser, c.pieces), c.events);
  }
}

TEST(InputParser, RepliesSetTheCapabilities) {
  Capabilities caps;
  InputParser parser(&caps);
  EXPECT_TRUE(caps.detecting());
  const Ev events =
      input_events(parser, {"\x1b[?1016;2$y\x1b[?2027;0$y\x1b[?2031;1$y", "\x1b[48;24;80;0;0t",
                            "\x1b[1;2R", "\x1b[1;1R", "\x1bP>|kitty(0.3)\x1b\\\x1b[?5u",
                            "\x1b_Gi=1;OK\x1b\\", "\x1b[?997;2n", "\x1b[?62;4c", "\x1b[1;2R"});
  EXPECT_EQ(events, (Ev{"report", "report", "report", "resize 24x80 0x0px", "report", "report",
                        "report", "report", "report", "report", "report", "key 57366 m1 ''"}))
      << "after DA1 a cursor report is Shift+F3";
  const TerminalFeatures f = caps.features();
  EXPECT_TRUE(f.pixel_mouse);
  EXPECT_FALSE(f.grapheme_width);
  EXPECT_TRUE(f.colour_scheme_reports);
  EXPECT_TRUE(f.in_band_resize);
  EXPECT_TRUE(f.explicit_width);
  EXPECT_FALSE(f.scaled_text);
  EXPECT_TRUE(f.keyboard_protocol);
  EXPECT_EQ(f.keyboard_flags, 5);
  EXPECT_TRUE(f.graphics);
  EXPECT_EQ(f.colour_scheme, ColourScheme::Light);
  EXPECT_TRUE(f.primary_attributes);
  EXPECT_FALSE(caps.detecting());
}

TEST(InputParser, ATerminalThatAnswersOnlyDa1HasNothing) {
  Capabilities caps;
  InputParser parser(&caps);
  input_events(parser, {"\x1b[1;1R\x1b[1;1R\x1b_Gi=1;EINVAL:bad\x1b\\\x1b[?6c"});
  const TerminalFeatures f = caps.features();
  EXPECT_FALSE(f.explicit_width || f.scaled_text || f.graphics || f.keyboard_protocol ||
               f.pixel_mouse || f.in_band_resize);
  EXPECT_TRUE(f.primary_attributes);
}

TEST(Capabilities, TheWaitEndsOnDa1OrAfterItsLimit) {
  EXPECT_EQ(kCapabilityQueries.size(), 102u);
  {
    Capabilities caps;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(caps.wait_for_primary_attributes(std::chrono::milliseconds(30)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  }
  {
    Capabilities caps;
    std::thread reader([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      InputParser parser(&caps);
      parser.feed("\x1b[?62c", [](const TuiEvent&) {});
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(caps.wait_for_primary_attributes());
    EXPECT_LT(std::chrono::steady_clock::now() - start, kCapabilityWait);
    reader.join();
  }
}

// The answer to a status request is counted as it arrives, and the wait for one that has not yet
// come ends with it, or after its limit; other status answers (CSI 3 n) are not it.
TEST(Capabilities, TheWaitForAStatusAnswerEndsWithItOrAfterItsLimit) {
  Capabilities caps;
  InputParser parser(&caps);
  std::vector<TuiEventKind> kinds;
  const auto record = [&kinds](const TuiEvent& e) { kinds.push_back(e.kind()); };
  parser.feed("\x1b[3n", record);
  EXPECT_EQ(caps.status_reports(), 0u);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(caps.wait_for_status_report(0, std::chrono::milliseconds(30)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));

  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    parser.feed("\x1b[0n", record);
  });
  EXPECT_TRUE(caps.wait_for_status_report(0, std::chrono::seconds(10)));
  reader.join();
  EXPECT_EQ(caps.status_reports(), 1u);
  EXPECT_EQ(kinds, (std::vector{TuiEventKind::OtherReport, TuiEventKind::Report}));
  // One seen already: the next wait is for another.
  EXPECT_FALSE(caps.wait_for_status_report(1, std::chrono::milliseconds(1)));
}

// The input loop over a pipe standing in for the terminal.
class InputLoop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::pipe2(input_, O_CLOEXEC), 0);
    ASSERT_TRUE(resize_.install());
    // Blocked on this thread before the loop's thread starts, which inherits it.
    ASSERT_TRUE(signals_.install());
  }
  void TearDown() override {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    if (input_[1] >= 0) ::close(input_[1]);
    ::close(input_[0]);
  }
  void start(int size_fd) {
    thread_ = std::thread([this, size_fd] {
      result_ =
          run_input_loop({input_[0], resize_.read_fd(), size_fd, signals_.fd(), signals_.wake_fd()},
                         caps_, stop_, [this](const TuiEvent& e) {
                           std::lock_guard lock(mutex_);
                           if (e.kind() == TuiEventKind::Quiet) {
                             quiets_.push_back(e.quiet);
                             return;
                           }
                           events_.push_back(input_event_text(e));
                           keys_.push_back(e.kind() == TuiEventKind::Key ? e.key : KeyPress{});
                         });
    });
  }
  // Waits for `n` events (at most kEventCeiling); the events then.
  Ev wait_for(size_t n) {
    vmr::testing::eventually([&] {
      std::lock_guard lock(mutex_);
      return events_.size() >= n;
    });
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Waits for the last event to be `last` (at most kEventCeiling).
  bool wait_for_last(const std::string& last) {
    return vmr::testing::eventually([&] {
      std::lock_guard lock(mutex_);
      return !events_.empty() && events_.back() == last;
    });
  }

  // Types `key` (one byte) and waits for its event; the events then. Each such key is read after
  // the loop has handed on the one before: what the loop would have handed on before it (a signal
  // it looked at) has come by then.
  Ev type_and_wait(char key) {
    const size_t before = wait_for(0).size();
    EXPECT_EQ(::write(input_[1], &key, 1), 1);
    const std::string event = "key " + std::to_string(static_cast<unsigned char>(key)) + " m0 '" +
                              std::string(1, key) + "'";
    vmr::testing::eventually([&] {
      std::lock_guard lock(mutex_);
      return std::find(events_.begin() + static_cast<ptrdiff_t>(before), events_.end(), event) !=
             events_.end();
    });
    return wait_for(0);
  }
  // A signal for the loop's thread alone: the process's other threads (a test stand-in's) may
  // not block it.
  void signal_loop(int signal) { ASSERT_EQ(::pthread_kill(thread_.native_handle(), signal), 0); }

  int input_[2] = {-1, -1};
  ResizeSignal resize_;
  TerminalSignals signals_;
  Capabilities caps_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  Ev events_;
  std::vector<KeyPress> keys_;      // per event: the key (empty for other events)
  std::vector<InputQuiet> quiets_;  // the Quiet events, kept apart from the others
  Result<void> result_;
};

TEST_F(InputLoop, ReadsKeysTimesOutEscapeAndStopsOnItsFlag) {
  start(-1);
  ASSERT_EQ(::write(input_[1], "q\x1b[A\x1b", 5), 5);
  EXPECT_EQ(wait_for(3), (Ev{"key 113 m0 'q'", "key 57352 m0 ''", "key 27 m0 ''"}));
  stop_.store(true);
  thread_.join();  // within the loop's 100 ms look at the flag, with no byte arriving
  EXPECT_TRUE(result_);
}

TEST_F(InputLoop, EndOfInputStopsReadingNotTheLoop) {
  start(-1);
  ASSERT_EQ(::write(input_[1], "\x1b", 1), 1);
  ::close(input_[1]);
  input_[1] = -1;
  EXPECT_EQ(wait_for(1), (Ev{"key 27 m0 ''"}));  // the held ESC is settled at the end
  // The loop goes on: a signal comes through it after the end of input, and a second one after a
  // turn of the loop that began once the end had been seen.
  signal_loop(SIGTERM);
  EXPECT_TRUE(wait_for_last("signal 15"));
  signal_loop(SIGINT);
  EXPECT_EQ(wait_for(3), (Ev{"key 27 m0 ''", "signal 15", "signal 2"}));
  stop_.store(true);
  thread_.join();
  EXPECT_TRUE(result_);
}

TEST_F(InputLoop, SigwinchGivesAResizeWithTheQueriedSize) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const winsize ws{33, 101, 0, 0};
  ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &ws), 0);
  start(master);
  ::raise(SIGWINCH);
  EXPECT_EQ(wait_for(1), (Ev{"resize 33x101 0x0px"}));
  stop_.store(true);
  thread_.join();
  ::close(master);
}

// The signals come through the loop, none by a handler or a default action: an ending signal and
// SIGCONT are taken off and handed on; a SIGTSTP is handed on once and left pending, and the loop
// looks at the signals again only when woken (after the main loop has dealt with it). What is
// pending after a burst is what the kernel kept (a continue discards a pending stop and a stop a
// pending continue): the loop, woken, hands on exactly the burst's last signal.
TEST_F(InputLoop, StopAndContinueSignalsAreCoalescedAndTheLastActs) {
  start(-1);
  ASSERT_EQ(::write(input_[1], "a", 1), 1);
  EXPECT_EQ(wait_for(1), (Ev{"key 97 m0 'a'"}));
  signal_loop(SIGTERM);
  signal_loop(SIGINT);
  Ev got = wait_for(3);
  ASSERT_EQ(got.size(), 3u);
  std::sort(got.begin() + 1, got.end());
  EXPECT_EQ(got, (Ev{"key 97 m0 'a'", "signal 15", "signal 2"}));

  signal_loop(SIGTSTP);  // the process would stop here were the signal not blocked
  EXPECT_EQ(wait_for(4).back(), "signal 20");
  ASSERT_EQ(::write(input_[1], "b", 1), 1);  // keys go on meanwhile
  EXPECT_EQ(wait_for(5).back(), "key 98 m0 'b'");
  signal_loop(SIGCONT);  // discards the pending stop; seen once the loop is woken
  // Not looked at before the wake: two keys after it come through, and nothing else.
  type_and_wait('c');
  const Ev keys_after = type_and_wait('d');
  ASSERT_GE(keys_after.size(), 3u);
  EXPECT_EQ(Ev(keys_after.begin() + 3, keys_after.end()),
            (Ev{"signal 20", "key 98 m0 'b'", "key 99 m0 'c'", "key 100 m0 'd'"}))
      << "not looked at before the wake";
  signals_.wake();
  EXPECT_EQ(wait_for(8).back(), "resume");

  // Each burst comes while the loop waits for its wake after a stop, as it does while the main
  // loop deals with one; woken, it hands on one event, that of the burst's last signal.
  const auto pairs = [this](int n) {
    for (int i = 0; i < n; ++i) {
      signal_loop(SIGTSTP);
      signal_loop(SIGCONT);
    }
  };
  size_t n = 8;
  for (int burst = 0; burst < 10; ++burst) {
    SCOPED_TRACE(burst);
    signal_loop(SIGTSTP);
    EXPECT_EQ(wait_for(++n).back(), "signal 20");
    pairs(200);
    signals_.wake();
    EXPECT_EQ(wait_for(++n).back(), "resume");
    signal_loop(SIGTSTP);
    EXPECT_EQ(wait_for(++n).back(), "signal 20");
    pairs(200);
    signal_loop(SIGTSTP);
    signals_.wake();
    EXPECT_EQ(wait_for(++n).back(), "signal 20");
    signal_loop(SIGCONT);
    signals_.wake();
    EXPECT_EQ(wait_for(++n).back(), "resume");
  }
  // One event a burst: two keys after the last come through, and nothing else.
  type_and_wait('e');
  const Ev after = type_and_wait('f');
  ASSERT_GE(after.size(), n);
  EXPECT_EQ(Ev(after.begin() + static_cast<ptrdiff_t>(n), after.end()),
            (Ev{"key 101 m0 'e'", "key 102 m0 'f'"}))
      << "one event a burst";
  stop_.store(true);
  signals_.wake();
  thread_.join();
  EXPECT_TRUE(result_);
}

// A key is alone when its read brought nothing else: several keys in one read, pasted text or a
// paste's marker beside it, or the read after one that filled the buffer make a burst. Each key
// carries how long the input had been seen empty before its read.
TEST_F(InputLoop, KeysReadTogetherAreMarkedAsABurst) {
  start(-1);
  // The events of a write have all come once the quiet after the read of its last key has been
  // handed on, which the loop does after every event of that read.
  const auto settled = [this](size_t n) {
    wait_for(n);
    vmr::testing::eventually([this] {
      std::lock_guard lock(mutex_);
      return !quiets_.empty() && !keys_.empty() && quiets_.back().read_id == keys_.back().read_id;
    });
    return wait_for(0).size();
  };
  const std::string many(4097, 'x');
  struct Step {
    std::string bytes;
    size_t events;  // what the write adds
    int pause_ms;   // before the write
  };
  const Step steps[] = {
      {"\r", 1, 0},
      {"1\r\r", 3, 0},
      {"y", 1, 500},                      // 3: alone, after a pause
      {"\x1b[200~x\x1b[201~\r", 2, 300},  // 5: a paste's marker before it
      {"\x1b[201~\r", 1, 300},            // 6: a stray marker in its read
      {many, many.size(), 300},           // 4,096 keys in one read, then the last alone
      {"n", 1, 0},
  };
  size_t total = 0;
  for (const Step& step : steps) {
    std::this_thread::sleep_for(std::chrono::milliseconds(step.pause_ms));
    ASSERT_EQ(::write(input_[1], step.bytes.data(), step.bytes.size()),
              static_cast<ssize_t>(step.bytes.size()));
    total += step.events;
    ASSERT_EQ(settled(total), total);
  }
  stop_.store(true);
  thread_.join();
  std::lock_guard lock(mutex_);
  EXPECT_EQ(events_[0], "key 13 m0 ''");
  EXPECT_FALSE(keys_[0].in_burst);
  for (size_t i = 1; i <= 3; ++i) EXPECT_TRUE(keys_[i].in_burst) << i;
  EXPECT_FALSE(keys_[4].in_burst) << "y alone";
  EXPECT_GE(keys_[4].quiet_ms, kConfirmQuietMs) << "after 500 ms";
  EXPECT_LE(keys_[4].quiet_ms, keys_[4].read_ms - keys_[3].read_ms);
  EXPECT_EQ(events_[6], "key 13 m0 ''");
  EXPECT_TRUE(keys_[6].in_burst) << "typed after a paste's marker in its read";
  EXPECT_EQ(events_[7], "key 13 m0 ''");
  EXPECT_TRUE(keys_[7].in_burst) << "beside a stray marker";
  EXPECT_TRUE(keys_[8 + 4096].in_burst) << "the key after a full read";
  EXPECT_FALSE(keys_.back().in_burst) << "n alone";
  // No more quiet than the time between the reads: what the loop spent on the others is none.
  EXPECT_LE(keys_.back().quiet_ms, keys_.back().read_ms - keys_[8 + 4096].read_ms);
}

// A key the escape timeout settles keeps the marks of the read that brought it: alone only when
// that read held nothing else; after a key or a paste's end marker in the same read it is part of
// a burst.
TEST_F(InputLoop, AnEscapeTheTimeoutSettlesKeepsTheMarksOfItsRead) {
  start(-1);
  struct Step {
    std::string bytes;
    std::vector<bool> in_burst;  // of the keys the write gives
  };
  const Step steps[] = {
      {"y\x1b", {true, true}},
      {"\x1b[200~x\x1b[201~\x1b", {true}},
      {"\x1b", {false}},
  };
  size_t total = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(::testing::PrintToString(step.bytes));
    ASSERT_EQ(::write(input_[1], step.bytes.data(), step.bytes.size()),
              static_cast<ssize_t>(step.bytes.size()));
    const size_t before = total;
    total += step.in_burst.size() + (step.bytes.find("200~") != std::string::npos ? 1 : 0);
    ASSERT_EQ(wait_for(total).size(), total);
    std::lock_guard lock(mutex_);
    EXPECT_EQ(events_.back(), "key 27 m0 ''");
    for (size_t i = 0; i < step.in_burst.size(); ++i) {
      const KeyPress& key = keys_[total - step.in_burst.size() + i];
      EXPECT_EQ(key.in_burst, step.in_burst[i]) << i;
      EXPECT_EQ(key.read_id, keys_[total - 1].read_id) << "one read";
    }
    if (before > 0) {
      EXPECT_GT(keys_[total - 1].read_id, keys_[before - 1].read_id);
    }
  }
}

// Once the input has been seen empty for kConfirmAfterMs after a read, a Quiet event names that
// read, once; the keys of the reads carry their numbers.
TEST_F(InputLoop, TheQuietAfterAReadIsHandedOnOnce) {
  start(-1);
  ASSERT_EQ(::write(input_[1], "y", 1), 1);
  ASSERT_EQ(wait_for(1).size(), 1u);
  ASSERT_TRUE(vmr::testing::eventually([this] {
    std::lock_guard lock(mutex_);
    return !quiets_.empty();
  }));
  ASSERT_EQ(::write(input_[1], "n", 1), 1);
  ASSERT_EQ(wait_for(2).size(), 2u);
  ASSERT_TRUE(vmr::testing::eventually([this] {
    std::lock_guard lock(mutex_);
    return quiets_.size() >= 2;
  }));
  stop_.store(true);
  thread_.join();
  std::lock_guard lock(mutex_);
  ASSERT_EQ(quiets_.size(), 2u) << "one a read";
  EXPECT_EQ(quiets_[0].read_id, keys_[0].read_id);
  EXPECT_EQ(quiets_[1].read_id, keys_[1].read_id);
  EXPECT_NE(keys_[0].read_id, keys_[1].read_id);
  for (const InputQuiet& q : quiets_) EXPECT_GE(q.quiet_ms, kConfirmAfterMs);
}

}  // namespace
}  // namespace vmr::tui
