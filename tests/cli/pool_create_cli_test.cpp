// `vmr pool create` against the local node: new mints made and funded by the real SPL Token
// program, the pool's protocol instructions exactly as recorded, and the refusals before sending.
#include <gtest/gtest.h>

#include "cli/creation_fixture.hpp"

namespace vmr::testing {
namespace {

using PoolCreateCli = CreationCli;

// Reads eight bytes as a little-endian number: 88 13 followed by six zero bytes gives 0x1388,
// which is 5000. The cast comes before the shift because a byte promotes to int, too narrow for
// shifts up to 56. Nothing checks the length, so the caller must know that offset + 8 fits in the
// data.
uint64_t u64_at(const std::vector<uint8_t>& data, size_t offset) {
  uint64_t v = 0;
  for (size_t i = 0; i < 8; ++i) v |= static_cast<uint64_t>(data[offset + i]) << (8 * i);
  return v;
}

// Copies 32 raw bytes without a length check; offset + 32 must lie inside the data.
Pubkey key_at(const std::vector<uint8_t>& data, size_t offset) {
  Pubkey k{};
  std::copy_n(data.begin() + static_cast<ptrdiff_t>(offset), 32, k.bytes.begin());
  return k;
}

// Follows one creation from three sides: the printed report, the accounts left on the node, and
// the protocol instructions that landed. The mint addresses are new on each run, so they are read
// from the report first and the expected pool and vaults are derived from them.
TEST_F(PoolCreateCli, NewTokensEndToEnd) {
  VmrRun r = vmr({"pool", "create", "--new-tokens", "--type", "stable", "--decimals", "6",
                  "--initial-supply", "5000", "-k", keypair_path_});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The exact spacing matters: these labels pick the indented set-up listing, not the closing
  // "Mint0: " lines, which have one space.
  const auto mint0 = pubkey_from_base58(value_after(r.err, "  Mint0:   "));
  const auto mint1 = pubkey_from_base58(value_after(r.err, "  Mint1:   "));
  const auto lp_mint = pubkey_from_base58(value_after(r.err, "  LP Mint:     "));
  ASSERT_TRUE(mint0 && mint1 && lp_mint) << r.err;
  // The first mint is the one key in the seeds, so a first mint has one pool address whatever the
  // second mint is. The repeated run at the end relies on this.
  const PdaSeed seeds[] = {PdaSeed::text("pool"), PdaSeed::key(*mint0)};
  const auto pool = find_program_address(seeds, program_id());
  ASSERT_TRUE(pool);
  // Vaults are the pool's own associated token accounts, worked out here independently of what the
  // command prints.
  const auto vault0 = derive_ata(pool->address, *mint0, kTokenProgramId);
  const auto vault1 = derive_ata(pool->address, *mint1, kTokenProgramId);

  for (const std::string& line : std::vector<std::string>{
           "  Supply:  5000 each (6 decimals)\n", "Pool Type:     stable\nAmplification: 1000\n",
           "  Pool:        " + b58(pool->address) + "\n", "  Vault0:      " + b58(*vault0) + "\n",
           "  Vault1:      " + b58(*vault1) + "\n",
           "Account setup confirmed: ", "\nPool created successfully!\nTransaction: ",
           "\nPool address: " + b58(pool->address) + "\nMint0: " + b58(*mint0) +
               "\nMint1: " + b58(*mint1) + "\n",
           "vmr pool show " + b58(pool->address) + "\n"}) {
    EXPECT_NE(r.err.find(line), std::string::npos) << line;
  }

  // The mints and the payer's funded accounts really exist, written by SPL Token.
  for (const Pubkey& mint : {*mint0, *mint1}) {
    auto info = account(mint);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->owner, kTokenProgramId);
    // Fatal on purpose: the reads below reach byte 45 with no bounds check of their own.
    ASSERT_EQ(info->data.size(), 82u);
    EXPECT_EQ(info->data[0], 1);  // mint authority present: the payer
    EXPECT_EQ(key_at(info->data, 4), payer_);
    // The supply is in base units: 5000 typed with 6 decimals is stored as 5000, not multiplied by
    // a million.
    EXPECT_EQ(u64_at(info->data, 36), 5000u);  // supply
    EXPECT_EQ(info->data[44], 6);              // decimals
    EXPECT_EQ(info->data[45], 1);              // initialised
    auto user = account(*derive_ata(payer_, mint, kTokenProgramId));
    ASSERT_TRUE(user);
    // In a token account the amount follows two 32-byte keys, mint and owner, hence byte 64.
    EXPECT_EQ(u64_at(user->data, 64), 5000u);
  }
  auto lp = account(*lp_mint);
  ASSERT_TRUE(lp);
  // The LP mint has 9 decimals although --decimals 6 was given; that option applies to the new
  // token mints.
  EXPECT_EQ(lp->data[44], 9);
  EXPECT_EQ(key_at(lp->data, 4), pool->address);  // the pool mints LP tokens
  for (const Pubkey& vault : {*vault0, *vault1}) EXPECT_TRUE(account(vault)) << "vault missing";

