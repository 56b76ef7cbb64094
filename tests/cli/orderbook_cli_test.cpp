// `vmr orderbook` (and `vmr book`) as a user meets it, against the local node: the help text and
// unknown words, list over preloaded books, the ladder of show, and what init, place, cancel and
// fill preview, simulate and send (each recorded instruction with its accounts and data).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cli/orderbook_fixture.hpp"
#include "core/known_tokens.hpp"
#include "support/cli_case.hpp"
#include "support/vmr_in_process.hpp"

namespace vmr::testing {

namespace {

// Drives the order-book commands against the local node and checks three things: the exit code,
// the text on standard error and the instructions the node recorded. A case stores the accounts a
// command will read, runs it through book_cmd or a CliCase table, then reads the node's log back.
// logged() holds simulations as well as sends, while landed() holds sends alone, which is how a
// dry run is told from a real one. Accounts and log live in the node, so a case that needs a
// second clean start resets it, calls SetUp again and only then stores its books.
const std::string kBookNextSteps = "\nNext steps:\n";

class OrderbookCli : public OrderbookFixture {
 protected:
  // Runs `vmr --rpc-url <node> orderbook <words...>`, the signer configured when asked.
  VmrRun book_cmd(const std::vector<std::string>& words, bool with_keypair = true) {
    return run_family("orderbook", words, with_keypair);
  }

