// `vmr registry` (and `vmr reg`) against the local node: the usage and exit statuses, what each
// sending subcommand previews and sends (the registry of init at its program address), the
// refusals before anything is sent, the pages of `list`, and a program error decoded.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/protocol_cli_fixture.hpp"
#include "support/cli_case.hpp"
#include "support/vmr_in_process.hpp"

namespace vmr::testing {
namespace {

// Each tag is sixteen hex digits, so eight bytes, and is handed to expect_dry_run_then_send as the
// instruction data a subcommand must produce. Two subcommands can take the same accounts, so the
// tag is what tells them apart, as with register and unregister.
constexpr std::string_view kRegistryInitTag = "1807f6e5d4c3b2a1";
constexpr std::string_view kRegisterTag = "291807f6e5d4c3b2";
constexpr std::string_view kUnregisterTag = "30291807f6e5d4c3";
constexpr std::string_view kInitiateTag = "4130291807f6e5d4";
constexpr std::string_view kCompleteTag = "524130291807f6e5";
constexpr std::string_view kCancelTag = "261504938271600f";

// Adds to the shared fixture what the registry tests need: a way to run the command word, the
// expected registry address, previews split from their "Mode" line, and registry accounts built
// byte by byte. The sending tests compare accounts, data and preview; the `list` tests first
// preload an account and then compare the printed page.
class RegistryCli : public ProtocolCliFixture {
 protected:
  // An arbitrary address for the subcommands that take --registry. It is not the address
  // registry_pda() derives, so a command that ignored the option and used the derived address
  // would fail the account comparison.
  const Pubkey registry = fixture_key(0x91);
  // Plays the incoming authority in the transfer tests and the stored authority in the `list`
  // tests, where it shows that the printed authority comes from the account data and not from the
  // signer.
  const Pubkey new_authority = fixture_key(0x92);

  // Runs one command line through the fixture. The `list` tests pass false for with_keypair
  // because reading a registry must work with no signer; `word` is there to try the short form
  // `reg`.
  VmrRun reg(const std::vector<std::string>& words, bool with_keypair = true,
             const std::string& word = "registry") {
    return run_family(word, words, with_keypair);
  }

  // The registry of `init`, worked out from its seed here.
  Pubkey registry_pda() const {
    // The seed is a fixed text with no authority in it, so one program has one such registry
    // address whoever pays for init.
    const PdaSeed seeds[] = {PdaSeed::text("registry")};
    return find_program_address(seeds, default_program_id())->address;
  }

  // The words with --dry-run last, then without it; the previews end with the "Mode" line and
  // the empty line.
  void expect_dry_run_then_send(const std::vector<std::string>& words,
                                const std::vector<LoggedAccount>& accounts, std::string_view data,
                                const std::string& preview, const std::string& mode_line) {
    // Works on a copy, because the words without --dry-run are needed too for the real send.
    std::vector<std::string> dry_words = words;
    dry_words.push_back("--dry-run");
    // The qualified name is required: this five-argument method hides the base method of the same
    // name, so an unqualified call with seven arguments would not compile. For init the dry run
    // must show the preview, "Mode:      DRY RUN" and an empty line, while the real send shows the
    // preview and the empty line alone.
    ProtocolCliFixture::expect_dry_run_then_send("registry", dry_words, words, accounts, data,
                                                 preview + mode_line + "\n", preview + "\n");
  }