  const std::string pool_text = b58(pool->address), payer = b58(payer_),
                    system = b58(kSystemProgramId);
  // The run also creates mints and token accounts, yet the list compared below holds just the four
  // instructions addressed to the protocol program.
  const std::vector<LoggedInstruction> protocol = landed_instructions(node_.log(), true);
  // The order is part of the expectation: pool, vault 0, vault 1, LP mint. The first entry's data
  // is an 8-byte tag, the amplification as eight little-endian bytes (1000 is e803000000000000),
  // the bump as one byte, then another 8-byte number. The other three carry a tag alone. Account
  // flags are "w" for writable, "s" for signer and "-" for neither.
  const struct {
    std::vector<LoggedAccount> accounts;
    std::string data;
  } expected[] = {
      {{{pool_text, "w"}, {b58(*mint0), "-"}, {b58(*mint1), "-"}, {payer, "sw"}, {system, "-"}},
       "f9e3a7c8d1e4b9f2" + le_hex(1000) + le_hex(pool->bump, 1) + le_hex(8017920)},
      {{{pool_text, "w"}, {b58(*vault0), "w"}, {payer, "sw"}, {system, "-"}}, "9f4a3e0f0d3b8c5e"},
      {{{pool_text, "w"}, {b58(*vault1), "w"}, {payer, "sw"}, {system, "-"}}, "8a5e2d3b1c9f4e7a"},
      {{{pool_text, "w"}, {b58(*lp_mint), "w"}, {payer, "sw"}, {system, "-"}}, "f2e7b8c5a3e9d1f4"},
  };
  // Stops on a mismatch, since the loop indexes both lists by the same i.
  ASSERT_EQ(protocol.size(), std::size(expected));
  for (size_t i = 0; i < protocol.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(protocol[i].program, std::string(kDefaultProgramIdText));
    EXPECT_EQ(protocol[i].accounts, expected[i].accounts);
    EXPECT_EQ(protocol[i].data, expected[i].data);
  }

