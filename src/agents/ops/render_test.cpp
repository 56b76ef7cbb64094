// Frames of the operations view for fixed snapshots at a fixed now.
#include "agents/ops/render.hpp"

#include <gtest/gtest.h>

#include "agents/ops/ops_command.hpp"
#include "support/captured_stderr.hpp"

namespace vmr::ops {
namespace {

// The frames below take this as now, so the expected clock times and ages stay fixed whatever the
// host's clock says.
constexpr int64_t kOpsNow = 1'700'000'000'000;  // 22:13:20 UTC
// 44 bytes, so past the 12 that ops_shorten_address leaves alone; the frame shows it as
// `7xKXtg..gAsU`.
const std::string kOpsWallet = "7xKXtg2CW87d97TXJSDpbD5jBkheTqA83TZRuJosgAsU";
const std::string kMint = "Mint1234567890abcdefXYZ";

// The returned text already ends in a line feed, because ops_write_rule appends one. The expected
// frames therefore put no "\n" after a rule.
std::string rule(std::string_view glyph, size_t n) {
  std::string out;
  ops_write_rule(out, glyph, n);
  return out;
}

class OpsRenderTest : public ::testing::Test {
 protected:
  // The service's address; every other setting its default.
  const Settings settings_ = Settings().set(Setting::ServiceUrl, "https://svc.example:8443");
};

// One agent whose fields each leave a trace in the whole-frame test. The 0.5 SOL position against
// a budget of 2 fills 0.25 of the bar, which is 2.5 cells and rounds to 3. Three wins in four
// trades give `3/4 75%`, and the 13-byte strategy is cut to `momentum-f`.
OpsAgent paused_agent() {
  OpsAgent a;
  a.wallet = kOpsWallet;
  a.name = "alpha";
  a.strategy = "momentum-fast";
  a.pnl = 0.1234;
  // 307 seconds is 5 minutes and 7 seconds. It is also beyond the age at which a running agent is
  // marked STALE, but this agent is paused and its line carries no mark.
  a.last_tick_at = kOpsNow - 307'000;
  a.budget = 2;
  a.target = 20;
  // The stored minus sign is not doubled: the frame prints `stop -10%`.
  a.stop = -10;
  a.trail = 5;
  a.max_positions = 3;
  a.trades = 4;
  a.wins = 3;
  a.status = OpsAgentStatus::Paused;
  a.positions.push_back({kMint, 0.5, kOpsNow - 11'100'000, 5});
  // The older action goes in first while the expected feed lists the newer one on top, so a feed
  // left in input order would fail the whole-frame comparison.
  a.actions.push_back(
      {kOpsNow - 60'000, kMint, "entry at 0.001", std::nullopt, OpsActionKind::Open});
  a.actions.push_back({kOpsNow - 1'000, std::nullopt, "take profit", -0.05, OpsActionKind::Exit});
  return a;
}

// Each combination of the two flags gets its own explanation of an empty fleet, except that a
// missing key and a demanded authentication share one text. Only {true, true} may be worded as a
// real zero.
TEST_F(OpsRenderTest, ExplanationsInsteadOfAgents) {
  const std::string head =
      rule("═", 80) + " vmr ops · Velmor trading agents · 0 agent(s)\n" + rule("═", 80);
  struct Case {
    std::string name;
    OpsSnapshot snapshot;
    std::string message;
  };
  // The two booleans of each snapshot are `reached`, then `key_accepted`. The unreachable text
  // names the host without scheme or port, while the zero text prints the whole service address.
  const std::vector<Case> cases = {
      {"no key",
       {{}, false, false},
       "no API key on this host -- the fleet is UNKNOWN, not empty.\n"
       "  fix: vmr agent login velmor_sk_...   (or: export VELMOR_KEY=...)"},
      {"auth demanded",
       {{}, true, false},
       "no API key on this host -- the fleet is UNKNOWN, not empty.\n"
       "  fix: vmr agent login velmor_sk_...   (or: export VELMOR_KEY=...)"},
      {"unreachable",
       {{}, false, true},
       "could not reach svc.example/agents -- the fleet is UNKNOWN, not empty.\n"
       "  fix: check connectivity, then re-run. Do NOT read this as zero agents."},
      {"zero",
       {{}, true, true},
       "0 agents registered to this key. This is a real, healthy zero.\n"
       "  spawn one: POST https://svc.example:8443/agents  (max 20 per owner)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ops_render(settings_, c.snapshot, kOpsNow, 100),
              rule("═", 100) + " vmr ops · Velmor trading agents · 0 agent(s)\n" + rule("═", 100) +
                  "\n  " + c.message + "\n\n" + rule("═", 100));
  }
  // A width of 60 is raised to 80. Comparing only the head is enough here, since the loop has
  // already checked the messages in full.
  EXPECT_EQ(ops_render(settings_, {{}, false, false}, kOpsNow, 60).substr(0, head.size()), head);
}

TEST_F(OpsRenderTest, OnePausedAgentWholeFrame) {
  OpsSnapshot s{{paused_agent()}, true, true};
  const std::string expected =
      rule("═", 80) +
      " vmr ops · Velmor trading agents · 1 agent(s) · 0 running · net +0.1234 SOL · 3/4 win\n" +
      rule("═", 80) +
      "\n ‖ alpha          7xKXtg..gAsU  momentum-f paper [███░░░░░░░] +0.1234 SOL  3/4 75%\n"
      "     goal    budget 2.000 SOL · target +20% · stop -10% · trail 5% · max 3 pos\n"
      "     memory  4 trades · 2 action(s) · last tick 5m07s ago\n"
      "     hold    Mint12..fXYZ  0.5000 SOL  +5.0%  [█████░░░░░]  3h05m\n"
      "\n" +
      rule("─", 80) + " LIVE FEED  (newest first, UTC)\n" + rule("─", 80) +
      " 22:13:19  alpha        ▼ exit " + std::string(14, ' ') +  // no mint
      "take profit  -0.0500\n"
      " 22:12:20  alpha        ▲ open Mint12..fXYZ  entry at 0.001\n" +
      rule("═", 80);
  // The comparison covers the whole frame, so a change to a column width, a separator or a blank
  // line in the layout has to be repeated in the expected text.
  EXPECT_EQ(ops_render(settings_, s, kOpsNow, 80), expected);
}

// The first line of an agent's block (the one after the fleet rules).
std::string agent_line(const OpsSnapshot& s, uint16_t width = 100) {
  const std::string frame = ops_render(Settings(), s, kOpsNow, width);
  // The search starts inside the title line. The rule after it begins with a glyph, not a space,
  // so the first "\n " found is the start of the agent's line. The return value leaves out the
  // line feeds at both ends.
  const size_t at = frame.find("\n ", frame.find(" agent(s)"));
  return frame.substr(at + 1, frame.find('\n', at + 1) - at - 1);
}

TEST_F(OpsRenderTest, StaleNetAndFleetLine) {
  struct Case {
    std::string name;
    OpsAgentStatus status;
    int64_t last_tick;
    bool stale;
  };
  // The limit for a running agent lies between 299 and 301 seconds without a tick. A tick time of
  // 0 means never, which is stale for a running agent but not for a paused one.
  const std::vector<Case> cases = {
      {"running never ticked", OpsAgentStatus::Running, 0, true},
      {"running 299 s", OpsAgentStatus::Running, kOpsNow - 299'000, false},
      {"running 301 s", OpsAgentStatus::Running, kOpsNow - 301'000, true},
      {"paused never ticked", OpsAgentStatus::Paused, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpsAgent a;
    a.status = c.status;
    a.last_tick_at = c.last_tick;
    const std::string line = agent_line({{a}, true, true});
    EXPECT_EQ(line.ends_with("  STALE"), c.stale) << line;
    const std::string frame = ops_render(settings_, {{a}, true, true}, kOpsNow, 100);
    if (c.last_tick == 0) {
      EXPECT_NE(frame.find("last tick never\n"), std::string::npos);
    }
  }
  OpsAgent zero;
  zero.status = OpsAgentStatus::Running;
  zero.last_tick_at = kOpsNow;
  // The 24 spaces are ten after the name, twelve for the empty wallet and two before the strategy.
  // With no trades there is no win count or percentage at the end of the line.
  EXPECT_EQ(agent_line({{zero}, true, true}), " ● agent" + std::string(24, ' ') + "?" +
                                                  std::string(10, ' ') +
                                                  "paper [░░░░░░░░░░] +0.0000 SOL");
  // The title line adds up both agents: -0.25 twice is -0.5000, and 0 plus 3 trades without a win
  // is 0/3. One agent in mode "live" is enough for the LIVE MONEY mark.
  OpsAgent a = zero, b = zero;
  a.pnl = -0.25;
  b.pnl = -0.25;
  b.mode = "live";
  b.trades = 3;
  const std::string frame = ops_render(settings_, {{a, b}, true, true}, kOpsNow, 100);
  EXPECT_NE(frame.find(" vmr ops · Velmor trading agents · 2 agent(s) · 2 running · net -0.5000 "
                       "SOL · 0/3 win  ** LIVE MONEY **\n"),
            std::string::npos);
  // Negative zero prints as zero.
  OpsAgent minus_zero = zero;
  // Formatted as it stands, a negative zero would keep its sign and print as -0.0000.
  minus_zero.pnl = -0.0;
  EXPECT_NE(
      ops_render(settings_, {{minus_zero}, true, true}, kOpsNow, 100).find("net +0.0000 SOL\n"),
      std::string::npos);
}

// Fourteen actions go in: a0 to a12, one second apart going back from now, and one without a time.
// Twelve are shown, a0 to a11, so the last line counts two as not shown: a12 and the one at time
// 0, which ranks as the oldest.
TEST_F(OpsRenderTest, FeedKeepsTwelveNewest) {
  OpsAgent a;
  a.status = OpsAgentStatus::Stopped;
  for (int i = 0; i < 13; ++i) {
    a.actions.push_back({kOpsNow - 1000 * i, std::nullopt, "a" + std::to_string(i), std::nullopt,
                         OpsActionKind::Skip});
  }
  a.actions.push_back({0, std::nullopt, "never", std::nullopt, OpsActionKind::Info});
  const std::string frame = ops_render(settings_, {{a}, true, true}, kOpsNow, 100);
  const std::string no_mint(14, ' ');
  EXPECT_NE(frame.find(" 22:13:20  agent        · skip " + no_mint + "a0\n"), std::string::npos);
  // a11 lies 11 seconds before 22:13:20, hence 22:13:09. It is the last action that still fits.
  EXPECT_NE(frame.find(" 22:13:09  agent        · skip " + no_mint + "a11\n"), std::string::npos);
  EXPECT_EQ(frame.find("a12\n"), std::string::npos);
  EXPECT_NE(frame.find("\n … 2 older action(s) not shown\n"), std::string::npos);
  OpsAgent b;
  // A time of 0 shows as dashes, not as midnight of 1970. A result of 0.0 is a known value and
  // prints as +0.0000, whereas the nullopt results above print nothing.
  b.actions.push_back({0, std::nullopt, "boot", 0.0, OpsActionKind::Info});
  EXPECT_NE(ops_render(settings_, {{b}, true, true}, kOpsNow, 100)
                .find("\n   --:--    agent        i info " + no_mint + "boot  +0.0000\n"),
            std::string::npos);
}

TEST_F(OpsRenderTest, WidthsBudgetAndOutsideText) {
  // Each pair is the requested width and the number of glyphs expected in the first rule; only 60
  // is below the minimum and gets raised.
  for (auto [width, glyphs] : {std::pair{60, 80}, {80, 80}, {100, 100}, {120, 120}}) {
    SCOPED_TRACE(width);
    const std::string frame =
        ops_render(settings_, {{}, true, true}, kOpsNow, static_cast<uint16_t>(width));
    EXPECT_EQ(frame.substr(0, frame.find('\n') + 1), rule("═", static_cast<size_t>(glyphs)));
  }
  // A budget of 0 with open positions: ten empty cells.
  OpsAgent a;
  // Dividing the cost of 1 by a budget of 0 gives infinity, which clamping would turn into a full
  // bar. The expected bar is empty.
  a.positions.push_back({"M", 1.0, kOpsNow, 0});
  EXPECT_NE(agent_line({{a}, true, true}).find("[░░░░░░░░░░]"), std::string::npos);
  // Control bytes and line breaks from the service never reach the terminal.
  OpsAgent evil;
  // Only the control bytes are replaced, each by one question mark. The printable rest of the
  // escape sequence, `[2J`, stays and is harmless without its escape byte.
  evil.name = "x\x1b[2Jy\n";
  // The line break in the detail would otherwise start a line that looks like another agent's. The
  // mint is 7 bytes long, so it is not shortened and is padded with 7 spaces to its 14 columns.
  evil.actions.push_back(
      {kOpsNow, "\x1b]0;t\x07\n", "d\x1b[31m\n ● root", std::nullopt, OpsActionKind::Add});
  const std::string frame = ops_render(settings_, {{evil}, true, true}, kOpsNow, 100);
  EXPECT_EQ(frame.find('\x1b'), std::string::npos);
  EXPECT_EQ(frame.find('\x07'), std::string::npos);
  EXPECT_NE(frame.find(" ✗ x?[2Jy?       "), std::string::npos) << frame;
  EXPECT_NE(frame.find("?]0;t??       d?[31m? ● root\n"), std::string::npos) << frame;
}

TEST(OpsText, BarsAgesAndPadding) {
  struct Bar {
    double x;
    std::string_view bar;
  };
  // The values lie at the clamps and around the rounding step. 0.05 is half a cell and gives one,
  // 0.04 gives none, and 0.25 is 2.5 cells and gives three, where rounding half to even would give
  // two.
  for (const Bar& b :
       {Bar{-1, "[░░░░░░░░░░]"}, Bar{0.05, "[█░░░░░░░░░]"}, Bar{0.04, "[░░░░░░░░░░]"},
        Bar{0.25, "[███░░░░░░░]"}, Bar{2, "[██████████]"}}) {
    std::string out;
    write_fraction_bar(out, b.x);
    EXPECT_EQ(out, b.bar) << b.x;
  }
  struct Age {
    int64_t ms;
    std::string_view text;
  };
  // Ages are cut, not rounded: 42,999 ms is still 42s. 11,100,000 ms is 185 minutes, so 3h05m, and
  // from two days on the smaller units are dropped.
  for (const Age& a : {Age{-1, "just now"}, Age{42'999, "42s"}, Age{307'000, "5m07s"},
                       Age{11'100'000, "3h05m"}, Age{2 * 86'400'000 + 5, "2d"}}) {
    std::string out;
    format_age_ms(out, a.ms);
    EXPECT_EQ(out, a.text) << a.ms;
  }
  // Twelve bytes is the longest text kept whole. A thirteenth byte brings the short form, which is
  // itself twelve bytes long.
  EXPECT_EQ(ops_shorten_address("123456789012"), "123456789012");
  EXPECT_EQ(ops_shorten_address("1234567890123"), "123456..0123");
  std::string padded;
  // The two characters take 2 and 3 bytes but one column each, so two spaces are added to reach 4.
  // Counting bytes would add none.
  ops_write_padded(padded, "é—", 4);
  EXPECT_EQ(padded, "é—  ");
  padded.clear();
  ops_write_padded(padded, "toolong", 3);
  EXPECT_EQ(padded, "toolong");
}

TEST(OpsArgs, Table) {
  struct Case {
    std::vector<std::string_view> words;
    bool watch;
    uint64_t interval;
    uint16_t width;
    bool registry, help;
  };
  // Seconds are clamped to 5..60, but the width is kept as given, since 60 is raised only when a
  // frame is drawn. `fast` does not begin with a digit, so it is not taken as seconds and the
  // options after it are still read. Unknown options are passed over.
  const std::vector<Case> cases = {
      {{}, false, 5, 100, false, false},
      {{"--watch", "2"}, true, 5, 100, false, false},
      {{"-w", "600"}, true, 60, 100, false, false},
      {{"--watch", "17"}, true, 17, 100, false, false},
      {{"--watch", "17", "--watch"}, true, 17, 100, false, false},
      {{"--watch", "fast", "--width", "120"}, true, 5, 120, false, false},
      {{"--width", "60"}, false, 5, 60, false, false},
      {{"--width"}, false, 5, 100, false, false},
      {{"--registry", "--bogus", "-h"}, false, 5, 100, true, true},
      // Nothing after a help request is read.
      {{"--help", "--width", "wide"}, false, 5, 100, false, true},
  };
  for (const Case& c : cases) {
    auto a = parse_ops_args(c.words);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->watch, c.watch);
    EXPECT_EQ(a->interval_s, c.interval);
    EXPECT_EQ(a->width, c.width);
    EXPECT_EQ(a->registry, c.registry);
    EXPECT_EQ(a->help, c.help);
  }
}

// Seconds or a width that are not numbers of their size are refused where they stand, not
// replaced by the default.
TEST(OpsArgs, BadNumbersAreRefused) {
  struct Case {
    std::vector<std::string_view> words;
    std::string err;
  };
  // `9x` begins with a digit, so it is taken as seconds and then refused. The twenty nines exceed
  // 64 bits and 70000 exceeds 16. A bad width ends the scan before the seconds are checked, so one
  // error is printed, and --width takes `--help` as its value instead of asking for help.
  const std::vector<Case> cases = {
      {{"--watch", "9x"}, "Error: Invalid value for --watch: '9x'\n"},
      {{"-w", "99999999999999999999"},
       "Error: Invalid value for --watch: '99999999999999999999'\n"},
      {{"--width", "wide"}, "Error: Invalid value for --width: 'wide'\n"},
      {{"--width", "70000"}, "Error: Invalid value for --width: '70000'\n"},
      {{"--width", "-1", "--watch", "5x"}, "Error: Invalid value for --width: '-1'\n"},
      {{"--width", "--help"}, "Error: Invalid value for --width: '--help'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    // Created anew for each case and before the call, so that it holds only the message of this
    // one parse.
    testing::CapturedStderr err;
    auto a = parse_ops_args(c.words);
    ASSERT_FALSE(a.has_value());
    EXPECT_EQ(a.error(), Error::InvalidArgument);
    EXPECT_EQ(err.text, c.err);
  }
}

}  // namespace
}  // namespace vmr::ops
