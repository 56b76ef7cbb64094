// `sim` and `disasm` in process, and the trace table; `sim` on live pools reads them from the local
// node.
#include "trading/strategy/local_commands.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.hpp"
#include "support/account_fixtures.hpp"
#include "support/captured_stderr.hpp"
#include "support/command_context.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"
#include "support/text_forms.hpp"
#include "trading/strategy/opcodes.hpp"
#include "trading/strategy/presets.hpp"

namespace vmr {
namespace {

using testing::b58;
using testing::fixture_key;

// What one handler call returned and what it wrote to standard error.
struct LocalOutcome {
  CommandResult result;
  std::string err;
};

using Handler = CommandResult (*)(const Context&, Args);

// Calls a handler as the command line would. The views borrow from `words`, which outlives the
// call, and the capture starts before the handler so that none of its output is missed. Tests that
// need the local node pass their own context.
LocalOutcome run(Handler handler, const std::vector<std::string>& words,
                 const Context& ctx = testing::command_context()) {
  const std::vector<std::string_view> views(words.begin(), words.end());
  testing::CapturedStderr err;
  CommandResult result = handler(ctx, views);
  return {result, err.text};
}

bool has(const std::string& text, std::string_view piece) {
  return text.find(piece) != std::string::npos;
}

// Written out literally instead of being built from the same format strings, so a changed column
// width fails the tests. Its size, 143 bytes, also enters the buffer arithmetic below.
constexpr std::string_view kHeader =
    "op#  opcode                    acc             acc2  regs (non-zero)\n"
    "---  ------------ ---------------- ----------------  --------------------\n";

// The three entries cover the forms of a row's tail: a split marker alone, registers followed by a
// marker, and registers alone. No entries still give the header and the rule.
TEST(StrategyTraceTable, HeaderRowsAndSplitMarker) {
  EXPECT_EQ(strategy_trace_table({}), kHeader);
  TraceEntry bare{
      .acc = 100, .acc2 = 0, .regs = {}, .op_number = 5, .opcode = kOpSwap, .split_depth = 2};
  // r0 and the other zero registers must not appear, and one blank separates each remaining item.
  TraceEntry full{.acc = 7,
                  .acc2 = 8,
                  .regs = {0, 5, 0, 0, 0, 0, 0, 9},
                  .op_number = 12,
                  .opcode = kOpJumpGt,
                  .split_depth = 1};
  TraceEntry plain{
      .acc = 1, .acc2 = 2, .regs = {3}, .op_number = 255, .opcode = 0x00, .split_depth = 0};
  const TraceEntry entries[] = {bare, full, plain};
  EXPECT_EQ(strategy_trace_table(entries),
            std::string(kHeader) +
                "  5  SWAP                      100                0  [split:2]\n"
                " 12  JUMP_GT                     7                8  r1=5 r7=9 [split:1]\n"
                "255  ???                         1                2  r0=3\n");
}

// The table stays within its 8,192 bytes: rows that no longer fit are dropped whole.
TEST(StrategyTraceTable, CutAtTheBufferSize) {
  // Values of 20 digits overflow the 16-wide columns, which widen instead of cutting the number.
  // With eight registers a row takes 263 bytes, so (8192 - 143) / 263 gives 30 whole rows and a
  // table of 8,033 bytes.
  TraceEntry wide{.acc = UINT64_MAX,
                  .acc2 = UINT64_MAX,
                  .regs = {},
                  .op_number = 1,
                  .opcode = kOpSwap,
                  .split_depth = 3};
  wide.regs.fill(UINT64_MAX);
  const std::vector<TraceEntry> one(1, wide);
  // The row length is measured from a one-row table, so the test does not depend on the number of
  // registers.
  const size_t row = strategy_trace_table(one).size() - kHeader.size();
  const std::vector<TraceEntry> all(kVmTraceCapacity, wide);
  // Without this the full trace might fit, and the test would pass without any row being dropped.
  ASSERT_GT(kHeader.size() + all.size() * row, kTraceTableBufferSize);
  const std::string table = strategy_trace_table(all);
  const size_t rows = (kTraceTableBufferSize - kHeader.size()) / row;
  EXPECT_EQ(table.size(), kHeader.size() + rows * row);
  EXPECT_TRUE(table.ends_with(" [split:3]\n")) << table.substr(table.size() - 40);
}

// Accepted words are checked by the start of their output, since the listing follows; refused
// words must produce exactly the expected message and nothing more.
TEST(StrategyDisasm, PresetsAndHexBytecode) {
  // 512 digits decode to 256 bytes, the longest code accepted; the case with `00` appended is one
  // byte over.
  const std::string x512 = std::string(510, '0') + "ff";
  struct Case {
    std::vector<std::string> words;
    bool ok;
    std::string start;  // standard error begins with it
  };
  // Odd, empty and overlong words get the general message, while a bad digit in a word of
  // acceptable length is reported with its position. Digits may be in either case, and a sign as
  // in `00+1` is refused, not read as part of a number.
  const Case cases[] = {
      {{}, false, "Usage: vmr strategy disasm <preset|hex>\n"},
      {{"2hop", "ignored"},
       true,
       "Preset: 2hop — 2-pool swap chain (A->B->C)\n\n"
       "Strategy: total_in=0 min_out=0 n_ops=2 mode=quote\n"},
      {{"0100"}, true, "Bytecode: 2 bytes\n\nStrategy: total_in=0 min_out=0 n_ops=0 mode=quote\n"},
      {{"FFff"}, true, "Bytecode: 2 bytes\n\n"},
      {{x512}, true, "Bytecode: 256 bytes\n\n"},
      {{"010"}, false, "Error: '010' is not a known preset or valid hex string.\n"},
      {{"0"}, false, "Error: '0' is not a known preset or valid hex string.\n"},
      {{""}, false, "Error: '' is not a known preset or valid hex string.\n"},
      {{x512 + "00"},
       false,
       "Error: '" + x512 + "00' is not a known preset or valid hex string.\n"},
      {{"01zz"}, false, "Error: invalid hex at position 2\n"},
      {{"g1"}, false, "Error: invalid hex at position 0\n"},
      {{"00+1"}, false, "Error: invalid hex at position 2\n"},
  };
  for (const Case& c : cases) {
    // Cut to 12 characters so that the 512-digit words do not flood a failure message.
    SCOPED_TRACE(c.words.empty() ? "(none)" : c.words[0].substr(0, 12));
    const LocalOutcome r = run(strategy_disasm, c.words);
    if (c.ok) {
      EXPECT_TRUE(r.result.has_value());
      EXPECT_TRUE(r.err.starts_with(c.start)) << r.err;
    } else {
      EXPECT_EQ(r.result, fail(Error::InvalidArgument));
      EXPECT_EQ(r.err, c.start);
    }
  }
  // The bytes decoded are the program listed.
  const LocalOutcome swap = run(strategy_disasm, {"01000103"});
  // The instruction is listed although the op count is 0, so the listing follows the code bytes.
  EXPECT_TRUE(has(swap.err, "n_ops=0 mode=quote\n  op 1: SWAP pool dir=1 slot=3\n")) << swap.err;
}

// No `--pool` is given in either run, so the synthetic pools are used and no node is needed.
TEST(StrategySim, SyntheticPoolsAndTrace) {
  const LocalOutcome plain = run(strategy_sim, {"--preset", "roundtrip", "--amount", "5000"});
  ASSERT_TRUE(plain.result.has_value()) << plain.err;
  EXPECT_TRUE(
      plain.err.starts_with("Strategy: roundtrip — A->B->A round-trip (fee check)\n"
                            "Input: 5000, Min output: 0\n\n"
                            "Strategy: total_in=5000 min_out=0 n_ops=4 mode=quote\n"))
      << plain.err;
  // The result directly after the notice shows that the synthetic pools suffice for this preset.
  EXPECT_TRUE(has(plain.err,
                  "\nNo --pool flags. Using synthetic pool state (1T:1T, amp=100, 30bps) at all "
                  "slots.\n\nResult: OK\n"))
      << plain.err;
  EXPECT_FALSE(has(plain.err, "Execution trace"));

  const LocalOutcome traced = run(strategy_sim, {"--preset", "split-50-50", "-t"});
  ASSERT_TRUE(traced.result.has_value()) << traced.err;
  const size_t at = traced.err.find("\nExecution trace:\n");
  ASSERT_NE(at, std::string::npos) << traced.err;
  // 18 is the length of the title line together with the newline before it, so the table begins
  // right there.
  const std::string table = traced.err.substr(at + 18);
  EXPECT_TRUE(table.starts_with(kHeader)) << table;
  EXPECT_TRUE(has(table, "  1  SPLIT     ")) << table;
  EXPECT_TRUE(has(table, "[split:1]\n")) << table;
  EXPECT_TRUE(table.ends_with("\n")) << table;
}

// Each refusal must come before any simulation output, so whole messages are compared where the
// text is short.
TEST(StrategySim, Refusals) {
  const LocalOutcome none = run(strategy_sim, {"--amount", "5"});
  EXPECT_EQ(none.result, fail(Error::InvalidArgument));
  EXPECT_EQ(none.err, "Error: --preset <name> required. Use 'vmr strategy list' to see presets.\n");

  std::string list;
  {
    // The expected list is captured from the printing function itself, so a new preset does not
    // break this test. The block ends this capture before `run` starts its own.
    testing::CapturedStderr err;
    print_preset_list();
    list = err.text;
  }
  const LocalOutcome unknown = run(strategy_sim, {"--preset", "3hop"});
  EXPECT_EQ(unknown.result, fail(Error::InvalidArgument));
  EXPECT_EQ(unknown.err, "Unknown preset: 3hop\n\nAvailable presets:\n" + list);

  // An amount that is no number fails while the options are parsed, and `sim` adds no message.
  const LocalOutcome bad = run(strategy_sim, {"--preset", "2hop", "--amount", "x"});
  EXPECT_EQ(bad.result, fail(Error::InvalidArgument));
  EXPECT_EQ(bad.err, "");

  const LocalOutcome help = run(strategy_sim, {"--help"});
  EXPECT_TRUE(help.result.has_value());
  EXPECT_TRUE(help.err.starts_with("USAGE:\n")) << help.err;
}

// A two-pool preset with one `--pool` still runs: slot 3 stays empty, and that is the result shown.
TEST(StrategySim, LivePoolsFromTheNode) {
  // The account is put on the node before the command runs, since `sim` fetches it during the
  // call.
  testing::LocalNode& node = testing::LocalNode::instance();
  const Pubkey pool = fixture_key(0x61);
  node.admin("accounts", testing::node_accounts_json({testing::node_account_json(
                             pool, default_program_id(), testing::pool_account().bytes())}));
  const LocalOutcome r =
      run(strategy_sim, {"--preset", "2hop", "--pool", b58(pool), "--amount", "1000"},
          testing::command_context(node.url()));
  // The one pool asked for was loaded, 1 of 1, so the command succeeds although the simulation
  // itself fails at op 2.
  ASSERT_TRUE(r.result.has_value()) << r.err;
  // Matched as one piece to fix the order as well: the fetch notice, the loaded slot, a blank line
  // and then the result.
  EXPECT_TRUE(has(r.err, "\nFetching 1 pool(s) from RPC...\n  slot 0: " + b58(pool) +
                             " (bal0=1000000000 bal1=2000000000 amp=100 fee=4bps)\n\n"
                             "Result: FAILED\n  no_pool_at_slot at op 2: SWAP"))
      << r.err;

  // A second pool that is no address is said, the simulation still shown, and the run fails.
  const LocalOutcome named_wrong = run(
      strategy_sim, {"--preset", "2hop", "--pool", b58(pool), "--pool", "0OIl", "--amount", "1000"},
      testing::command_context(node.url()));
  // Only 1 of 2 pools loads, so the error of the second becomes the command's result, returned
  // after the simulation has been printed.
  EXPECT_EQ(named_wrong.result, fail(Error::InvalidAddress)) << named_wrong.err;
  // None of the four characters `0OIl` belongs to the base58 alphabet. The message gives the
  // word's length in place of its text.
  EXPECT_TRUE(has(named_wrong.err, "  Invalid address: <not an address: 4 characters>\n")) << named_wrong.err;
  EXPECT_TRUE(has(named_wrong.err, "\nResult: ")) << named_wrong.err;
}

}  // namespace
}  // namespace vmr
