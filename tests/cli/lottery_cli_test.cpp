// `vmr lottery` against the local node: the usage and its exit statuses, the reports over
// preloaded accounts, and what each sending subcommand records (accounts with their flags, data,
// and every signature verified), as well as each refusal before anything is sent.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "cli/creation_fixture.hpp"  // value_after
#include "cli/pool_trade_fixture.hpp"
#include "core/hex.hpp"
#include "core/rpc_reads.hpp"
#include "support/cli_case.hpp"
#include "support/node_log.hpp"
#include "support/vmr_in_process.hpp"

namespace vmr::testing {
namespace {

// An integer from 8 bytes of little-endian lower-case hex.
uint64_t le_value(const std::string& hex) {
  // The last byte is the most significant, so the loop folds bytes in from the end:
  // "0300000000000000" gives 3. The condition tests i before decrementing it, so the unsigned
  // index stops after 0 without wrapping, and an empty string gives 0. With more than 8 bytes the
  // highest ones would be shifted out.
  auto bytes = hex_decode(hex).value();
  uint64_t v = 0;
  for (size_t i = bytes.size(); i-- > 0;) v = (v << 8) | bytes[i];
  return v;
}

// Kept as a std::string so that the tables below can join it to literals with +.
const std::string kUsageFirstLine = "Lottery Commands - LP token lottery system\n";

// Runs the command against the shared local node in three steps: a test preloads accounts, runs
// `vmr lottery` through lottery_cmd, then compares the printed text and the node's own log with
// what it expects. The log is read back through sends() and sent_signatures(), so what was really
// submitted is judged apart from what the command claims to have done.
class LotteryCli : public PoolTradeFixture {
 protected:
  // Fixed addresses that differ from one another, so an account in the wrong place shows up in a
  // comparison. `other` changes role by test: a second listed account, an account without data, or
  // a lottery the entry does not belong to.
  const Pubkey lottery = fixture_key(0xB1);
  const Pubkey vault = fixture_key(0xB2);
  const Pubkey other = fixture_key(0xB3);

  // The reports run without a keypair, which shows that reading needs none. Passing false also
  // lets a test supply its own "-k" or check what happens when there is no key.
  VmrRun lottery_cmd(const std::vector<std::string>& words, bool with_keypair = true) {
    return run_family("lottery", words, with_keypair);
  }