  // The pool now exists: a second run for the same first mint stops before sending anything.
  VmrRun again = vmr({"pool", "create", b58(*mint0), b58(*mint1), "-k", keypair_path_});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_TRUE(again.err.ends_with("Error: Pool already exists at " + pool_text +
                                  "\nerror: InvalidArgument\n"))
      << again.err;
}

// A type is "stable" or "volatile": any other word is refused by name before anything is read,
// never made a volatile pool of a type the user did not name.
TEST_F(PoolCreateCli, ExistingMintsOfTheTypeTyped) {
  const Pubkey mint0 = fixture_key(0x61), mint1 = fixture_key(0x62);
  preload_mint(mint0, 6);
  preload_mint(mint1, 9);
  // The comparison is case-sensitive, so "Stable" is refused, and an empty value is an error
  // instead of falling back to a default.
  for (const std::string type : {"foo", "Stable", ""}) {
    SCOPED_TRACE(type);
    VmrRun refused =
        vmr({"pool", "create", b58(mint0), b58(mint1), "--type", type, "--keypair", keypair_path_});
    EXPECT_EQ(refused.exit_code, 1);
    // Equality on the whole output shows that no heading or progress line comes before the
    // refusal.
    EXPECT_EQ(refused.err,
              "Error: Invalid value for --type: '" + type + "'\nerror: InvalidArgument\n");
  }
  // Checked before the valid run, so the four instructions counted later can come from that run
  // alone.
  EXPECT_TRUE(landed_instructions(node_.log(), true).empty());
  VmrRun r = vmr(
      {"pool", "create", b58(mint0), b58(mint1), "--type", "volatile", "--keypair", keypair_path_});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Without --amp the amplification depends on the type: 1 for volatile here, 1000 for stable in
  // the test above.
  EXPECT_NE(r.err.find("Pool Type:     volatile\nAmplification: 1\n"), std::string::npos);
  // The closing mint lines belong to runs that made the mints; with mints the user named they are
  // left out.
  EXPECT_EQ(r.err.find("Mint0: "), std::string::npos);
  const auto protocol = landed_instructions(node_.log(), true);
  ASSERT_EQ(protocol.size(), 4u);
  // 32 hex digits are 16 bytes, the tag and the amplification, so the comparison ends before the
  // bump.
  EXPECT_EQ(protocol[0].data.substr(0, 32), "f9e3a7c8d1e4b9f2" + le_hex(1));
}

TEST_F(PoolCreateCli, CreatePoolPreflightFailureEndsAfterItsRetries) {
  const Pubkey mint0 = fixture_key(0x63), mint1 = fixture_key(0x64);
  preload_mint(mint0, 6);
  preload_mint(mint1, 6);
  // A count of 50 is far above the three attempts expected, so the simulated failure cannot run
  // out and let a retry succeed.
  node_.admin("program-error", R"({"code":6001,"count":50,"scope":"simulate"})");
  VmrRun r = vmr({"pool", "create", b58(mint0), b58(mint1), "-k", keypair_path_});
  // A failed transaction exits with 3, while the refusals made before sending exit with 1.
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_NE(r.err.find("  pre-flight raced (RPC lag) — retry 1/8 after wait...\n"),
            std::string::npos);
  EXPECT_NE(r.err.find("  pre-flight raced (RPC lag) — retry 2/8 after wait...\n"),
            std::string::npos);
  // The message counts towards 8, but this failure ends after the second retry; the missing third
  // line pins that.
  EXPECT_EQ(r.err.find("retry 3/8"), std::string::npos);
  EXPECT_NE(r.err.find("Pool creation failed: "), std::string::npos);
  EXPECT_TRUE(r.err.ends_with("error: TransactionFailed\n")) << r.err;
  // One pre-flight per attempt: the first send and its two retries.
  EXPECT_EQ(count_transactions_with(node_.log(), "simulate", "f9e3a7c8d1e4b9f2"), 3u);
  // This is the tag of the vault 0 instruction: once the pool step fails, the next step is not
  // even simulated.
  EXPECT_EQ(count_transactions_with(node_.log(), "simulate", "9f4a3e0f0d3b8c5e"), 0u);
}

TEST_F(PoolCreateCli, UsageAndRefusalsBeforeSending) {
  const std::string usage_start = "Usage: vmr pool create <mint0> <mint1> [options]\n";
  const std::string usage_end =
      "  vmr pool create <USDC_mint> <USDT_mint> --type stable --amp 1000\n";
  const std::string m0 = b58(fixture_key(0x65)), m1 = b58(fixture_key(0x66));
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err_start, err_end;
  };
  // The rows also fix the order of checks. Words and option values are refused without a keypair,
  // a missing or unreadable keypair comes next, and malformed addresses are reported once a
  // keypair has loaded, which is why those rows supply one. Limits are tried just outside the
  // range: 0 and 100001 for the amplification, and 256 for decimals, one more than a byte can
  // hold.
  const std::vector<Case> cases = {
      {{}, 1, usage_start, usage_end + "error: MissingArgument\n"},
      {{m0}, 1, usage_start, usage_end + "error: MissingArgument\n"},
      // Nothing passes that the subcommand does not know: a third mint word, an option without
      // its value, a dry run it does not have.
      {{m0, m1, "ignored"},
       1,
       "Error: unexpected word 'ignored' for 'vmr pool create'\n",
       "error: InvalidArgument\n"},
      {{m0, m1, "--amp"},
       1,
       "Error: option '--amp' for 'vmr pool create' needs a value\n",
       "error: InvalidArgument\n"},
      {{m0, m1, "--dry-run"},
       1,
       "Error: 'vmr pool create' has no --dry-run; nothing was sent\n",
       "error: InvalidArgument\n"},
      {{m0, m1, "--amp", "0"},
       1,
       "Error: Amp must be between 1 and 100,000. Got: 0\n",
       "error: InvalidArgument\n"},
      {{m0, m1, "--amp", "100001"},
       1,
       "Error: Amp must be between 1 and 100,000. Got: 100001\n",
       "error: InvalidArgument\n"},
      {{m0, m1, "--amp", "1e3"}, 1, "Invalid amp value: 1e3\n", "error: InvalidArgument\n"},
      {{"--new-tokens", "--decimals", "256"},
       1,
       "Invalid decimals: 256\n",
       "error: InvalidArgument\n"},
      {{"--new-tokens", "--initial-supply", "-5"},
       1,
       "Invalid initial supply: -5\n",
       "error: InvalidArgument\n"},
      {{m0, m1},
       1,
       "Error: No keypair specified. Use --keypair or set VELMOR_KEYPAIR.\n",
       "error: InvalidArgument\n"},
      {{m0, m1, "-k", "/nonexistent/kp.json"},
       1,
       "Error opening keypair file '/nonexistent/kp.json': error.FileNotFound\n"
       "Failed to load keypair: error.FileNotFound\n",
       "error: FileNotFound\n"},
      {{"0OIl", m1, "-k", "KEYPAIR"},
       1,
       "Invalid mint0 address: <not an address: 4 characters>\n",
       "error: InvalidAddress\n"},
      {{m0, "xyz0", "-k", "KEYPAIR"},
       1,
       "Invalid mint1 address: <not an address: 4 characters>\n",
       "error: InvalidAddress\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"pool", "create"};
    // The keypair path belongs to the fixture, so the table holds a marker word that is swapped
    // for the real path here.
    for (const auto& a : c.args) args.push_back(a == "KEYPAIR" ? keypair_path_ : a);
    SCOPED_TRACE(::testing::PrintToString(args));
    VmrRun r = vmr(args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_TRUE(r.err.starts_with(c.err_start)) << r.err;
    EXPECT_TRUE(r.err.ends_with(c.err_end)) << r.err;
  }
  // Stricter than looking for landed instructions: the node logged no transaction for the whole
  // table, not even a simulated one.
  EXPECT_TRUE(parse_node_log(node_.log()).empty());
}

}  // namespace
}  // namespace vmr::testing