  // Puts a registry account at `registry`. The count and the entries are separate parameters, so a
  // test can make them disagree; a null owner means the default program.
  void preload_registry(const Pubkey& authority, uint16_t count, const std::vector<Pubkey>& entries,
                        const Pubkey* owner = nullptr) {
    // The header takes 82 bytes and each entry 32, so six entries give 82 + 192 = 274 bytes. The
    // magic starts the account, the authority fills bytes 8 to 39, the count is the two bytes at
    // 80, and entry i starts at 82 + 32 * i.
    AccountBuilder b(82 + 32 * entries.size());
    b.magic("REGISTRY").key(8, authority).u16(80, count);
    for (size_t i = 0; i < entries.size(); ++i) b.key(82 + 32 * i, entries[i]);
    preload(registry, owner ? *owner : default_program_id(), b.bytes());
  }
};

// Asking for help, or giving no subcommand at all, succeeds under both command words and prints
// the same text, which says `vmr registry` even when `reg` was typed.
TEST_F(RegistryCli, UsageAndUnknownWords) {
  for (const auto& [word, words] :
       std::vector<std::pair<std::string, std::vector<std::string>>>{{"registry", {}},
                                                                     {"reg", {}},
                                                                     {"registry", {"help"}},
                                                                     {"reg", {"--help"}},
                                                                     {"registry", {"-h"}}}) {
    SCOPED_TRACE(word + " " + args_trace(words));
    VmrRun r = reg(words, true, word);
    EXPECT_EQ(r.exit_code, 0);
    // The start and the end are pinned exactly and the middle is sampled line by line, so options
    // can be added in between without breaking the test, but nothing may follow the notes.
    EXPECT_TRUE(
        r.err.starts_with("Pool Registry - the canonical on-chain enumeration of all "
                          "Velmor pools,\nfor indexers, UIs and aggregators.\n\n"
                          "USAGE:\n    vmr registry <subcommand> [options]\n\n"))
        << r.err;
    for (const char* line :
         {"    init                   Initialize global registry (one-time)\n",
          "        --limit <n>        Max pools to show (default: 50)\n",
          "        --offset <n>       Start offset (default: 0)\n",
          "        --complete         Complete pending transfer (signer = new authority)\n",
          "        --cancel           Cancel pending transfer\n"}) {
      EXPECT_NE(r.err.find(line), std::string::npos) << line;
    }
    // The registry option is not part of the usage text.
    EXPECT_EQ(r.err.find("--registry"), std::string::npos) << r.err;
    EXPECT_TRUE(
        r.err.ends_with("NOTES:\n"
                        "    - Only registry authority can register/unregister pools\n"
                        "    - Authority transfer uses 2-step commit-reveal pattern\n"
                        "    - Registry stores up to 1000 pools\n"));
  }
  // A keypair is supplied here, so the failure can come from the unknown word alone.
  VmrRun r = reg({"delete"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "Unknown registry subcommand: delete\nRun 'vmr registry help' for usage.\n"
            "error: InvalidArgument\n");
}

// Init takes no --registry: the address must be the derived one. The expected accounts are the
// registry as writable, the payer as signer and writable, and the system program as read-only.
TEST_F(RegistryCli, InitCreatesTheRegistryAtItsProgramAddress) {
  const Pubkey pda = registry_pda();
  expect_dry_run_then_send(
      {"init"}, {{b58(pda), "w"}, {b58(user), "sw"}, {b58(kSystemProgramId), "-"}},
      kRegistryInitTag,
      "\n=== INITIALIZE REGISTRY ===\nRegistry:  " + b58(pda) + "\nAuthority: " + b58(user) + "\n",
      "Mode:      DRY RUN\n");
  // The payer signs alone, and the node verified the signature.
  const auto log = nlohmann::json::parse(node_.log());
  // The log also holds entries from the dry run, so entries of any kind other than "send" are
  // skipped.
  for (const auto& tx : log["transactions"]) {
    if (tx["kind"] != "send") continue;
    // An ASSERT, because the next lines index the first signature and must not run when there is
    // none.
    ASSERT_EQ(tx["signatures"].size(), 1u);
    EXPECT_EQ(tx["signatures"][0]["pubkey"], b58(user));
    EXPECT_TRUE(tx["signatures"][0]["verified"].get<bool>());
  }
}

TEST_F(RegistryCli, RegisterAndUnregisterSendToTheNamedRegistry) {
  // Both subcommands expect the same accounts in the same order: the registry is written, the pool
  // is only referred to, and the authority signs.
  const std::vector<LoggedAccount> accounts = {
      {b58(registry), "w"}, {b58(pool), "-"}, {b58(user), "sw"}};
  expect_dry_run_then_send(
      {"register", b58(pool), "--registry", b58(registry)}, accounts, kRegisterTag,
      "\n=== REGISTER POOL ===\nRegistry: " + b58(registry) + "\nPool:     " + b58(pool) + "\n",
      "Mode:     DRY RUN\n");
  node_.reset();
  // The framework calls SetUp once per test, so after the node is reset the fixture's preparation
  // has to be repeated by hand before the second command pair.
  SetUp();
  // Options in any order after the pool; --keypair names the signer.
  expect_dry_run_then_send(
      {"unregister", b58(pool), "--keypair", keypair_path, "--registry", b58(registry)}, accounts,
      kUnregisterTag,
      "\n=== UNREGISTER POOL ===\nRegistry: " + b58(registry) + "\nPool:     " + b58(pool) + "\n",
      "Mode:     DRY RUN\n");
}

// Runs the three forms of transfer-auth, with a fresh node between them. Starting a transfer lists
// the new authority as a read-only account that does not sign; completing and cancelling need just
// the registry and the signer.
TEST_F(RegistryCli, TransferAuthorityInitiateCompleteCancel) {
  const std::string r = b58(registry), me = b58(user);
  expect_dry_run_then_send(
      {"transfer-auth", "--registry", r, "--new-authority", b58(new_authority)},
      {{r, "w"}, {me, "sw"}, {b58(new_authority), "-"}}, kInitiateTag,
      "\n=== INITIATE AUTHORITY TRANSFER ===\nRegistry:          " + r +
          "\nCurrent Authority: " + me + "\nNew Authority:     " + b58(new_authority) + "\n",
      "Mode:              DRY RUN\n");
  // A new blockhash: the same command within one blockhash's life signs the very same bytes,
  // which the node already holds.
  node_.admin("expire-blockhash");
  // The helper is given the preview alone, so the closing hint about the second step is checked
  // with one more send. The options are also swapped, to show that their order does not matter.
  VmrRun again = reg({"transfer-auth", "--new-authority", b58(new_authority), "--registry", r});
  EXPECT_TRUE(
      again.err.ends_with("\nTransfer initiated. New authority must call:\n"
                          "  vmr registry transfer-auth --complete --keypair <new_auth.json>\n"))
      << again.err;

  node_.reset();
  SetUp();
  // --complete wins over --cancel.
  expect_dry_run_then_send({"transfer-auth", "--cancel", "--complete", "--registry", r},
                           {{r, "w"}, {me, "sw"}}, kCompleteTag,
                           "\n=== COMPLETE AUTHORITY TRANSFER ===\nRegistry:   " + r +
                               "\nNew Authority (signer): " + me + "\n",
                           "Mode: DRY RUN\n");
  node_.reset();
  SetUp();
  expect_dry_run_then_send(
      {"transfer-auth", "--registry", r, "--cancel"}, {{r, "w"}, {me, "sw"}}, kCancelTag,
      "\n=== CANCEL AUTHORITY TRANSFER ===\nRegistry:  " + r + "\nAuthority: " + me + "\n",
      "Mode: DRY RUN\n");
}

// Each row gives a command line, the state of the keypair and the exact error text. Exact
// comparison also proves that a refused command prints no preview and that a refused `list` does
// not get as far as its "Fetching" line.
TEST_F(RegistryCli, RefusalsBeforeAnythingIsSent) {
  const std::string P = b58(pool), R = b58(registry);
  // Good points the environment variable at the fixture's keypair, None leaves it unset, and
  // Missing names a path with no file behind it.
  enum class Key { Good, None, Missing };
  struct Row {
    std::vector<std::string> words;
    Key key;
    std::string err;  // the whole of standard error
  };
  // Stops before the final "error:" line because `list` prints its usage line between the two,
  // while the other subcommands do not.
  const std::string missing_registry = "Error: Registry address required (--registry <address>)\n";
  const std::string no_keypair = "Error: No keypair specified.\nerror: InvalidArgument\n";
  const std::string bad_registry = "Error: Invalid registry address\nerror: InvalidAddress\n";
  // The rows also fix which complaint comes first. With a registry but neither keypair nor
  // --new-authority, transfer-auth reports the keypair; once the keypair is good, it asks for
  // --new-authority. The bad addresses differ in kind: "0OIl" is made of the four characters
  // base58 leaves out, while "bad" uses valid characters but is far too short for 32 bytes.
  const std::vector<Row> rows = {
      {{"register"},
       Key::Good,
       "Error: Pool address required\nUsage: vmr registry register <pool> --registry "
       "<address>\nerror: MissingArgument\n"},
      {{"unregister"},
       Key::Good,
       "Error: Pool address required\nUsage: vmr registry unregister <pool> --registry "
       "<address>\nerror: MissingArgument\n"},
      {{"register", "bad!", "--registry", R},
       Key::Good,
       "Error: Invalid pool address\nerror: InvalidAddress\n"},
      {{"register", P}, Key::Good, missing_registry + "error: InvalidArgument\n"},
      // A sending subcommand takes no option without its value and no word it does not know.
      {{"unregister", P, "--registry"},
       Key::Good,
       "Error: option '--registry' for 'vmr registry unregister' needs a value\n"
       "error: InvalidArgument\n"},
      {{"transfer-auth", "--registry", R, "--complete", "now"},
       Key::Good,
       "Error: unexpected word 'now' for 'vmr registry transfer-auth'\nerror: InvalidArgument\n"},
      {{"register", P, "--registry", "0OIl"}, Key::Good, bad_registry},
      {{"register", P, "--registry", R}, Key::None, no_keypair},
      {{"init"}, Key::None, no_keypair},
      {{"init"},
       Key::Missing,
       "Error opening keypair file '/nope.json': error.FileNotFound\n"
       "Error: Failed to load keypair: error.FileNotFound\nerror: InvalidArgument\n"},
      {{"transfer-auth", "--cancel"}, Key::Good, missing_registry + "error: InvalidArgument\n"},
      {{"transfer-auth", "--registry", "x0"}, Key::Good, bad_registry},
      {{"transfer-auth", "--registry", R}, Key::None, no_keypair},
      {{"transfer-auth", "--registry", R},
       Key::Good,
       "Error: --new-authority <pubkey> required to initiate transfer\n"
       "       Use --complete to complete a pending transfer\n"
       "       Use --cancel to cancel a pending transfer\nerror: MissingArgument\n"},
      {{"transfer-auth", "--registry", R, "--new-authority", "nope!"},
       Key::Good,
       "Error: Invalid new authority address\nerror: InvalidAddress\n"},
      {{"list"},
       Key::None,
       missing_registry +
           "Usage: vmr registry list --registry <address>\nerror: InvalidArgument\n"},
      {{"list", "--registry", "bad"}, Key::None, bad_registry},
      {{"list", "--registry", R, "--limit", "-1"},
       Key::None,
       "Error: --limit must not be negative\nerror: InvalidArgument\n"},
      {{"list", "--registry", R, "--offset", "-3"},
       Key::None,
       "Error: --offset must not be negative\nerror: InvalidArgument\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(args_trace(row.words));
    // The arguments are put together here and not through reg(), which knows just two keypair
    // states, with and without, and could not express the path to a file that does not exist.
    std::vector<std::string> args = {"--rpc-url", node_.url(), "registry"};
    args.insert(args.end(), row.words.begin(), row.words.end());
    std::map<std::string, std::string> env;
    if (row.key == Key::Good) env["VELMOR_KEYPAIR"] = keypair_path;
    if (row.key == Key::Missing) env["VELMOR_KEYPAIR"] = "/nope.json";
    VmrRun r = run_vmr_in_process(args, env);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, row.err);
  }
  // Checked after the loop, since one count of zero covers all the rows: even the rows with a good
  // keypair must fail before they contact the node.
  EXPECT_EQ(request_count(), 0u);
}

// The same program error is tried on a dry run and on a real send; both must exit with status 3,
// unlike the status 1 of refused arguments.
TEST_F(RegistryCli, AProgramErrorIsDecodedAndFailsTheCommand) {
  script_program_error(6000);
  VmrRun r = reg({"transfer-auth", "--registry", b58(registry), "--new-authority",
                  b58(new_authority), "--dry-run"});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  // The number alone would not help a user, so the code's name and description must be printed
  // with it.
  EXPECT_NE(r.err.find("\nDetected Error Code: 6000 (POOL_STATE)\n"
                       "Description: Pool is paused - operations temporarily disabled\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(r.err.ends_with("error: SimulationFailed\n")) << r.err;
  // A transfer that failed is not announced as initiated.
  EXPECT_EQ(r.err.find("Transfer initiated"), std::string::npos);

  // The error is scripted again so that the second command meets it as well.
  script_program_error(6000);
  VmrRun sent = reg({"register", b58(pool), "--registry", b58(registry)});
  EXPECT_EQ(sent.exit_code, 3) << sent.err;
  // 0x1770 is 6000 in hex, the form in which the node's own message carries the code.
  EXPECT_NE(sent.err.find("custom program error: 0x1770"), std::string::npos) << sent.err;
  // No instruction may be logged under "send": the command has to stop at the failure and not
  // submit the transaction anyway.
  EXPECT_TRUE(protocol_ixs("send").empty());
}

TEST_F(RegistryCli, ListShowsOnePageOfSlots) {
  std::vector<Pubkey> six;
  // Six different keys, so a row printed from the wrong slot shows up as a wrong address.
  for (uint8_t i = 0; i < 6; ++i) six.push_back(fixture_key(0xB0 + i));
  const std::string head =
      "Fetching pool registry...\n\n=== Pool Registry ===\nRegistry: " + b58(registry) +
      "\nAuthority: " + b58(new_authority) + "\n";
  const std::string rule = "   # Pool Address\n" + std::string(50, '-') + "\n";
  // Slots are numbered from one and right-aligned in four columns, so slot 6 prints "   6 " and
  // then the address at index 5.
  auto row = [&](size_t slot) { return fmt::format("{:>4} {}\n", slot, b58(six[slot - 1])); };

  preload_registry(new_authority, 6, six);
  struct Case {
    std::vector<std::string> options;
    std::string body;
  };
  // The heading runs from offset + 1 to the smaller of offset + limit and the total, with the
  // offset first capped at the total. Offset 1 and limit 2 give "2-3 of 6", leave 3 more and name
  // 3 as the next offset. Offset 600 is capped to 6 and gives the empty range "7-6"; limit 0 gives
  // "1-0" with all 6 still to come.
  const std::vector<Case> cases = {
      {{},
       "Showing 1-6 of 6 pools:\n\n" + rule + row(1) + row(2) + row(3) + row(4) + row(5) + row(6)},
      {{"--offset", "5", "--limit", "2"}, "Showing 6-6 of 6 pools:\n\n" + rule + row(6)},
      {{"--offset", "6"}, "Showing 7-6 of 6 pools:\n\n" + rule},
      {{"--offset", "600"}, "Showing 7-6 of 6 pools:\n\n" + rule},
      {{"--limit", "0"},
       "Showing 1-0 of 6 pools:\n\n" + rule +
           "\n... and 6 more. Use --offset 0 to see next page.\n"},
      {{"--limit", "2", "--offset", "1"},
       "Showing 2-3 of 6 pools:\n\n" + rule + row(2) + row(3) +
           "\n... and 3 more. Use --offset 3 to see next page.\n"},
      // A limit that is not a number keeps the default; a later repetition wins.
      {{"--limit", "lots", "--offset", "9", "--offset", "4"},
       "Showing 5-6 of 6 pools:\n\n" + rule + row(5) + row(6)},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words = {"list", "--registry", b58(registry)};
    words.insert(words.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(args_trace(words));
    VmrRun r = reg(words, false);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The whole output is compared, so a page that reaches the last slot must not print the "...
    // more" line.
    EXPECT_EQ(r.err, head + "Total Pools: 6\n\n" + c.body);
  }
  // `list` reads at commitment "confirmed".
  EXPECT_NE(node_.last_request().find(R"("commitment":"confirmed")"), std::string::npos);
}

TEST_F(RegistryCli, ListSkipsEmptySlotsAndStopsAtTheStoredEntries) {
  // The default-constructed key in the middle stands for an empty slot.
  std::vector<Pubkey> entries = {fixture_key(0xC0), Pubkey{}, fixture_key(0xC2)};
  // The count claims five pools; the data holds three slots, one of them empty.
  preload_registry(new_authority, 5, entries);
  VmrRun r = reg({"list", "--registry", b58(registry)}, false);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The count from the header is printed as stored, 5, but the rows end with the data: (178 - 82)
  // / 32 = 3 slots. The empty slot 2 prints nothing and the next row keeps its own number, 3, so
  // numbers match positions in the account.
  EXPECT_TRUE(r.err.ends_with("Total Pools: 5\n\nShowing 1-5 of 5 pools:\n\n   # Pool Address\n" +
                              std::string(50, '-') + "\n   1 " + b58(fixture_key(0xC0)) +
                              "\n   3 " + b58(fixture_key(0xC2)) + "\n"))
      << r.err;
}

// Goes through the states a registry address can be in, then two ways the fetch can fail. Each
// preload uses the same address, so a later step replaces the account of the one before and the
// order of the steps matters.
TEST_F(RegistryCli, ListOfAMissingEmptyShortOrForeignRegistry) {
  const std::string R = b58(registry);
  // Nothing has been preloaded yet. A registry that does not exist is an answer and not a failure,
  // so the status is 0.
  VmrRun missing = reg({"list", "--registry", R}, false);
  EXPECT_EQ(missing.exit_code, 0);
  EXPECT_EQ(missing.err,
            "Fetching pool registry...\nRegistry not initialized. Run 'vmr registry init' "
            "first.\nRegistry PDA: " +
                R + "\n");

  // With no entries the account is exactly the 82-byte header, the smallest size that is accepted.
  preload_registry(new_authority, 0, {});
  VmrRun empty = reg({"list", "--registry", R}, false);
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_TRUE(empty.err.ends_with("Total Pools: 0\n\nNo pools registered.\n")) << empty.err;

  // One byte short of the header. The owner is the right program, so the size is what gets
  // reported.
  preload(registry, default_program_id(), std::vector<uint8_t>(81, 0));
  VmrRun short_data = reg({"list", "--registry", R}, false);
  EXPECT_EQ(short_data.exit_code, 1);
  EXPECT_EQ(short_data.err,
            "Fetching pool registry...\nInvalid registry data (too small)\nerror: "
            "InvalidArgument\n");

  // The contents are a well-formed registry with one pool; the owner alone is wrong, and that must
  // be enough to refuse it.
  preload_registry(new_authority, 1, {pool}, &kTokenProgramId);
  VmrRun foreign = reg({"list", "--registry", R}, false);
  EXPECT_EQ(foreign.exit_code, 1);
  EXPECT_NE(
      foreign.err.find("Error: Account " + R + " is not owned by the program " + program + "\n"),
      std::string::npos)
      << foreign.err;

  // The node is reachable but answers the account request with an RPC error, which ends in status
  // 1.
  node_.admin("faults", R"({"method":"getAccountInfo","rpcError":{"code":-32000,"message":"x"}})");
  VmrRun refused = reg({"list", "--registry", R}, false);
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("Error: Failed to fetch registry: error."), std::string::npos)
      << refused.err;

  // Started through run_vmr because reg() would talk to the fixture's node. No answer is expected
  // at this address, and a node that cannot be reached gives status 2, apart from the status 1 of
  // a node that answered with an error.
  VmrRun down = run_vmr({"--rpc-url", "http://127.0.0.1:1", "registry", "list", "--registry", R});
  EXPECT_EQ(down.exit_code, 2) << down.err;
  EXPECT_NE(down.err.find("Error: Failed to fetch registry: error."), std::string::npos);
}

}  // namespace
}  // namespace vmr::testing