  // The standard pool with the signer as its authority, and its LP mint as a real mint.
  void preload_pool_of(const Pubkey& authority) {
    // The given authority replaces the one from pool_fields(). Tests pass `user` where the signer
    // must be allowed to create a lottery, and fixture_key(0x01) where the pool must belong to
    // someone else.
    PoolFields f = pool_fields();
    f.authority = authority;
    preload_standard_pool(f);
  }
  // 152 bytes is the size `create` allocates for a lottery; tests pass 151 to get an account one
  // byte too short to be decoded. The address is fixed, so a second call in a test replaces the
  // lottery preloaded before.
  void preload_lottery(const LotteryFields& f, size_t size = 152) {
    preload(lottery, default_program_id(), lottery_account(f, size).bytes());
  }
  // A lottery that is open for entry and for drawing, from which each test changes just the fields
  // it is about. The amounts agree: 12 tickets at 1,000,000,000 make the prize pool of
  // 12,000,000,000. An end_time of 0 does not count as ended, since entering succeeds with it,
  // while 1 is refused as past.
  LotteryFields fields() const {
    LotteryFields f;
    f.pool = pool;
    f.authority = user;
    f.vault = vault;
    f.ticket_price = 1'000'000'000;
    f.total_tickets = 12;
    f.prize_pool = 12'000'000'000;
    f.end_time = 0;
    f.drawn = 0;
    f.claimed = 0;
    return f;
  }
  // Filters on the kind alone, so a transaction that was sent but failed is still returned. An
  // empty result therefore means that nothing was submitted, and a test that needs success must
  // check `landed` as well.
  std::vector<LoggedTransaction> sends() {
    std::vector<LoggedTransaction> out;
    for (auto& tx : parse_node_log(node_.log())) {
      if (tx.kind == "send") out.push_back(std::move(tx));
    }
    return out;
  }
  // The signers of the sent transactions, each with whether its signature verified.
  std::vector<std::pair<std::string, bool>> sent_signatures() {
    // Reads the raw JSON log and flattens the signatures of all sends into one list, in log order.
    // The callers compare that list exactly, so they should have sent one transaction when they
    // call it.
    std::vector<std::pair<std::string, bool>> out;
    const auto log = nlohmann::json::parse(node_.log());
    for (const auto& tx : log["transactions"]) {
      if (tx["kind"] != "send") continue;
      for (const auto& s : tx["signatures"]) out.emplace_back(s["pubkey"], s["verified"]);
    }
    return out;
  }
  // Asks the node for the amount instead of fixing it here, so the expected lamports follow the
  // node's own rent rule. This is a request too: do not call it before checking request_count() or
  // last_request().
  uint64_t rent(uint64_t size) {
    return rpc_get_min_rent_exemption(RpcClient{node_.url()}, size).value();
  }
};

// Each case is decided by its words alone: the test preloads no lottery or pool, so a refusal that
// needed to read an account would give another message.
TEST_F(LotteryCli, UsageAndExitStatuses) {
  struct Case {
    std::vector<std::string> words;
    int exit_code;
    std::vector<std::string> err_contains;
  };
  // Too few words end in MissingArgument with the usage line of that subcommand, while a word that
  // does not parse is named in the message. "bad" is made of base58 characters but is too short
  // for an address, and is echoed; "0OIl" holds just the four characters base58 leaves out, and is
  // described by its length. Subcommands are case-sensitive, so HELP is unknown.
  const std::vector<Case> cases = {
      {{},
       0,
       {kUsageFirstLine, "    derive <pool>             (lotteries are not PDAs; use list)\n"}},
      {{"help"}, 0, {kUsageFirstLine}},
      {{"--help"}, 0, {kUsageFirstLine}},
      {{"-h"}, 0, {kUsageFirstLine}},
      {{"HELP"},
       1,
       {"Unknown lottery subcommand: HELP\n" + kUsageFirstLine, "error: InvalidArgument"}},
      {{"show"}, 1, {"Usage: vmr lottery show <lottery_address>\n", "error: MissingArgument"}},
      {{"derive"}, 1, {"Usage: vmr lottery derive <pool_address>\n", "error: MissingArgument"}},
      {{"create", "a", "b"},
       1,
       {"Usage: vmr lottery create <pool> <ticket_price_lamports> <duration_secs>\n"
        "Example: vmr lottery create <pool> 1000000000 3600\n",
        "error: MissingArgument"}},
      {{"enter", "a"}, 1, {"Usage: vmr lottery enter <lottery> <ticket_count>\n"}},
      {{"draw"}, 1, {"Usage: vmr lottery draw <lottery>\n"}},
      {{"claim"}, 1, {"Usage: vmr lottery claim <lottery>\n"}},
      {{"show", "0OIl"},
       1,
       {"Invalid lottery address: <not an address: 4 characters>\n", "error: InvalidArgument"}},
      {{"derive", "bad"}, 1, {"Invalid pool address: bad\n"}},
      {{"create", "bad", "1", "2"}, 1, {"Invalid pool address: bad\n"}},
      {{"create", b58(pool), "1.5", "2"}, 1, {"Invalid ticket price: 1.5\n"}},
      {{"create", b58(pool), "-1", "2"}, 1, {"Invalid ticket price: -1\n"}},
      {{"create", b58(pool), "1", "soon"}, 1, {"Invalid duration: soon\n"}},
      {{"enter", "bad", "1"}, 1, {"Invalid lottery address: bad\n"}},
      {{"enter", b58(lottery), "x"}, 1, {"Invalid ticket count: x\n"}},
      // A count of 0 is refused without sending, and the run fails.
      {{"enter", b58(lottery), "0"},
       1,
       {"Ticket count must be greater than 0.\nerror: InvalidArgument\n"}},
  };
  // All fragments of a case must appear in stderr, in any order and with other text between them.
  for (const auto& c : cases) {
    SCOPED_TRACE(args_trace(c.words));
    VmrRun r = lottery_cmd(c.words);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    for (const auto& s : c.err_contains) EXPECT_NE(r.err.find(s), std::string::npos) << r.err;
  }
  // No send would still allow reads, so the request count below is the stronger check. It also
  // relies on reading the log not being counted as a request.
  EXPECT_TRUE(sends().empty());
  // Nothing at all reached the node.
  EXPECT_EQ(request_count(), 0u);
}

// An empty listing is a success with a hint, not an error. The second run then shows that the
// count and the rows can differ.
TEST_F(LotteryCli, ListShowsEveryLottery) {
  VmrRun empty = lottery_cmd({"list"}, false);
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(empty.err,
            "Scanning for lotteries...\n\nNo active lotteries found.\n"
            "\nCreate one with: vmr lottery create <pool> <ticket_price> <duration_secs>\n");

  LotteryFields f = fields();
  f.drawn = 1;
  // One full account and one that is a byte short, both with the magic and owned by the program:
  // the header counts 2, the table holds one row.
  preload_lottery(f);
  preload(other, default_program_id(), lottery_account(f, 151).bytes());  // counted, not shown
  VmrRun r = lottery_cmd({"list"}, false);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("Found 2 lottery/lotteries:\n\nAddress"), std::string::npos) << r.err;
  // The row is matched together with the dashes above it, which pins it as the first row of the
  // table.
  EXPECT_NE(r.err.find(std::string(80, '-') + "\n" + b58(lottery) +
                       "  12          12            Drawn   \n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find(b58(other)), std::string::npos);
  // The listing asks for the magic at offset 0 and no size.
  EXPECT_NE(node_.last_request().find(R"("memcmp":{"offset":0,"bytes":")" +
                                      base58_encode(text_bytes("LOTTERY!")) + "\""),
            std::string::npos)
      << node_.last_request();
  // Without a size filter the node also returns the 151-byte account, which is how the count above
  // reaches 2.
  EXPECT_EQ(node_.last_request().find("dataSize"), std::string::npos);
}

// The exit status tells the failures apart: 3 when there is no such account, 1 when the account is
// there but is not a usable lottery, 2 when the node could not be read.
TEST_F(LotteryCli, ShowAndItsRefusals) {
  LotteryFields f = fields();
  f.drawn = 1;
  f.winning_ticket = 5;
  f.end_time = 1;  // long past
  preload_lottery(f);
  // Compared as a whole, so a change in any label or spacing fails here. Raw amounts are printed
  // next to their value divided by 10^9: 12000000000 becomes 12.000000.
  VmrRun r = lottery_cmd({"show", b58(lottery)}, false);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err,
            "\n=== Lottery Details ===\n\nAddress:       " + b58(lottery) + "\nPool:          " +
                b58(pool) + "\nAuthority:     " + b58(user) + "\nVault:         " + b58(vault) +
                "\n\n--- Configuration ---\n"
                "Ticket Price:  1000000000 LP tokens (1.000000 SOL-equivalent)\n"
                "End Time:      Ended\n"
                "\n--- Status ---\nTotal Tickets: 12\nPrize Pool:    12000000000 (12.000000)\n"
                "Is Drawn:      Yes\nIs Claimed:    No\nWinning Ticket: 5\n");

