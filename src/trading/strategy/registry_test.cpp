// The registered-strategy account, its address and register instruction, and `browse` in process
// over accounts preloaded into the local node.
#include "trading/strategy/registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/hex.hpp"
#include "core/rpc_reads.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "support/account_fixtures.hpp"
#include "support/handler_run.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"
#include "support/text_forms.hpp"
#include "trading/strategy/presets.hpp"

namespace vmr {
namespace {

using testing::AccountBuilder;
using testing::b58;
using testing::contains_text;
using testing::fixture_key;
using testing::HandlerRun;
using testing::run_handler;

// The fields of a registered strategy, laid out by offset.
struct StrategyFields {
  // Accounts that set no creator share this key, which the expected rows and detail texts below
  // rely on.
  Pubkey creator = fixture_key(0x71);
  uint16_t code_len = 0;
  uint32_t forks = 0;
  uint16_t version = 1;
  uint64_t executions = 0, successes = 0, volume_in = 0, volume_out = 0;
  int64_t pnl = 0;
  uint64_t best = 0, worst = 0;
  int64_t last = 0;
  // Kept apart from code_len, so a test can claim a length that differs from the bytes really
  // placed.
  std::vector<uint8_t> code = {};
};

// Builds the raw account bytes with literal offsets instead of the header's constants, so a
// changed constant or offset in the parser shows up as a mismatch. The unread places at 344 and
// 376 get 0xEEEE, which would appear in a field if the parser read there by mistake.
AccountBuilder strategy_account(const StrategyFields& f, size_t size = 380) {
  AccountBuilder b(size);
  b.magic("STRAGETY")
      .key(8, f.creator)
      .u16(40, f.code_len)
      .u32(42, f.forks)
      .u16(46, f.version)
      .u64(304, f.executions)
      .u64(312, f.successes)
      .u64(320, f.volume_in)
      .u64(328, f.volume_out)
      .i64(336, f.pnl)
      .u64(344, 0xEEEE)
      .u64(352, f.best)
      .u64(360, f.worst)
      .i64(368, f.last)
      .u32(376, 0xEEEE);
  // With no code given, these bytes are left as the builder made them.
  for (size_t i = 0; i < f.code.size(); ++i) b.u8(48 + i, f.code[i]);
  return b;
}

TEST(StrategyAccount, ParsesOnlyWholeAccountsWithTheMagic) {
  // 70000 does not fit in 16 bits, so a fork count read too narrowly would show. The negative
  // profit and time check that these two are read as signed.
  const StrategyFields f{.creator = fixture_key(0x72),
                         .code_len = 9,
                         .forks = 70000,
                         .version = 3,
                         .executions = 12,
                         .successes = 9,
                         .volume_in = 5'000,
                         .volume_out = 6'000,
                         .pnl = -42,
                         .best = 77,
                         .worst = 88,
                         .last = -5};
  const StrategyAccount expected{.creator = fixture_key(0x72),
                                 .code_len = 9,
                                 .forks = 70000,
                                 .version = 3,
                                 .executions = 12,
                                 .successes = 9,
                                 .volume_in = 5'000,
                                 .volume_out = 6'000,
                                 .pnl = -42,
                                 .best_profit = 77,
                                 .worst_loss = 88,
                                 .last_executed = -5,
                                 .valid = true};
  // The comparison covers the whole record, including the `valid` flag.
  EXPECT_EQ(parse_strategy_account(strategy_account(f).bytes()), expected);
  // Bytes past the 380 are ignored.
  EXPECT_EQ(parse_strategy_account(strategy_account(f, 400).bytes()), expected);
  // One byte short is refused as a whole; no partly filled record comes back.
  EXPECT_EQ(parse_strategy_account(strategy_account(f, 379).bytes()), StrategyAccount{});
  // Two letters swapped in the magic are enough to refuse an account of the right size.
  EXPECT_EQ(parse_strategy_account(strategy_account(f).text(0, "STRATEGY").bytes()),
            StrategyAccount{});
  // Empty input has to be turned away before the magic is compared.
  EXPECT_EQ(parse_strategy_account({}), StrategyAccount{});
}

TEST(StrategyAccount, WinRate) {
  StrategyAccount a;
  // No executions gives 0 instead of a division by zero.
  EXPECT_EQ(strategy_win_rate(a), 0u);
  a.executions = 4;
  a.successes = 3;
  EXPECT_EQ(strategy_win_rate(a), 75u);
  // successes x 100 does not wrap.
  a.executions = a.successes = uint64_t{1} << 63;
  // 2^63 x 100 is far beyond 64 bits, so this holds just because the product is taken in a wider
  // type.
  EXPECT_EQ(strategy_win_rate(a), 100u);
}

// The address was computed once with @solana/kit (getProgramDerivedAddress, seeds "strat" and the
// creator) for the key of seed 32 x 0x5E under the built-in program id.
TEST(StrategyRegistry, AddressOfACreator) {
  const auto address = strategy_registry_address(
      default_program_id(), pubkey_literal("9hdr8SYDibjubvqvXXymL53a78EFCvq9utaEuEvp2Qsw"));
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(b58(address->address), "5sp116EeCW9i5QgQo8G5Py2jaHC4b92yngi4hSaQWbro");
  // 255 is the first bump tried, so this address needed no further attempts.
  EXPECT_EQ(address->bump, 255);
}

TEST(StrategyRegistry, RegisterInstructionBytes) {
  const Pubkey program = fixture_key(0x10), registry = fixture_key(0x11),
               creator = fixture_key(0x12);
  // The amounts 5 and 6 do not show up in the instruction bytes below: registering stores the code
  // and not the amounts.
  const StrategyProgram two_hop = preset_program(*find_preset("2hop"), 5, 6, 0);
  Instruction ix;
  ASSERT_TRUE(build_register_strategy_ix(ix, program, registry, creator, two_hop).has_value());
  EXPECT_EQ(ix.program_id, program);
  const std::vector<AccountMeta> metas(ix.metas().begin(), ix.metas().end());
  // Order and flags both count, as the program finds its accounts by position.
  EXPECT_EQ(metas, (std::vector<AccountMeta>{AccountMeta::writable(registry),
                                             AccountMeta::writable_signer(creator),
                                             AccountMeta::readonly(kSystemProgramId)}));
  // The three pieces are the tag, the length 8 as a little-endian u16, and the 8 code bytes.
  EXPECT_EQ(hex_encode(ix.bytes()),
            "0000006765727473"
            "0800"
            "0100000001000103");

  // The largest program that fits fills the 208 data bytes; one more byte is refused.
  StrategyProgram full;
  // 198 code bytes and the 10-byte header make exactly 208.
  full.len = 198;
  full.code.fill(0x07);
  // `ix` still holds the two-hop instruction with its 18 data bytes. A length of 208 and not 226
  // shows that building again replaces the old data.
  ASSERT_TRUE(build_register_strategy_ix(ix, program, registry, creator, full).has_value());
  EXPECT_EQ(ix.data_len, 208u);
  // 198 is 0xC6, low byte first.
  EXPECT_EQ(hex_encode(ix.bytes().subspan(8, 2)), "c600");
  full.len = 199;
  // The refusal is the builder's own length check, made before anything is appended.
  EXPECT_EQ(build_register_strategy_ix(ix, program, registry, creator, full),
            fail(Error::BytecodeTooLarge));
}

// Runs strategy_browse in process against the local node. Tests place accounts with `preload`, run
// the command with `browse` and compare its result and standard error. node_order and
// in_node_order ask the node for its own listing order, which decides how ties are printed.
class StrategyBrowse : public ::testing::Test {
 protected:
  // The owner defaults to the built-in program id, the one the leaderboard queries; another owner
  // makes an account that must not be accepted.
  void preload(const Pubkey& address, const AccountBuilder& account,
               const Pubkey& owner = default_program_id()) {
    node_.admin("accounts", testing::node_accounts_json(
                                {testing::node_account_json(address, owner, account.bytes())}));
  }
  // `ctx` defaults to the node's Context.
  HandlerRun browse(const std::vector<std::string>& words, std::optional<Context> ctx = {}) {
    // A test passes its own Context when it needs a fixed clock, as the ages in the detail view
    // depend on the current time.
    return run_handler(strategy_browse, words, ctx ? *ctx : testing::command_context(node_.url()));
  }
  // The addresses of the leaderboard's rows, in order.
  static std::vector<std::string> row_addresses(const std::string& err) {
    std::vector<std::string> out;
    // Rows start right after the dashed rule. Without a rule, as in the empty or failed case, the
    // result is an empty list.
    const size_t rule = err.find(std::string(100, '-') + "\n");
    if (rule == std::string::npos) return out;
    // 100 dashes and their line break.
    size_t at = rule + 101;
    // The footer starts with an empty line, so a line break at the start of a line ends the rows.
    while (at < err.size() && err[at] != '\n') {
      const size_t end = err.find('\n', at);
      std::istringstream row(err.substr(at, end - at));
      std::string rank, address;
      // Extraction skips the padding in front of the rank, so the column widths do not matter
      // here.
      row >> rank >> address;
      out.push_back(address);
      at = end + 1;
    }
    return out;
  }
  // The program's strategy accounts as the node lists them.
  std::vector<std::string> node_order() {
    // The same filters as the leaderboard's query, so both see the same accounts. If the query
    // fails the list is empty, and the ordering below then has nothing to go by.
    const std::array filters = {AccountFilter::data_size(380),
                                AccountFilter::memcmp(0, kStrategyAccountMagic)};
    auto listed = rpc_get_program_accounts(RpcClient{node_.url()}, default_program_id(),
                                           std::span<const AccountFilter>(filters));
    std::vector<std::string> out;
    if (listed) {
      for (const ProgramAccount& a : *listed) out.push_back(b58(a.pubkey));
    }
    return out;
  }
  // `keys` ordered as the node lists them.
  std::vector<std::string> in_node_order(std::vector<std::string> keys) {
    const std::vector<std::string> order = node_order();
    // A key the node does not list gets the position past the end and so sorts last.
    const auto place = [&](const std::string& k) {
      return std::find(order.begin(), order.end(), k) - order.begin();
    };
    std::sort(keys.begin(), keys.end(),
              [&](const std::string& a, const std::string& b) { return place(a) < place(b); });
    return keys;
  }