  // Simulations are kept here, unlike in landed(), so an empty result shows that a refused command
  // neither simulated nor sent a transaction.
  std::vector<LoggedTransaction> logged() { return parse_node_log(node_.log()); }
};

// ---- dispatch and help ------------------------------------------------------------------------

TEST_F(OrderbookCli, HelpAndUnknownWords) {
  // The empty list is a bare `vmr orderbook`: with no word at all the command prints the help and
  // exits 0, where a word it does not know exits 1.
  for (const auto& words :
       std::vector<std::vector<std::string>>{{}, {"help"}, {"--help"}, {"-h"}}) {
    SCOPED_TRACE(args_trace(words));
    VmrRun r = book_cmd(words);
    EXPECT_EQ(r.exit_code, 0);
    // The byte count stands in for a copy of the whole help text. An edit that changes its length
    // must change this number and the one for the alias below.
    EXPECT_EQ(r.err.size(), 1762u);
    EXPECT_TRUE(r.err.starts_with("Hybrid AMM + Limit Orderbook\n\n")) << r.err;
  }
  // Goes through run_vmr directly because book_cmd fixes the family word to "orderbook", and here
  // that word itself is under test.
  VmrRun alias = run_vmr({"book", "help"});
  EXPECT_EQ(alias.exit_code, 0);
  EXPECT_EQ(alias.err.size(), 1762u);

  VmrRun unknown = book_cmd({"nope"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.err,
            "Unknown orderbook subcommand: nope\nRun 'vmr orderbook help' for usage.\n"
            "error: InvalidArgument\n");
}

// ---- list -------------------------------------------------------------------------------------

TEST_F(OrderbookCli, ListShowsBooksWithOrdersAndCountsTheHiddenOnes) {
  const Pubkey full = fixture_key(0xC1), empty1 = fixture_key(0xC2), empty2 = fixture_key(0xC3),
               no_magic = fixture_key(0xC4);
  // Order fields run owner, price, amount, expiry, side (0 buy, 1 sell), active. This book
  // therefore has two active bids and one ask that is no longer active.
  preload_book(full, 3,
               {{fixture_key(8), 1'000'000, 5, 0, 0, 1},
                {fixture_key(8), 1'250'000, 5, 0, 0, 1},
                {fixture_key(9), 2'500'000, 5, 0, 1, 0}},
               pool);
  preload_book(empty1, 0, {}, pool);
  preload_book(empty2, 0, {}, fixture_key(0xA7));
  // Of the same size but no book: fetched and counted, never shown.
  preload(no_magic, default_program_id(), std::vector<uint8_t>(4736, 0));
  // Another size is not asked for at all.
  preload_book(fixture_key(0xC5), 1, {{}}, pool, 4000);

  const std::string header =
      fmt::format("{:<44}  {:<44}  {:>6}  {:>6}  {:>12}  {:>12}\n", "Orderbook", "Pool", "Active",
                  "Total", "Best Bid", "Best Ask") +
      std::string(130, '-') + "\n";
  // Two of the three orders are active. The best bid is the higher of the two, 1'250'000 / 1e6 =
  // 1.250000, and the ask column stays at "---" because the one ask is inactive.
  const std::string full_row = fmt::format("{:<44}  {:<44}  {:>6}  {:>6}  {:>12}  {:>12}\n",
                                           b58(full), b58(pool), 2, 3, "1.250000", "---");
  VmrRun r = book_cmd({"list"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Four accounts have the size asked for: the full book, the two empty ones and the one of zero
  // bytes. One row is shown, so 4 - 1 = 3 are reported as hidden, the account that is no book
  // among them.
  EXPECT_EQ(r.err, "Fetching orderbooks from " + node_.url() + "...\n\n" + header + full_row +
                       "\n4 orderbooks (1 with orders, 2 total active orders)\n"
                       "(3 empty orderbooks hidden, use --all to show)\n");

  VmrRun all = book_cmd({"list", "--all"});
  ASSERT_EQ(all.exit_code, 0) << all.err;
  EXPECT_NE(all.err.find(full_row), std::string::npos);
  for (const Pubkey& e : {empty1, empty2}) {
    // The second empty book was stored under another pool, so its row proves that the pool column
    // comes from each book's own data.
    const Pubkey& p = e == empty1 ? pool : fixture_key(0xA7);
    EXPECT_NE(all.err.find(fmt::format("{:<44}  {:<44}  {:>6}  {:>6}  {:>12}  {:>12}\n", b58(e),
                                       b58(p), 0, 0, "---", "---")),
              std::string::npos)
        << all.err;
  }
  // With --all the totals are the last line: no hidden count follows, although the account that is
  // no book is still among the four.
  EXPECT_TRUE(all.err.ends_with("\n4 orderbooks (1 with orders, 2 total active orders)\n"))
      << all.err;

  // The limit cuts rows; what it cuts is counted as hidden. A limit that is not a number is 50.
  VmrRun one = book_cmd({"list", "--all", "--limit", "1"});
  ASSERT_EQ(one.exit_code, 0);
  // The totals add the last two newlines, a blank line and the sentence itself: 2 + 2 + 1 + 2 = 7.
  // A second row would make it 8.
  EXPECT_EQ(std::count(one.err.begin(), one.err.end(), '\n'), 7);  // fetch, blank, header 2, row
  VmrRun zero = book_cmd({"list", "--limit", "0"});
  // Zero is taken as a real limit and not as the default. The orders are summed over the rows
  // shown, so with no row the full book counts as hidden and its two active orders drop out of the
  // totals.
  EXPECT_TRUE(
      zero.err.ends_with("\n4 orderbooks (0 with orders, 0 total active orders)\n"
                         "(4 empty orderbooks hidden, use --all to show)\n"))
      << zero.err;
  // The option after the unreadable number must still be honoured: --all comes last here, and the
  // output ends at the totals with no hidden line.
  VmrRun lenient = book_cmd({"list", "--limit", "many", "--all"});
  EXPECT_NE(lenient.err.find(full_row), std::string::npos);
  EXPECT_TRUE(lenient.err.ends_with("total active orders)\n"));
  // For list, a trailing --limit without a value is tolerated and the rows still appear; place
  // refuses an option left without its value.
  VmrRun last = book_cmd({"list", "--limit"});
  EXPECT_NE(last.err.find(full_row), std::string::npos);
}

TEST_F(OrderbookCli, ListWithoutBooksAndWithoutTheNode) {
  VmrRun none = book_cmd({"list"});
  EXPECT_EQ(none.exit_code, 0);
  EXPECT_EQ(none.err, "Fetching orderbooks from " + node_.url() + "...\n\nNo orderbooks found.\n");
  // The count of 100 is far above what one command should need, so a repeated request would meet
  // the same 503 and not an answer.
  node_.admin("faults",
              R"({"method":"getProgramAccounts","count":100,"status":503,"body":"down"})");
  VmrRun down = book_cmd({"list"});
  // Exit code 2 marks a node that could not be asked. Refused arguments give 1, and a missing
  // account or a failed simulation gives 3.
  EXPECT_EQ(down.exit_code, 2);
  EXPECT_NE(down.err.find("Error: Failed to fetch orderbooks from RPC\n"), std::string::npos);
}

// ---- show -------------------------------------------------------------------------------------

TEST_F(OrderbookCli, ShowNamesTheTokensOfThePool) {
  PoolFields f = pool_fields();
  // The names in the heading come from the pool's mints, so the pool is given two mints of the
  // known-token table in place of the fixture's own.
  f.mint0 = *pubkey_from_base58(find_known_token_by_symbol("SOL")->mint);
  f.mint1 = *pubkey_from_base58(find_known_token_by_symbol("USDC")->mint);
  preload_pool(f, pool);
  // One active bid at 1.0, one active ask at 1.1 and an inactive ask in slot 2. The spread is 1.1
  // - 1.0 = 0.1 and the mid 1.05, and 0.1 / 1.05 gives the 9.52% below. Sizes are in SOL's nine
  // decimals: 2'000'000'000 is 2.00 and 500'000'000 is 0.5000.
  preload_book(book, 3,
               {{fixture_key(8), 1'000'000, 2'000'000'000, 0, 0, 1},
                {fixture_key(9), 1'100'000, 500'000'000, 0, 1, 1},
                {fixture_key(9), 1'200'000, 7, 0, 1, 0}},
               pool);
  const std::string text = b58(book);
  // The heading shortens the address to its first and last four characters, while the command
  // itself is given the full one.
  const std::string short_address = text.substr(0, 4) + "..." + text.substr(text.size() - 4);
  VmrRun r = book_cmd({"show", text, "--no-color", "--all"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "\n  SOL/USDC  " + short_address +
                       "  2 active +1 filled\n"
                       "\n"
                       "                     Depth    Price      Size     Total    #\n"
                       "  ──────────────────────────────────────────────────────────\n"
                       "  ████████████████████████ │   1.1000    0.5000    0.5000  \n"
                       "  ═══════════ spread 0.1000 (9.52%)  mid 1.0500 ════════════\n"
                       "  ████████████████████████ │   1.0000      2.00      2.00  \n"
                       "  ──────────────────────────────────────────────────────────\n"
                       "  ▼ bid 2.00 SOL    ▲ ask 0.5000 SOL    1+1 levels\n"
                       "\n"
                       "  INACTIVE (1)\n"
                       "    2  ASK   1.2000 0.000000\n");
  // Without --no-color the ladder is coloured, but only a terminal gets the colours: a pipe
  // gets the plain ladder.
  VmrRun coloured = book_cmd({"show", text});
  ASSERT_EQ(coloured.exit_code, 0);
  EXPECT_NE(coloured.err.find("SOL/USDC"), std::string::npos);
  EXPECT_EQ(coloured.err.find('\x1b'), std::string::npos) << coloured.err;
  // Inactive orders are listed on request: this run left out --all, so the section seen above must
  // be gone though the book still holds one.
  EXPECT_EQ(coloured.err.find("INACTIVE"), std::string::npos);

  // A pool that cannot be read leaves neutral names.
  preload_book(book, 0, {}, fixture_key(0xAE));
  // The book was stored again with no orders under a pool the node does not have. That is no
  // failure: the exit code stays 0 and "empty" takes the place of the ladder.
  VmrRun orphan = book_cmd({"show", text, "--no-color"});
  EXPECT_EQ(orphan.exit_code, 0);
  EXPECT_EQ(orphan.err, "\n  Token0/Token1  " + short_address + "  empty\n\n");
}

TEST_F(OrderbookCli, ShowRefusals) {
  const Pubkey small = fixture_key(0xB1), foreign = fixture_key(0xB2);
  // Right owner but 79 bytes, one less than the 80 that come before the first order slot, so the
  // size alone is the reason to refuse.
  preload(small, default_program_id(), std::vector<uint8_t>(79, 0));
  // The opposite of the account above: the bytes are those of a proper book, and the owning
  // program alone gives it away.
  preload(foreign, kTokenProgramId, orderbook_account(0, {}).bytes());
  const std::string absent = b58(fixture_key(0xB9));
  // No case sets a key pair, since show signs nothing. "0OIl" consists of the four letters and
  // digits that the base58 alphabet leaves out, so it can never decode to an address.
  const std::vector<CliCase> cases = {
      {{"show"},
       {},
       1,
       {"Error: Orderbook address required\nUsage: vmr orderbook show <orderbook>\n"
        "error: MissingArgument\n"}},
      {{"show", "0OIl"}, {}, 1, {"Error: Invalid orderbook address\nerror: InvalidAddress\n"}},
      {{"show", absent}, {}, 3, {"Orderbook not found: " + absent + "\nerror: AccountNotFound\n"}},
      {{"show", b58(small)},
       {},
       1,
       {"Invalid orderbook data (too small)\nerror: InvalidArgument\n"}},
      {{"show", b58(foreign)},
       {},
       1,
       {"is not owned by the program " + b58(default_program_id()), "error: InvalidAccountData\n"}},
  };
  // Taken by value because the node's URL and the family word are inserted in front. The trace is
  // set before that and so names just the words that differ between cases.
  for (CliCase c : cases) {
    SCOPED_TRACE(args_trace(c.args));
    c.args.insert(c.args.begin(), {"--rpc-url", node_.url(), "orderbook"});
    expect_cli_case(c, run_vmr_in_process);
  }
  // Set after the table, whose cases need working reads. The same absent address that gave exit
  // code 3 there now gives 2: an account that could not be read must not be reported as missing.
  node_.admin("faults", R"({"method":"getAccountInfo","count":100,"status":503,"body":"down"})");
  VmrRun down = book_cmd({"show", absent});
  EXPECT_EQ(down.exit_code, 2);
  EXPECT_NE(down.err.find("Error: Failed to fetch orderbook: error."), std::string::npos);
}

// ---- init -------------------------------------------------------------------------------------

// The new book's address as the preview names it.
std::string previewed_book(const std::string& err) {
  // The leading newline ties the label to the start of a line. The address then runs up to the
  // next newline, or to the end of the text, because substr clamps a length that is too large.
  // Without the label the result is empty.
  const std::string label = "\nOrderbook: ";
  const size_t at = err.find(label);
  if (at == std::string::npos) return "";
  return err.substr(at + label.size(), err.find('\n', at + label.size()) - at - label.size());
}

TEST_F(OrderbookCli, InitSimulatesThenCreatesTheBook) {
  VmrRun dry = book_cmd({"init", b58(pool), "--dry-run"});
  ASSERT_EQ(dry.exit_code, 0) << dry.err;
  // If the label were missing this would be empty, and the preview compared next, which has the
  // address between two lines, would not match.
  const std::string dry_book = previewed_book(dry.err);
  EXPECT_NE(dry.err.find("\n=== INITIALIZE ORDERBOOK ===\nPool: " + b58(pool) + "\nOrderbook: " +
                         dry_book + "\nAuthority: " + b58(user) + "\nMode: DRY RUN\n\n"),
            std::string::npos)
      << dry.err;
  EXPECT_NE(dry.err.find("\n=== SIMULATION RESULT ===\nStatus:        SUCCESS\n"),
            std::string::npos);
  auto txs = logged();
  ASSERT_EQ(txs.size(), 1u);
  EXPECT_EQ(txs[0].kind, "simulate");
  ASSERT_EQ(txs[0].instructions.size(), 2u);
  // Instruction 0 creates the account and instruction 1 initializes it. The new book signs with
  // its own fresh key, hence "sw", and the address sent must be the one the preview showed.
  EXPECT_EQ(txs[0].instructions[1].accounts[0], (LoggedAccount{dry_book, "sw"}));

  node_.reset();
  // GoogleTest calls SetUp once, before the test body, so after a reset it has to be called by
  // hand to prepare the node again.
  SetUp();
  VmrRun r = book_cmd({"init", b58(pool)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string fresh = previewed_book(r.err);
  EXPECT_NE(fresh, dry_book);  // every run makes its own key pair
  EXPECT_NE(r.err.find("\n=== TRANSACTION CONFIRMED ===\n"), std::string::npos);
  EXPECT_EQ(r.err.find("DRY RUN"), std::string::npos);
  EXPECT_NE(r.err.find(kBookNextSteps + "  $ vmr orderbook place " + fresh +
                       "\n  $ vmr orderbook show " + fresh + "\n"),
            std::string::npos)
      << r.err;
  // Passing true keeps the System program's CreateAccount, which landed() leaves out by default.
  // Without it one instruction would remain and the check for two would fail.
  expect_init_instructions(landed(true), fresh);
}

TEST_F(OrderbookCli, InitRefusals) {
  // The case with the malformed pool names no key pair either, yet the address is what is
  // reported: the pool is judged before the signer. The last two cases have a good pool and fail
  // on the key pair.
  const std::vector<CliCase> cases = {
      {{"init"},
       {},
       1,
       {"Error: Pool address required\nUsage: vmr orderbook init <pool>\n"
        "error: MissingArgument\n"}},
      {{"init", "not-a-key"}, {}, 1, {"Error: Invalid pool address\nerror: InvalidAddress\n"}},
      {{"init", b58(pool)}, {}, 1, {"Error: No keypair specified.\nerror: InvalidArgument\n"}},
      {{"init", b58(pool), "--keypair", "/nonexistent/id.json"},
       {},
       1,
       {"Error: Failed to load keypair: error.FileNotFound\nerror: InvalidArgument\n"}},
  };
  for (CliCase c : cases) {
    SCOPED_TRACE(args_trace(c.args));
    c.args.insert(c.args.begin(), {"--rpc-url", node_.url(), "orderbook"});
    expect_cli_case(c, run_vmr_in_process);
  }
  // Covers all the cases above at once: each was turned down before a transaction reached the
  // node, not even for simulation.
  EXPECT_TRUE(logged().empty());
}

// ---- place, cancel, fill ----------------------------------------------------------------------

TEST_F(OrderbookCli, PlaceSendsTheSidesVaultAndToken) {
  struct Case {
    std::string type;
    Pubkey vault, mint;
    std::string side_name, side_hex;
  };
  // The side decides which token is at stake. A buy goes through vault1 and the signer's account
  // of mint1, a sell through vault0 and mint0. Swapped rows would show up in the accounts as well
  // as in the final data byte.
  const Case cases[] = {{"buy", vault1, mint1, "BUY", "00"}, {"sell", vault0, mint0, "SELL", "01"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Each round needs an empty log, or the second would find the first one's send and count two
    // instructions. The pool and the book are stored after SetUp so that they belong to the new
    // start.
    node_.reset();
    SetUp();
    preload_standard_pool(pool_fields());
    preload_book(book, 0, {}, pool);
    const std::vector<std::string> words = {"place",  b58(book), "--price",  "1050000",
                                            "--type", c.type,    "--amount", "100000000"};
    const std::string preview = "\n=== PLACE LIMIT ORDER ===\nOrderbook: " + b58(book) +
                                "\nPool:      " + b58(pool) + "\nType:      " + c.side_name +
                                "\nPrice:     1050000\nAmount:    100000000\n";
    std::vector<std::string> dry_words = words;
    dry_words.push_back("--dry-run");
    VmrRun dry = book_cmd(dry_words);
    ASSERT_EQ(dry.exit_code, 0) << dry.err;
    EXPECT_TRUE(dry.err.starts_with(preview + "Mode:      DRY RUN\n\n")) << dry.err;
    // The dry run has been simulated by now, and landed() shows that it sent nothing. The single
    // instruction counted further down therefore belongs to the real run.
    EXPECT_TRUE(landed().empty());

    VmrRun r = book_cmd(words);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The send engine's progress lines stand between the preview and the outcome.
    EXPECT_TRUE(r.err.starts_with(preview + "\n")) << r.err;
    EXPECT_NE(r.err.find("\n=== TRANSACTION CONFIRMED ===\n"), std::string::npos);
    EXPECT_NE(r.err.find(kBookNextSteps + "  $ vmr orderbook show " + b58(book) +
                         "\n  $ vmr orderbook cancel " + b58(book) + "\n"),
              std::string::npos)
        << r.err;
    const auto ixs = landed();
    ASSERT_EQ(ixs.size(), 1u);
    EXPECT_EQ(ixs[0].accounts, order_accounts(c.vault, c.mint));
    // The data is the tag, the price and the amount as eight little-endian bytes each, and one
    // byte for the side. For the price, 1'050'000 is 0x100590 and is recorded as 9005100000000000.
    EXPECT_EQ(ixs[0].data,
              std::string(kPlaceTagHex) + le_hex(1'050'000) + le_hex(100'000'000) + c.side_hex);
  }
}

TEST_F(OrderbookCli, PlaceRefusals) {
  preload_standard_pool(pool_fields());
  preload_book(book, 0, {}, pool);
  // Two books that fail after the arguments have passed: the first names a pool that is not
  // stored, the second has a book's bytes but belongs to the System program.
  const Pubkey orphan = fixture_key(0xB6), foreign = fixture_key(0xB7);
  preload_book(orphan, 0, {}, fixture_key(0xAE));
  preload(foreign, kSystemProgramId, orderbook_account(0, {}).bytes());
  const std::string b = b58(book);
  const auto keyed = [&](std::vector<std::string> words) {
    words.insert(words.begin(), {"--rpc-url", node_.url(), "orderbook"});
    return words;
  };
  // The signer comes from the environment, so a case can drop it by giving an empty map, as the
  // one expecting "No keypair specified" does.
  const std::map<std::string, std::string> env = {{"VELMOR_KEYPAIR", keypair_path}};
  // The first two cases lack the order options too and are still refused for the address, so that
  // is judged first. Type words are case-sensitive. A price of 1.5 is reported as missing, because
  // prices are whole numbers. With "sell" and then "buy" the command gets past the type and stops
  // at the missing price, so repeating --type is allowed while each value is known.
  const std::vector<CliCase> cases = {
      {keyed({"place"}), env, 1, {"Error: Orderbook address required\nerror: InvalidArgument\n"}},
      {keyed({"place", "zz0"}),
       env,
       1,
       {"Error: Invalid orderbook address\nerror: InvalidAddress\n"}},
      {keyed({"place", b, "--price", "1", "--amount", "1"}),
       env,
       1,
       {"Error: Order type required (--type buy|sell)\nerror: InvalidArgument\n"}},
      {keyed({"place", b, "--type", "BUY", "--price", "1", "--amount", "1"}),
       env,
       1,
       {"Error: Invalid value for --type: 'BUY'\nerror: InvalidArgument\n"}},
      // Every type given is buy or sell: an unknown one is refused, never passed over for the one
      // before it.
      {keyed({"place", b, "--type", "sell", "--type", "up", "--price", "1", "--amount", "1"}),
       env,
       1,
       {"Error: Invalid value for --type: 'up'\nerror: InvalidArgument\n"}},
      {keyed({"place", b, "--type", "sell", "--type", "buy", "--amount", "1"}),
       env,
       1,
       {"Error: Price required (--price <amount>)\n"}},
      {keyed({"place", b, "--type", "buy", "--price", "1.5", "--amount", "1"}),
       env,
       1,
       {"Error: Price required (--price <amount>)\n"}},
      {keyed({"place", b, "--type", "buy", "--price", "1"}),
       env,
       1,
       {"Error: Amount required (--amount <amount>)\nerror: InvalidArgument\n"}},
      // An option without its value is refused as such, before anything is read.
      {keyed({"place", b, "--type", "buy", "--price", "1", "--amount"}),
       env,
       1,
       {"Error: option '--amount' for 'vmr orderbook place' needs a value\n"
        "error: InvalidArgument\n"}},
      {keyed({"place", b, "--type", "buy", "--price", "1", "--amount", "1", "--slippage", "1"}),
       env,
       1,
       {"Error: unknown option '--slippage' for 'vmr orderbook place'\n"
        "error: InvalidArgument\n"}},
      {keyed({"place", b, "--type", "buy", "--price", "1", "--amount", "1"}),
       {},
       1,
       {"Error: No keypair specified.\nerror: InvalidArgument\n"}},
      {keyed({"place", b58(fixture_key(0xBF)), "--type", "buy", "--price", "1", "--amount", "1"}),
       env,
       1,
       {"Error: Failed to read orderbook account\nerror: InvalidArgument\n"}},
      {keyed({"place", b58(orphan), "--type", "buy", "--price", "1", "--amount", "1"}),
       env,
       1,
       {"Error: Failed to read pool account\nerror: InvalidArgument\n"}},
      {keyed({"place", b58(foreign), "--type", "buy", "--price", "1", "--amount", "1"}),
       env,
       1,
       {"is not owned by the program", "error: InvalidAccountData\n"}},
  };
  for (const CliCase& c : cases) {
    SCOPED_TRACE(args_trace(c.args));
    expect_cli_case(c, run_vmr_in_process);
  }
  // Holds for the last three cases too, which get as far as reading accounts from the node: a read
  // that fails or finds the wrong owner stops the command before a transaction is simulated.
  EXPECT_TRUE(logged().empty());
}

TEST_F(OrderbookCli, CancelRefundsThroughTheOrdersSide) {
  struct Case {
    uint8_t side;
    Pubkey vault, mint;
    std::string side_name;
  };
  // The user gives no side to cancel, only an order number. The command must read the side from
  // the stored order and pick the vault and token account from it.
  const Case cases[] = {{0, vault1, mint1, "BUY"}, {1, vault0, mint0, "SELL"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side_name);
    node_.reset();
    SetUp();
    preload_standard_pool(pool_fields());
    // Order 0 is a buy in both rounds and order 1, the one cancelled, takes the side under test.
    // In the sell round a command that read slot 0 would print BUY and name vault1.
    preload_book(book, 2, {{user, 1, 1, 0, 0, 1}, {user, 2, 2, 0, c.side, 1}}, pool);
    const std::string preview = "\n=== CANCEL ORDER ===\nOrderbook: " + b58(book) +
                                "\nOrder ID:  1\nSide:      " + c.side_name + "\n";
    VmrRun dry = book_cmd({"cancel", b58(book), "--order-id", "1", "--dry-run"});
    ASSERT_EQ(dry.exit_code, 0) << dry.err;
    EXPECT_TRUE(dry.err.starts_with(preview + "Mode:      DRY RUN\n\n")) << dry.err;
    EXPECT_TRUE(landed().empty());
    VmrRun r = book_cmd({"cancel", b58(book), "--order-id", "1"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The send engine's progress lines stand between the preview and the outcome.
    EXPECT_TRUE(r.err.starts_with(preview + "\n")) << r.err;
    EXPECT_NE(r.err.find("\n=== TRANSACTION CONFIRMED ===\n"), std::string::npos);
    EXPECT_EQ(r.err.find("Next steps"), std::string::npos);
    const auto ixs = landed();
    ASSERT_EQ(ixs.size(), 1u);
    EXPECT_EQ(ixs[0].accounts, order_accounts(c.vault, c.mint));
    // Just the tag and the order's index as eight little-endian bytes, 0100000000000000. The side
    // is left out of the data and shows in the accounts alone.
    EXPECT_EQ(ixs[0].data, std::string(kCancelTagHex) + le_hex(1));
  }
}

TEST_F(OrderbookCli, FillPaysTheOrderOwner) {
  // The owner differs from the signer on purpose. If they were the same key, naming the keeper's
  // token accounts where the owner's belong would go unnoticed.
  const Pubkey owner = fixture_key(0x0C);
  preload_standard_pool(pool_fields());
  preload_book(book, 1, {{owner, 1'000'000, 5, 0, 1, 1}}, pool);
  VmrRun dry = book_cmd({"fill", b58(book), "--dry-run", "--order-id", "0"});
  ASSERT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_TRUE(dry.err.starts_with("\n=== FILL ORDER (KEEPER) ===\nOrderbook: " + b58(book) +
                                  "\nOrder ID:  0\nMode:      DRY RUN\n\n"))
      << dry.err;
  EXPECT_TRUE(landed().empty());
  VmrRun r = book_cmd({"fill", b58(book), "--order-id", "0"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto ixs = landed();
  ASSERT_EQ(ixs.size(), 1u);
  // Unlike place and cancel, a fill names both vaults and both of the owner's token accounts; the
  // keeper appears just as the signer who pays the fee.
  EXPECT_EQ(ixs[0].accounts, fill_accounts(owner));
  EXPECT_EQ(ixs[0].data, std::string(kFillTagHex) + le_hex(0));
}

TEST_F(OrderbookCli, OrderIdRefusals) {
  preload_standard_pool(pool_fields());
  // Five orders have the numbers 0 to 4, so asking for 5 below tests the first number past the
  // end.
  preload_book(book, 5, std::vector<OrderFields>(5), pool);
  const Pubkey big = fixture_key(0xB8), cut = fixture_key(0xBA);
  preload_book(big, 200, std::vector<OrderFields>(64), pool);
  // 80 + 4 * 64 = 336 bytes: room for orders 0 to 3, though the count byte claims ten. Order 5
  // passes the check against the count, but its slot would begin at 80 + 5 * 64 = 400, beyond the
  // end of the account.
  preload_book(cut, 10, std::vector<OrderFields>(4), pool, 80 + 4 * 64);
  const std::map<std::string, std::string> env = {{"VELMOR_KEYPAIR", keypair_path}};
  const auto line = [&](std::string sub, const Pubkey& at, std::vector<std::string> rest) {
    std::vector<std::string> words = {"--rpc-url", node_.url(), "orderbook", sub, b58(at)};
    words.insert(words.end(), rest.begin(), rest.end());
    return words;
  };
  // An unreadable number such as -1 is answered like a missing one. The other limits are the count
  // (5 of 5), the 64 slots (64 of a claimed 200) and the account's real length.
  const std::vector<CliCase> cases = {
      {line("cancel", book, {}), env, 1, {"Error: Order ID required (--order-id <id>)\n"}},
      {line("fill", book, {"--order-id", "-1"}),
       env,
       1,
       {"Error: Order ID required (--order-id <id>)\n"}},
      {line("cancel", book, {"--order-id", "5"}),
       env,
       1,
       {"Error: Order 5 not found (count=5)\nerror: InvalidArgument\n"}},
      // A book holds 64 slots whatever its count byte says.
      {line("fill", big, {"--order-id", "64"}),
       env,
       1,
       {"Error: Order 64 not found (count=200)\n"}},
      // The count says 10 but the account holds 4 slots: there is no order 5 to act on.
      {line("fill", cut, {"--order-id", "5"}),
       env,
       1,
       {"Error: Orderbook data too small for order 5\nerror: InvalidArgument\n"}},
      {{"--rpc-url", node_.url(), "orderbook", "fill"},
       env,
       1,
       {"Error: Orderbook address required\n"}},
  };
  for (const CliCase& c : cases) {
    SCOPED_TRACE(args_trace(c.args));
    expect_cli_case(c, run_vmr_in_process);
  }
  EXPECT_TRUE(logged().empty());
}

TEST_F(OrderbookCli, AFailedSimulationIsReportedAsSuch) {
  preload_standard_pool(pool_fields());
  preload_book(book, 1, {{user, 1, 1, 0, 0, 1}}, pool);
  // The book, the order and the signer are all in order here, so the scripted program error is the
  // one reason for the simulation to fail.
  script_program_error(6003);
  VmrRun r = book_cmd({"cancel", b58(book), "--order-id", "0", "--dry-run"});
  // The command itself worked and its simulation did not, which must still reach a calling script:
  // exit code 3, with the error name as the last line.
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.err.find("Status:        FAILED\n"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with("error: SimulationFailed\n")) << r.err;
}

}  // namespace
}  // namespace vmr::testing