  // Three accounts that exist but are wrong in one way each: no data at all, one byte short, and a
  // full lottery under another owner.
  preload(other, default_program_id(), {});
  preload(fixture_key(0xB4), default_program_id(), lottery_account(f, 151).bytes());
  preload(fixture_key(0xB5), fixture_key(0x99), lottery_account(f).bytes());
  struct Case {
    Pubkey address;
    int exit_code;
    std::string err;
  };
  // An account without data is reported like an address with no account (0xB6), with exit 3. The
  // owner message for 0xB5 shows that valid bytes are not enough: the account must also belong to
  // the program.
  const std::vector<Case> cases = {
      {fixture_key(0xB6), 3, "Lottery not found: " + b58(fixture_key(0xB6)) + "\n"},
      {other, 3, "Lottery not found: " + b58(other) + "\n"},
      {fixture_key(0xB4), 1, "Invalid lottery data or wrong account type.\n"},
      {fixture_key(0xB5), 1,
       "Error: Account " + b58(fixture_key(0xB5)) + " is not owned by the program " + program +
           "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(b58(c.address));
    VmrRun refused = lottery_cmd({"show", b58(c.address)}, false);
    EXPECT_EQ(refused.exit_code, c.exit_code);
    EXPECT_TRUE(refused.err.starts_with(c.err)) << refused.err;
  }
  // The lottery at this address is still the good one from above, so the failure can come from the
  // fault alone. A count of 5 leaves room for repeated reads, so that a retry does not reach the
  // good account.
  node_.admin(
      "faults",
      R"({"method":"getAccountInfo","count":5,"rpcError":{"code":-32000,"message":"busy"}})");
  VmrRun failed = lottery_cmd({"show", b58(lottery)}, false);
  EXPECT_EQ(failed.exit_code, 2);
  EXPECT_TRUE(failed.err.starts_with("Error fetching lottery: error.NoResult\n")) << failed.err;
}

// The subcommand succeeds although it derives nothing; the test puts no pool on the node, because
// the address is just repeated in the hint.
TEST_F(LotteryCli, DeriveExplainsThatLotteriesAreNotDerived) {
  VmrRun r = lottery_cmd({"derive", b58(pool)}, false);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err,
            "\nLotteries are not derived from a pool: `vmr lottery create` makes a fresh account "
            "and prints its address.\nFind the lotteries on " +
                b58(pool) + " with `vmr lottery list`.\n");
}

// The lottery and the vault get new addresses on each run, so the test takes them from the printed
// text and then requires the transaction to use those same two.
TEST_F(LotteryCli, CreateMakesBothAccountsSignedByAllThree) {
  preload_pool_of(user);
  // The end time is worked out from the clock during the run, so the test brackets the run with
  // two readings instead of expecting one exact value.
  const int64_t before = std::time(nullptr);
  VmrRun r = lottery_cmd({"create", b58(pool), "1000000000", "3600"});
  const int64_t after = std::time(nullptr);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string lottery_text = value_after(r.err, "  Lottery:       ");
  const std::string vault_text = value_after(r.err, "  Vault:         ");
  EXPECT_NE(r.err.find("\nCreating lottery...\n  Lottery:       " + lottery_text +
                       "\n  Vault:         " + vault_text +
                       "\n  Ticket Price:  1000000000 lamports (1.000000 SOL)\n"
                       "  Duration:      3600 seconds\n"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("\nTransaction sent: "), std::string::npos);
  EXPECT_TRUE(r.err.ends_with("\nLottery address: " + lottery_text + "\n")) << r.err;

  auto txs = sends();
  ASSERT_EQ(txs.size(), 1u);
  ASSERT_TRUE(txs[0].landed);
  const auto& ixs = txs[0].instructions;
  // The order matters: the lottery and vault accounts are created first, the vault is then set up
  // as a token account, and the program's instruction comes last because it uses both.
  ASSERT_EQ(ixs.size(), 4u);
  const std::string system = b58(kSystemProgramId);
  EXPECT_EQ(ixs[0].program, system);
  EXPECT_EQ(ixs[0].accounts, (std::vector<LoggedAccount>{{b58(user), "sw"}, {lottery_text, "sw"}}));
  // Four zero bytes, then the lamports and the size as 8-byte little-endian numbers, then the 32
  // bytes of the owning program. The lamports must be the rent minimum for exactly the size
  // requested.
  EXPECT_EQ(ixs[0].data,
            "00000000" + le_hex(rent(152)) + le_hex(152) + hex_encode(default_program_id().bytes));
  // The vault is made the same way but with 165 bytes, the size of an SPL token account, and is
  // owned by the token program, which could not initialize it otherwise.
  EXPECT_EQ(ixs[1].accounts, (std::vector<LoggedAccount>{{b58(user), "sw"}, {vault_text, "sw"}}));
  EXPECT_EQ(ixs[1].data,
            "00000000" + le_hex(rent(165)) + le_hex(165) + hex_encode(kTokenProgramId.bytes));
  EXPECT_EQ(ixs[2].program, token_program);
  // The vault shows as a signer here because a transaction holds one set of flags per account, and
  // creating the vault needed its signature. The same holds for the lottery and the vault in the
  // last instruction.
  EXPECT_EQ(ixs[2].accounts, (std::vector<LoggedAccount>{{vault_text, "sw"}, {b58(lp_mint), "-"}}));
  // The pool travels in the data as the token account's owner, not in the account list; the bytes
  // at offset 32 checked below confirm it.
  EXPECT_EQ(ixs[2].data, "12" + hex_encode(pool.bytes));
  EXPECT_TRUE(ixs[3].protocol);
  EXPECT_EQ(ixs[3].accounts, (std::vector<LoggedAccount>{{lottery_text, "sw"},
                                                         {b58(pool), "-"},
                                                         {vault_text, "sw"},
                                                         {b58(user), "sw"},
                                                         {system, "-"}}));
  // 48 hex characters are 24 bytes: an 8-byte tag, the ticket price and the end time. Asserted
  // first because the substr calls below depend on this length.
  ASSERT_EQ(ixs[3].data.size(), 48u);
  EXPECT_EQ(ixs[3].data.substr(0, 32), "d4e2b8a3f5e7c9d1" + le_hex(1'000'000'000));
  // Skips 32 hex characters, the 16 bytes of tag and price, which leaves the 8 bytes of the end
  // time.
  const auto end_time = static_cast<int64_t>(le_value(ixs[3].data.substr(32)));
  EXPECT_GE(end_time, before + 3600);
  EXPECT_LE(end_time, after + 3600);

  // The payer and both fresh accounts signed, and the node verified all three.
  EXPECT_EQ(sent_signatures(), (std::vector<std::pair<std::string, bool>>{
                                   {b58(user), true}, {lottery_text, true}, {vault_text, true}}));
  // The vault exists as a token account of the LP mint owned by the pool.
  auto vault_key = pubkey_from_base58(vault_text).value();
  auto account = rpc_get_account_info(RpcClient{node_.url()}, vault_key, std::nullopt).value();
  ASSERT_TRUE(account.has_value());
  EXPECT_EQ(account->owner, kTokenProgramId);
  // Stops the test on a wrong size, since the comparisons below read the first 64 bytes: the mint
  // at offset 0 and the owner at 32.
  ASSERT_EQ(account->data.size(), 165u);
  EXPECT_TRUE(std::equal(lp_mint.bytes.begin(), lp_mint.bytes.end(), account->data.begin()));
  EXPECT_TRUE(std::equal(pool.bytes.begin(), pool.bytes.end(), account->data.begin() + 32));
}

// Refusals are run in the order keypair, pool, authority, duration, each with what the earlier
// ones need already in place where it matters.
TEST_F(LotteryCli, CreateRefusalsSendNothing) {
  struct Case {
    std::string name;
    std::function<void()> setup;
    std::vector<std::string> words;
    bool with_keypair;
    int exit_code;
    std::string err;
  };
  // The setups are lambdas so that they run inside the loop, after the node is reset. The last
  // duration is the largest i64: it parses as a number, but adding it to the current time would
  // overflow, so it is refused as invalid.
  const std::vector<Case> cases = {
      {"no keypair anywhere",
       [] {},
       {"create", b58(pool), "1", "60"},
       false,
       1,
       "Error: No keypair specified. Set VELMOR_KEYPAIR environment variable.\n"},
      {"a keypair file that does not load",
       [] {},
       {"create", b58(pool), "1", "60", "-k", "/nonexistent/id.json"},
       false,
       1,
       "Failed to load keypair from: /nonexistent/id.json\n"},
      {"no pool",
       [] {},
       {"create", b58(pool), "1", "60"},
       true,
       3,
       "Error: could not read the pool, so its authority and LP mint are unknown.\n"},
      {"another authority",
       [&] { preload_pool_of(fixture_key(0x01)); },
       {"create", b58(pool), "1", "60"},
       true,
       1,
       "Error: only the pool authority can create a lottery for it.\n  Pool authority: " +
           b58(fixture_key(0x01)) + "\n"},
      {"an end time past i64",
       [&] { preload_pool_of(user); },
       {"create", b58(pool), "1", "9223372036854775807"},
       true,
       1,
       "Invalid duration: 9223372036854775807\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset comes before setup; the other way round the pool just preloaded would be wiped and the
    // case would turn into "no pool".
    node_.reset();
    c.setup();
    VmrRun r = lottery_cmd(c.words, c.with_keypair);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // The refusal must come before the progress text, so that the user is not told a lottery is
    // being created.
    EXPECT_EQ(r.err.find("Creating lottery"), std::string::npos);
    EXPECT_TRUE(sends().empty());
  }
}

// The pool belongs to someone else here: entering does not need its authority, but the pool is
// read to find the LP mint.
TEST_F(LotteryCli, EnterCreatesTheEntryAndPaysFromTheLpAccount) {
  preload_pool_of(fixture_key(0x01));
  preload_lottery(fields());
  // "-k" stands anywhere after the positional words.
  VmrRun r = lottery_cmd({"enter", b58(lottery), "3", "-k", keypair_path}, false);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("\nEntering lottery with 3 ticket(s)...\n"
                       "  Total LP Cost: 3000000000 (3.000000)\n"),
            std::string::npos)
      << r.err;
  const std::string entry = value_after(r.err, "Entry address: ");
  ASSERT_FALSE(entry.empty()) << r.err;
  auto txs = sends();
  ASSERT_EQ(txs.size(), 1u);
  const auto& ixs = txs[0].instructions;
  ASSERT_EQ(ixs.size(), 2u);
  EXPECT_EQ(ixs[0].accounts, (std::vector<LoggedAccount>{{b58(user), "sw"}, {entry, "sw"}}));
  // 88 bytes is the size of an entry, the same that entry_account() builds below.
  EXPECT_EQ(ixs[0].data,
            "00000000" + le_hex(rent(88)) + le_hex(88) + hex_encode(default_program_id().bytes));
  // The LP tokens go from the signer's associated token account for the LP mint to the vault
  // stored in the lottery. The new entry signs because it is created in the same transaction.
  EXPECT_EQ(ixs[1].accounts, (std::vector<LoggedAccount>{{b58(lottery), "w"},
                                                         {entry, "sw"},
                                                         {b58(user), "sw"},
                                                         {b58(ata(lp_mint)), "w"},
                                                         {b58(vault), "w"},
                                                         {token_program, "-"}}));
  // The data carries the tag and the ticket count but not the cost: the 3000000000 printed above,
  // 3 x 1000000000, is for the user.
  EXPECT_EQ(ixs[1].data, "fc48ef4e3a3895e7" + le_hex(3));
  EXPECT_EQ(sent_signatures(),
            (std::vector<std::pair<std::string, bool>>{{b58(user), true}, {entry, true}}));
}

TEST_F(LotteryCli, EnterRefusals) {
  struct Case {
    std::string name;
    LotteryFields fields;
    bool with_pool;
    std::string count;
    int exit_code;
    std::string err;
  };
  LotteryFields drawn = fields();
  drawn.drawn = 1;
  LotteryFields ended = fields();
  ended.end_time = 1;
  LotteryFields pricey = fields();
  // Half of the u64 range is 9223372036854775807. Two such tickets would still fit in a u64, three
  // do not, so the case needs a count of 3.
  pricey.ticket_price = UINT64_MAX / 2;
  const std::vector<Case> cases = {
      // A lottery that takes no entry refuses it, and the run fails.
      {"drawn", drawn, true, "1", 1, "Lottery has already been drawn.\nerror: InvalidArgument\n"},
      {"ended", ended, true, "1", 1, "Lottery has ended.\nerror: InvalidArgument\n"},
      {"a cost past u64", pricey, true, "3", 1,
       "Error: 3 tickets at 9223372036854775807 each cost more than the largest LP amount.\n"},
      {"no pool", fields(), false, "1", 3, "Error: could not read the pool to find its LP mint.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    node_.reset();
    // Leaving out the pool while the lottery is present separates "no pool" from a missing
    // lottery, which is tested after the loop.
    if (c.with_pool) preload_pool_of(user);
    preload_lottery(c.fields);
    VmrRun r = lottery_cmd({"enter", b58(lottery), c.count});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_TRUE(sends().empty());
  }
  node_.reset();
  VmrRun missing = lottery_cmd({"enter", b58(lottery), "1"});
  EXPECT_EQ(missing.exit_code, 3);
  EXPECT_TRUE(missing.err.starts_with("Lottery not found.\n")) << missing.err;
  // Right owner and right size but all zero, so the magic is missing: the account is found and
  // then rejected as invalid, with exit 1 instead of 3.
  preload(lottery, default_program_id(), std::vector<uint8_t>(152, 0));
  VmrRun invalid = lottery_cmd({"enter", b58(lottery), "1"});
  EXPECT_EQ(invalid.exit_code, 1);
  EXPECT_TRUE(invalid.err.starts_with("Invalid lottery account.\n")) << invalid.err;
}

// The signer is the lottery's authority through fields(). No pool is preloaded, since the draw
// needs just the lottery.
TEST_F(LotteryCli, DrawByTheAuthoritySendsTheSeed) {
  preload_lottery(fields());
  const int64_t before = std::time(nullptr);
  VmrRun r = lottery_cmd({"draw", b58(lottery)});
  const int64_t after = std::time(nullptr);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("\nDrawing lottery winner...\n  Total Tickets: 12\n"
                       "  Prize Pool: 12000000000\n"),
            std::string::npos);
  EXPECT_TRUE(r.err.ends_with("Use 'vmr lottery show " + b58(lottery) + "' to see the winner.\n"))
      << r.err;
  auto txs = sends();
  ASSERT_EQ(txs.size(), 1u);
  const auto& ix = txs[0].instructions.at(0);
  EXPECT_EQ(ix.accounts,
            (std::vector<LoggedAccount>{
                {b58(lottery), "w"}, {b58(user), "sw"}, {b58(kSlotHashesSysvarId), "-"}}));
  // 32 hex characters are 16 bytes: the 8-byte tag and the 8-byte seed.
  ASSERT_EQ(ix.data.size(), 32u);
  EXPECT_EQ(ix.data.substr(0, 16), "11bc7c4d5a226113");
  // The seed is the current time XORed with this constant. Applying the same XOR again gives the
  // time back, which must lie between the two clock readings.
  const auto seed_time = static_cast<int64_t>(le_value(ix.data.substr(16)) ^ 0xDEADBEEF);
  EXPECT_GE(seed_time, before);
  EXPECT_LE(seed_time, after);
}

TEST_F(LotteryCli, DrawRefusals) {
  LotteryFields theirs = fields();
  theirs.authority = fixture_key(0x01);
  LotteryFields drawn = fields();
  drawn.drawn = 1;
  LotteryFields unsold = fields();
  unsold.total_tickets = 0;
  struct Case {
    std::string name;
    LotteryFields fields;
    int exit_code;
    std::string err;
  };
  // "drawn" exits with 0 and "no tickets" with 1, although neither sends anything.
  const std::vector<Case> cases = {
      {"another authority", theirs, 1,
       "Error: You are not the lottery authority.\n  Authority: " + b58(fixture_key(0x01)) + "\n"},
      // Drawn already: the draw asked for is there. No ticket sold: no draw can be made.
      {"drawn", drawn, 0, "Lottery has already been drawn.\n"},
      {"no tickets", unsold, 1, "No tickets sold. Cannot draw lottery.\nerror: InvalidArgument\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The node is not reset between cases; each lottery replaces the previous one at the same
    // address.
    preload_lottery(c.fields);
    VmrRun r = lottery_cmd({"draw", b58(lottery)});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }
  // One check covers all cases, because the log was never cleared in between.
  EXPECT_TRUE(sends().empty());
}

// Builds an entry of 88 bytes: magic at 0, owner at 8, lottery at 40, first ticket at 72 and count
// at 80. It covers the tickets from `first` up to but not including `first + count`.
std::vector<uint8_t> entry_account(const Pubkey& owner, const Pubkey& lottery, uint64_t first,
                                   uint64_t count) {
  AccountBuilder b(88);
  b.text(0, "LOTENTRY").key(8, owner).key(40, lottery).u64(72, first).u64(80, count);
  return b.bytes();
}

TEST_F(LotteryCli, ClaimFindsTheCoveringEntry) {
  preload_pool_of(fixture_key(0x01));
  LotteryFields f = fields();
  f.drawn = 1;
  // Ticket 14 is the last one of the covering entry: first 10 and count 5 give 10 to 14. The entry
  // with first 0 and count 10 ends at 9, so picking the signer's first entry would be wrong.
  f.winning_ticket = 14;
  preload_lottery(f);
  const Pubkey covering = fixture_key(0xC2);
  preload(fixture_key(0xC1), default_program_id(), entry_account(user, lottery, 0, 10));
  preload(covering, default_program_id(), entry_account(user, lottery, 10, 5));
  // Entries of someone else, or of another lottery, are not the signer's.
  preload(fixture_key(0xC3), default_program_id(),
          entry_account(fixture_key(0x01), lottery, 14, 1));
  // Both decoys cover ticket 14 and differ from a match in one field each, the owner or the
  // lottery, so both fields must be compared.
  preload(fixture_key(0xC4), default_program_id(), entry_account(user, other, 14, 1));

  VmrRun r = lottery_cmd({"claim", b58(lottery)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(
      r.err.starts_with("Winning ticket: 14 (the program verifies your entry covers it)\n"
                        "\nClaiming lottery prize...\n"
                        "  Prize: 12000000000 LP tokens (12.000000)\n"))
      << r.err;
  EXPECT_TRUE(r.err.ends_with("Congratulations! You've claimed your prize.\n"));
  auto txs = sends();
  ASSERT_EQ(txs.size(), 1u);
  // The second account proves the choice: it must be the covering entry and not one of the other
  // three.
  EXPECT_EQ(txs[0].instructions.at(0).accounts,
            (std::vector<LoggedAccount>{{b58(lottery), "w"},
                                        {b58(covering), "w"},
                                        {b58(user), "sw"},
                                        {b58(ata(lp_mint)), "w"},
                                        {b58(vault), "w"},
                                        {b58(pool), "-"},
                                        {token_program, "-"}}));
  EXPECT_EQ(txs[0].instructions.at(0).data, "f43cf9153f5e7b7e");
}

TEST_F(LotteryCli, ClaimWithNothingToClaimEndsWithoutSending) {
  preload_pool_of(fixture_key(0x01));
  LotteryFields f = fields();
  f.drawn = 1;
  // One past the end of the entry, which covers 10 to 14. An inclusive upper bound would wrongly
  // claim here.
  f.winning_ticket = 15;
  preload_lottery(f);
  preload(fixture_key(0xC1), default_program_id(), entry_account(user, lottery, 10, 5));
  VmrRun one = lottery_cmd({"claim", b58(lottery)});
  EXPECT_EQ(one.exit_code, 0) << one.err;
  EXPECT_TRUE(
      one.err.ends_with("None of your 1 entry covers the winning ticket (15). Nothing to claim.\n"))
      << one.err;
  // A second entry that does not cover ticket 15 either; it also checks the plural in the message.
  preload(fixture_key(0xC2), default_program_id(), entry_account(user, lottery, 0, 10));
  VmrRun two = lottery_cmd({"claim", b58(lottery)});
  EXPECT_TRUE(two.err.ends_with(
      "None of your 2 entries covers the winning ticket (15). Nothing to claim.\n"))
      << two.err;

  // The entries stay on the node, so the state of the lottery alone decides the next two runs.
  // Comparing the whole text shows that they stop before the winning ticket is printed.
  f.drawn = 0;
  preload_lottery(f);
  const VmrRun early = lottery_cmd({"claim", b58(lottery)});
  EXPECT_EQ(early.exit_code, 1);
  EXPECT_EQ(early.err, "Lottery has not been drawn yet.\nerror: InvalidArgument\n");
  f.drawn = 1;
  f.claimed = 1;
  preload_lottery(f);
  EXPECT_EQ(lottery_cmd({"claim", b58(lottery)}).err, "Prize has already been claimed.\n");
  EXPECT_TRUE(sends().empty());
}

// The lottery itself can be drawn, so the command gets as far as sending and the scripted program
// error is what fails it. The run must then exit with 3 and leave out the closing hint about the
// winner.
TEST_F(LotteryCli, AFailedTransactionFails) {
  preload_lottery(fields());
  script_program_error(6029);
  VmrRun r = lottery_cmd({"draw", b58(lottery)});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_NE(r.err.find("Transaction failed: "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("to see the winner"), std::string::npos);
}

}  // namespace
}  // namespace vmr::testing