  testing::LocalNode& node_ = testing::LocalNode::instance();
};

TEST_F(StrategyBrowse, LeaderboardUnderEachSortKey) {
  // The values are chosen so that each key gives its own picture: s1 and s3 tie on profit at 500,
  // s3 and s4 tie on win rate at 0, and the other keys have no ties. s2 has the lowest profit but
  // the best win rate, forks and time.
  const Pubkey s1 = fixture_key(0xD1), s2 = fixture_key(0xD2), s3 = fixture_key(0xD3),
               s4 = fixture_key(0xD4);
  preload(
      s1,
      strategy_account(
          {.code_len = 8, .forks = 1, .executions = 10, .successes = 5, .pnl = 500, .last = 100}));
  preload(s2, strategy_account({.creator = fixture_key(0x73),
                                .code_len = 12,
                                .forks = 7,
                                .executions = 4,
                                .successes = 4,
                                .pnl = -20,
                                .last = 300}));
  preload(s3, strategy_account({.forks = 3, .executions = 1, .pnl = 500, .last = 200}));
  // Never executed, yet first by profit: the sort looks at the stored number alone.
  preload(s4, strategy_account({.pnl = 9000}));
  // Not listed: too short, another magic, too long for the size filter, another owner.
  preload(fixture_key(0xE1), strategy_account({.pnl = 1}, 379));
  preload(fixture_key(0xE2), strategy_account({.pnl = 1}).text(0, "STRATEGY"));
  // The parser would accept this one; the exact size filter keeps it off the list.
  preload(fixture_key(0xE3), strategy_account({.pnl = 1}, 400));
  preload(fixture_key(0xE4), strategy_account({.pnl = 1}), fixture_key(0x99));

  const std::string a1 = b58(s1), a2 = b58(s2), a3 = b58(s3), a4 = b58(s4);
  // Tied entries must appear in the node's order, as the sort is stable. The order is asked for
  // after the last preload, so that it covers all four accounts.
  const std::vector<std::string> tie_profit = in_node_order({a1, a3});
  const std::vector<std::string> tie_winrate = in_node_order({a3, a4});
  struct Case {
    std::vector<std::string> words;
    std::string title;
    std::vector<std::string> order;
  };
  // No words, an unknown word, a capitalised one and `--sort` without its value all end at the
  // profit order, and the title then says "profit" instead of repeating the word.
  const Case cases[] = {
      {{}, "profit", {a4, tie_profit[0], tie_profit[1], a2}},
      {{"--sort", "profit"}, "profit", {a4, tie_profit[0], tie_profit[1], a2}},
      {{"--sort", "winrate"}, "winrate", {a2, a1, tie_winrate[0], tie_winrate[1]}},
      {{"--sort", "forks"}, "forks", {a2, a3, a1, a4}},
      {{"--sort", "execs"}, "execs", {a1, a2, a3, a4}},
      {{"--sort", "recent"}, "recent", {a2, a3, a1, a4}},
      {{"--sort", "frob"}, "profit", {a4, tie_profit[0], tie_profit[1], a2}},
      {{"--sort", "Profit"}, "profit", {a4, tie_profit[0], tie_profit[1], a2}},
      {{"--sort"}, "profit", {a4, tie_profit[0], tie_profit[1], a2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.empty() ? "(none)" : c.words.back());
    const HandlerRun r = browse(c.words);
    ASSERT_TRUE(r.result.has_value()) << r.err;
    EXPECT_TRUE(r.err.starts_with("Strategy leaderboard (" + c.title + ") on mainnet...\n\n"))
        << r.err;
    // Comparing whole lists also proves that none of the four excluded accounts has a row.
    EXPECT_EQ(row_addresses(r.err), c.order) << r.err;
    // The count is of listed strategies, so it stays 4 under every sort key.
    EXPECT_TRUE(r.err.ends_with("\n4 strategies. Sorted by: " + c.title +
                                "\nSort options: --sort profit|winrate|forks|execs|recent\n"))
        << r.err;
  }

  // The columns, under the execs sort.
  const HandlerRun r = browse({"--sort", "execs"});
  // Just the first 8 characters of the creator's key are printed.
  const std::string creator = b58(fixture_key(0x71)).substr(0, 8);
  // The execs order has no ties, so the complete table can be written out without asking the node.
  // It covers a loss, a 100% rate and an account with nothing but a profit.
  const std::string expected =
      "  #  Address                                       Bytes  Forks    Execs    Win%        "
      "Profit  Creator\n" +
      std::string(100, '-') + "\n" +                                                      //
      "  1  " + a1 + "      8      1       10    50%           500  " + creator + "\n" +  //
      "  2  " + a2 + "     12      7        4   100%           -20  " +
      b58(fixture_key(0x73)).substr(0, 8) + "\n" +                                        //
      "  3  " + a3 + "      0      3        1     0%           500  " + creator + "\n" +  //
      "  4  " + a4 + "      0      0        0     0%          9000  " + creator + "\n";
  EXPECT_TRUE(contains_text(r.err, expected)) << r.err;
}

TEST_F(StrategyBrowse, LeaderboardWithNothingOrAFailedQuery) {
  // Needs a node that holds no strategy accounts from another test.
  const HandlerRun empty = browse({});
  ASSERT_TRUE(empty.result.has_value()) << empty.err;
  EXPECT_EQ(empty.err,
            "Strategy leaderboard (profit) on mainnet...\n\nNo strategies registered yet.\n");

  // The error answer to the listing call must come out as CommandFailed with a message of its own,
  // not as an empty leaderboard.
  node_.admin("faults",
              R"({"method":"getProgramAccounts","rpcError":{"code":-32000,"message":"x"}})");
  const HandlerRun failed = browse({"--sort", "forks"});
  EXPECT_EQ(failed.result, fail(Error::CommandFailed));
  EXPECT_EQ(failed.err,
            "Strategy leaderboard (forks) on mainnet...\n\nFailed to query strategies.\n");
}

TEST_F(StrategyBrowse, Detail) {
  const int64_t now = 1'700'000'000;
  // The clock is 999 ms past the second, so the milliseconds must be cut off. If they were rounded
  // up, an age of 3599 seconds would become 3600 and print as "1h ago" instead of "59m ago".
  const Context at_now =
      testing::with_still_time(testing::command_context(node_.url()), now * 1000 + 999);
  // Eight bytes, matching the code_len of 8 in the cases that use them; the listing shows them as
  // two instructions.
  const std::vector<uint8_t> two_hop = {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x03};
  // With no executions and no volume, the average, the return and the earnings section are all
  // absent. The zero amounts in the trace are defaults, because the account stores none.
  const std::string never_text = "Creator:  " + b58(fixture_key(0x71)) +
                                 "\nVersion:  1\nBytecode: 8 bytes\nForks:    2\n\n"
                                 "=== Reputation ===\n"
                                 "  Executions:    0 total, 0 success (0% win rate)\n"
                                 "  Volume:        0 in, 0 out\n"
                                 "  Cumulative P/L: 0 lamports\n"
                                 "  Best profit:   0\n"
                                 "  Worst loss:    0\n"
                                 "  Last executed: never\n"
                                 "\n=== Bytecode ===\n"
                                 "Strategy: total_in=0 min_out=0 n_ops=0 mode=quote\n"
                                 "  op 1: SWAP pool dir=0 slot=0\n"
                                 "  op 2: SWAP pool dir=1 slot=3\n"
                                 "\nHex: 0100000001000103\n";
  struct Case {
    const char* name;
    StrategyFields fields;
    size_t size;
    std::string expected;  // whole standard error after the "Strategy: <address>" line
  };
  // The third case reaches every optional line. 2 of 3 gives 66%, 5400 seconds give "1h ago", and
  // a loss of 246913579 on 12345678900 gives -200 basis points. Its code length of 0 leaves the
  // bytecode heading with nothing under it.
  const Case cases[] = {
      {"never executed", {.code_len = 8, .forks = 2, .code = two_hop}, 380, never_text},
      {"a 400-byte account", {.code_len = 8, .forks = 2, .code = two_hop}, 400, never_text},
      {"90 minutes ago, with volume",
       {.code_len = 0,
        .executions = 3,
        .successes = 2,
        .volume_in = 12'345'678'900,
        .volume_out = 7,
        .pnl = -246'913'579,
        .best = 5,
        .worst = 6,
        .last = now - 90 * 60},
       380,
       "Creator:  " + b58(fixture_key(0x71)) +
           "\nVersion:  1\nBytecode: 0 bytes\nForks:    0\n\n"
           "=== Reputation ===\n"
           "  Executions:    3 total, 2 success (66% win rate)\n"
           "  Volume:        12345678900 in, 7 out\n"
           "  Cumulative P/L: -246913579 lamports\n"
           "  Best profit:   5\n"
           "  Worst loss:    6\n"
           "  Last executed: 1h ago\n"
           "  Avg P/L/exec:  -82304526 lamports\n"
           "  ROI:           -200 bps (-2.00%)\n"
           "\n=== Bytecode ===\n"
           "\n=== Creator Earnings (0.1bps DAO fee) ===\n"
           "  Estimated: 123456 lamports (0.000123 SOL)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case is preloaded at the same address, so it has to take the place of the one before.
    const Pubkey address = fixture_key(0xD5);
    preload(address, strategy_account(c.fields, c.size));
    // The extra `--sort` must change nothing in the detail view.
    const HandlerRun r = browse({"--detail", b58(address), "--sort", "forks"}, at_now);
    ASSERT_TRUE(r.result.has_value()) << r.err;
    // The whole text is compared, so an optional line that appears when it should not would fail
    // the case.
    EXPECT_EQ(r.err, "Strategy: " + b58(address) + "\n" + c.expected);
  }

  // The age of the last execution.
  struct Age {
    int64_t last;
    std::string text;
  };
  // The pairs sit on both sides of each limit: 3599 and 3600 seconds for hours, 86399 and 86400
  // for days. A time 90 minutes ahead gives a negative age in minutes. A last time of 1 is the
  // smallest that counts as executed, and 1699999999 / 86400 rounds down to 19675 days.
  const Age ages[] = {
      {now - 59, "0m ago"},        {now - 3599, "59m ago"},  {now - 3600, "1h ago"},
      {now - 86'399, "23h ago"},   {now - 86'400, "1d ago"}, {now - 2 * 86'400, "2d ago"},
      {now + 90 * 60, "-90m ago"}, {1, "19675d ago"},
  };
  for (const Age& age : ages) {
    SCOPED_TRACE(age.text);
    const Pubkey address = fixture_key(0xD6);
    preload(address, strategy_account({.last = age.last}));
    const HandlerRun r = browse({"--detail", b58(address)}, at_now);
    // Expecting the bytecode heading right after the age also shows that no average or return line
    // is printed for an account without executions or volume.
    EXPECT_TRUE(contains_text(r.err, "\n  Last executed: " + age.text + "\n\n=== Bytecode ===\n"))
        << r.err;
  }
}

TEST_F(StrategyBrowse, DetailOfWhatIsNoStrategy) {
  // Four addresses that must fail or shorten the view in different ways: nothing stored there, too
  // few bytes, another owner, and a code length larger than the data.
  const Pubkey missing = fixture_key(0xF1), short_one = fixture_key(0xF2),
               foreign = fixture_key(0xF3), long_code = fixture_key(0xF4);
  preload(short_one, strategy_account({}, 379));
  preload(foreign, strategy_account({}), fixture_key(0x99));
  // A code length past the data: no listing.
  preload(long_code, strategy_account({.code_len = 400}));
  struct Case {
    std::string address;
    CommandResult result;
    std::string err;
  };
  // "0OIl" consists of the characters that base58 leaves out. The message describes the bad word
  // by its length instead of repeating it. The account with a foreign owner is refused with a
  // message naming both addresses, ahead of any check of its contents.
  const Case cases[] = {
      {b58(missing), fail(Error::AccountNotFound), "Account not found: " + b58(missing) + "\n"},
      {b58(short_one), fail(Error::InvalidAccountData),
       "Not a valid strategy PDA (wrong disc or size).\n"},
      {b58(foreign), fail(Error::InvalidAccountData),
       "Error: Account " + b58(foreign) + " is not owned by the program " +
           std::string(kDefaultProgramIdText) + "\n"},
      {"0OIl", fail(Error::InvalidArgument), "Invalid address: <not an address: 4 characters>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const HandlerRun r = browse({"--detail", c.address});
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.err, c.err);
  }
  // The fault must hit just the first of the two browse calls that follow: that one reports the
  // failed fetch, and the second, with the same words, succeeds.
  node_.admin("faults", R"({"method":"getAccountInfo","rpcError":{"code":-32000,"message":"x"}})");
  const HandlerRun failed = browse({"--detail", b58(long_code)});
  EXPECT_EQ(failed.result, fail(Error::RpcError));
  EXPECT_EQ(failed.err, "Failed to fetch account.\n");

  const HandlerRun r = browse({"--detail", b58(long_code)});
  ASSERT_TRUE(r.result.has_value()) << r.err;
  // The stated length of 400 is still shown, but the output ends at the bytecode heading: no
  // trace, no hex and no error, and the command succeeds.
  EXPECT_TRUE(
      r.err.ends_with("Bytecode: 400 bytes\nForks:    0\n\n=== Reputation ===\n"
                      "  Executions:    0 total, 0 success (0% win rate)\n"
                      "  Volume:        0 in, 0 out\n"
                      "  Cumulative P/L: 0 lamports\n"
                      "  Best profit:   0\n"
                      "  Worst loss:    0\n"
                      "  Last executed: never\n"
                      "\n=== Bytecode ===\n"))
      << r.err;
}

}  // namespace
}  // namespace vmr
