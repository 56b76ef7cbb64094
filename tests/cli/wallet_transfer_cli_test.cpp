// `vmr wallet` transfers against the local node: SOL and token sends with their exact raw amounts,
// the fee reserve, the refusal of a recipient without an account, send-all, distribute in batches
// (through bundle create --fund), bundle consolidate and the farm claim.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cli/farm_fixture.hpp"
#include "cli/wallet_cli_text.hpp"
#include "core/rpc.hpp"
#include "core/rpc_reads.hpp"
#include "support/vmr_in_process.hpp"

namespace vmr::testing {
namespace {

constexpr uint64_t kRentMinimum = 650'240;  // the local runtime's minimum for an empty account
constexpr uint64_t kReserve = kRentMinimum + 5'000;
constexpr uint64_t kSignerLamports = 10'000'000'000;
constexpr std::string_view kTransferClaimTag = "9becd6e0b7625707";

class WalletTransferCli : public FarmFixture {
 protected:
  void SetUp() override {
    FarmFixture::SetUp();
    home_ = make_temp_dir();
  }

  // Runs `vmr --rpc-url <node> wallet <words...>` with this test's HOME; with_keypair names the
  // fixture's funded keypair file through VELMOR_KEYPAIR.
  VmrRun wallet(const std::vector<std::string>& words, bool with_keypair = true,
                std::map<std::string, std::string> env = {}) {
    env["HOME"] = home_;
    return run_family("wallet", words, with_keypair, std::move(env));
  }
  void airdrop(const std::string& address, uint64_t lamports) {
    node_.admin("airdrop",
                R"({"address":")" + address + R"(","lamports":)" + std::to_string(lamports) + "}");
  }
  uint64_t balance(const Pubkey& key) {
    return rpc_get_balance(RpcClient{node_.url(), false}, key, "confirmed").value();
  }
  static RecordedIx transfer_ix(const std::string& from, const std::string& to, uint64_t lamports) {
    return {b58(kSystemProgramId), {from, to}, "02000000" + le_hex(lamports)};
  }

  std::string home_;
  const Pubkey dest = fixture_key(0xD1);   // a wallet with SOL
  const Pubkey fresh = fixture_key(0xD2);  // no account at all
};

TEST_F(WalletTransferCli, SolSendCarriesTheExactLamports) {
  airdrop(b58(dest), 1'000'000'000);
  const std::string d = b58(dest);

  VmrRun dry = wallet({"send", d, "1.001", "--dry-run"});
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_NE(dry.err.find("Sending 1.001000000 SOL (1001000000 lamports) to " + d + " (" +
                         std::to_string(d.size()) + "ch)\n"),
            std::string::npos)
      << dry.err;
  EXPECT_NE(dry.err.find("Simulation would succeed\nCompute units: "), std::string::npos);
  EXPECT_TRUE(recorded("send").empty());

  VmrRun sent = wallet({"send", d, "1.001"});
  ASSERT_EQ(sent.exit_code, 0) << sent.err;
  EXPECT_EQ(sent.err.find("Signing with " + keypair_path + " (VELMOR_KEYPAIR)\n"), 0u);
  EXPECT_NE(sent.err.find("Transaction sent successfully!\nSignature (base64): "),
            std::string::npos);
  EXPECT_NE(sent.err.find("Status: Confirmed\n"), std::string::npos);
  EXPECT_NE(sent.err.find("vmr wallet activity"), std::string::npos);
  const auto sends = recorded("send");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0], std::vector{transfer_ix(b58(user), d, 1'001'000'000)});
  EXPECT_EQ(balance(dest), 2'001'000'000u);
}

TEST_F(WalletTransferCli, RefusalsHappenBeforeAnythingIsSent) {
  airdrop(b58(dest), 1'000'000'000);
  const std::string d = b58(dest), f = b58(fresh);
  struct Case {
    std::vector<std::string> words;
    int exit_code;
    std::string printed;
  };
  const std::vector<Case> cases = {
      {{"send", d, "10"},
       3,
       "Error: Insufficient balance. Have 10.000000000 SOL, can send max 9.999344760 SOL "
       "(reserving rent + fee)\n"},
      {{"send", f, "0.5"},
       1,
       "Refusing: " + f + " (" + std::to_string(f.size()) +
           "ch) has no account on chain (finalized view: funding from the\nlast ~30s may not "
           "show yet).\nA truncated or mistyped address looks exactly like this. Check the END "
           "of the address.\nIf it really is a new, unused wallet, re-run with "
           "--new-recipient.\n"},
      {{"send", d, "abc"}, 1, "Error: Invalid amount\n"},
      {{"send", d, "1e3"}, 1, "Error: Invalid amount\n"},
      {{"send", d, "0"}, 1, "Error: Amount must be positive\n"},
      {{"send", d, "-1"}, 1, "Error: Amount must be positive\n"},
      {{"send", d, "0.0000000001"}, 1, "Error: Amount must be positive\n"},
      {{"send", d, "18446744074"}, 1, "Error: Amount too large\n"},
      {{"send", "notakey", "1"}, 1, "Error: Invalid destination address\n"},
      {{"send", d},
       1,
       "Usage: vmr wallet send <to-address> <amount> [--token <symbol|mint>] [--password <pw>] "
       "[--dry-run] [--new-recipient]\n"},
      {{"send", d, "1", "--token", "NOPE"},
       1,
       "Error: 'NOPE' is not a known token symbol or valid mint address\n"},
      {{"send", d, "1", "-k", "/nonexistent.json"},
       1,
       "Error: could not load the keypair given with -k: /nonexistent.json\n"},
      {{"send-all", f}, 1, "Refusing: " + f},
      {{"claim", "x0x"}, 1, "Error: Invalid farm address\n"},
      {{"distribute", "1"}, 1, "Error: Need at least 2 wallets to distribute\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0] + " " + c.words[1] + (c.words.size() > 2 ? " " + c.words[2] : ""));
    VmrRun r = wallet(c.words);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.printed), std::string::npos) << r.err;
  }
  EXPECT_TRUE(recorded("send").empty());
  EXPECT_TRUE(recorded("simulate").empty());

  // No signer anywhere: neither a keypair file nor a store wallet.
  VmrRun nobody = wallet({"send", d, "1"}, false);
  EXPECT_EQ(nobody.exit_code, 1);
  EXPECT_EQ(nobody.err,
            "Error: No wallets in store, and VELMOR_KEYPAIR is unset.\n"
            "       Create one with: vmr wallet create <label>\n"
            "       Or: export VELMOR_KEYPAIR=/path/to/keypair.json\nerror: NoWallets\n");

  // The user says the recipient is new: it is paid.
  VmrRun forced = wallet({"send", f, "0.5", "--new-recipient"});
  EXPECT_EQ(forced.exit_code, 0) << forced.err;
  EXPECT_EQ(balance(fresh), 500'000'000u);
}

TEST_F(WalletTransferCli, NodeWithoutRentAnswerUsesTheFallbackReserve) {
  airdrop(b58(dest), 1'000'000'000);
  node_.admin(
      "faults",
      R"({"method":"getMinimumBalanceForRentExemption","count":10,"status":500,"body":"down"})");
  VmrRun r = wallet({"send", b58(dest), "10"});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_NE(r.err.find("Note: could not read the rent-exempt minimum from the RPC; using 890880 "
                       "lamports.\nError: Insufficient balance. Have 10.000000000 SOL, can send "
                       "max 9.999104120 SOL"),
            std::string::npos)
      << r.err;
}

TEST_F(WalletTransferCli, TokenSendCreatesTheDestinationAccount) {
  airdrop(b58(dest), 1'000'000'000);
  preload_mint(mint0);  // 6 decimals, not a known token
  preload_user_tokens(mint0, 5'000'000);
  const Pubkey target = derive_ata(dest, mint0, kTokenProgramId).value();

  VmrRun r = wallet({"send", b58(dest), "1.5", "--token", b58(mint0)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(
      r.err.find("Sending 1.5 tokens to " + b58(dest) + " (" + std::to_string(b58(dest).size()) +
                 "ch)\nCreating destination token account...\n"),
      std::string::npos)
      << r.err;
  const auto sends = recorded("send");
  ASSERT_EQ(sends.size(), 1u);
  ASSERT_EQ(sends[0].size(), 2u);
  EXPECT_EQ(sends[0][0].program, b58(kAssociatedTokenProgramId));
  EXPECT_EQ(sends[0][1], (RecordedIx{token_program,
                                     {b58(ata(mint0)), b58(target), b58(user)},
                                     "03" + le_hex(1'500'000)}));

  // A wallet without any account is refused unless it is said to be new.
  VmrRun refused = wallet({"send", b58(fresh), "1", "--token", b58(mint0)});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_NE(refused.err.find("Refusing: " + b58(fresh)), std::string::npos);

  // send-all moves the whole token balance, read back exactly.
  VmrRun all = wallet({"send-all", b58(dest), "--token", b58(mint0)});
  ASSERT_EQ(all.exit_code, 0) << all.err;
  EXPECT_NE(all.err.find("Sending 3.5 tokens to "), std::string::npos) << all.err;
  const auto after = recorded("send");
  ASSERT_EQ(after.size(), 2u);
  ASSERT_EQ(after[1].size(), 1u);  // the account exists now
  EXPECT_EQ(after[1][0].data, "03" + le_hex(3'500'000));
}

TEST_F(WalletTransferCli, SendAllLeavesExactlyTheReserve) {
  airdrop(b58(dest), 1'000'000'000);
  VmrRun r = wallet({"send-all", b58(dest)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const uint64_t sent = kSignerLamports - kReserve;
  EXPECT_NE(r.err.find("Sending 9.999344760 SOL (" + std::to_string(sent) + " lamports)"),
            std::string::npos)
      << r.err;
  // The fee came out of the reserve; the rent-exempt minimum stays.
  EXPECT_EQ(balance(user), kRentMinimum);

  VmrRun again = wallet({"send-all", b58(dest)});
  EXPECT_EQ(again.exit_code, 3);
  EXPECT_NE(again.err.find("No sendable SOL (balance too low for rent exemption)\n"),
            std::string::npos);
}

TEST_F(WalletTransferCli, BundleFundedInTwoBatchesThenConsolidated) {
  VmrRun main = wallet({"create", "main", "--password", "pw"}, false);
  ASSERT_EQ(main.exit_code, 0) << main.err;
  const std::string payer = printed_address(main.err);
  airdrop(payer, 5'000'000'000);

  VmrRun bundle =
      wallet({"bundle", "create", "d", "13", "--fund", "0.1", "--password", "pw"}, false);
  ASSERT_EQ(bundle.exit_code, 0) << bundle.err;
  EXPECT_NE(bundle.err.find("\nFunding each wallet with 0.100000000 SOL...\n"
                            "Distributing 0.100000000 SOL to 13 wallets...\n"),
            std::string::npos)
      << bundle.err;
  EXPECT_NE(bundle.err.find("\nDistributed to 13/13 wallets\n"), std::string::npos);
  EXPECT_NE(bundle.err.find("\nBundle 'd' created with 13 wallets\n"), std::string::npos);
  const auto sends = recorded("send");
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[0].size(), 12u);
  EXPECT_EQ(sends[1].size(), 1u);
  std::vector<std::string> members;
  for (const auto& batch : sends) {
    for (const auto& ix : batch) {
      ASSERT_EQ(ix.accounts.size(), 2u);
      EXPECT_EQ(ix, transfer_ix(payer, ix.accounts[1], 100'000'000));
      members.push_back(ix.accounts[1]);
    }
  }

  // A distribute with --to pays a label as often as it is named and warns about the rest.
  VmrRun twice = wallet({"distribute", "0.001", "--to", "d-0,,d-0", "--password", "pw"}, false);
  EXPECT_EQ(twice.exit_code, 0) << twice.err;
  EXPECT_NE(twice.err.find("Warning: wallet '' not found, skipping\n"
                           "Distributing 0.001000000 SOL to 2 wallets...\n"),
            std::string::npos)
      << twice.err;

  // The store's active wallet signs a send when no keypair file is named.
  VmrRun own = wallet({"send", b58(fresh), "0.25", "--new-recipient"}, false,
                      {{"VELMOR_WALLET_PASSWORD", "pw"}});
  ASSERT_EQ(own.exit_code, 0) << own.err;
  EXPECT_EQ(recorded("send").back(), std::vector{transfer_ix(payer, b58(fresh), 250'000'000)});

  VmrRun sweep = wallet({"bundle", "consolidate", "d", "--password", "pw"}, false);
  ASSERT_EQ(sweep.exit_code, 0) << sweep.err;
  EXPECT_NE(sweep.err.find("  d-1: sweeping 0.099344760 SOL\n"), std::string::npos) << sweep.err;
  EXPECT_NE(sweep.err.find("\nSwept 13 wallets to " + payer + "\n"), std::string::npos);
  for (const std::string& m : members) {
    EXPECT_EQ(balance(pubkey_from_base58(m).value()), kRentMinimum) << m;
  }
}

TEST_F(WalletTransferCli, ClaimSendsTheFarmClaim) {
  const Pubkey farm = fixture_key(0xC1), reward_mint = fixture_key(0xC4);
  preload_standard_pool(pool_fields());
  preload_mint(reward_mint);
  FarmFields f;
  f.pool = pool;
  f.reward_mint = reward_mint;
  preload_farm(farm, f);
  auto pda = [](std::vector<std::vector<uint8_t>> seeds) {
    std::vector<PdaSeed> list;
    for (const auto& s : seeds) list.push_back(PdaSeed::bytes(s));
    return find_program_address(list, default_program_id()).value().address;
  };
  auto bytes = [](std::string_view t) { return std::vector<uint8_t>(t.begin(), t.end()); };
  auto key = [](const Pubkey& k) { return std::vector<uint8_t>(k.bytes.begin(), k.bytes.end()); };
  const RecordedIx claim{program,
                         {b58(pda({bytes("ufarm"), key(farm), key(user)})), b58(farm), b58(pool),
                          b58(pda({bytes("vault"), key(pool), key(reward_mint)})),
                          b58(ata(reward_mint)), b58(user), token_program},
                         std::string(kTransferClaimTag)};

  VmrRun dry = wallet({"claim", b58(farm), "--dry-run"});
  EXPECT_EQ(dry.exit_code, 0) << dry.err;
  EXPECT_NE(dry.err.find("\n=== CLAIM REWARDS ===\nFarm: " + b58(farm) + "\nMode: DRY RUN\n"),
            std::string::npos)
      << dry.err;
  EXPECT_TRUE(recorded("send").empty());

  VmrRun sent = wallet({"claim", b58(farm)});
  ASSERT_EQ(sent.exit_code, 0) << sent.err;
  EXPECT_NE(sent.err.find("vmr wallet claim <farm-address>"), std::string::npos);
  EXPECT_EQ(recorded("send"), std::vector<std::vector<RecordedIx>>{{claim}});

  VmrRun missing = wallet({"claim", b58(fresh)});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.err.find("Error: Farm not found at " + b58(fresh) + "\n"), std::string::npos);
}

}  // namespace
}  // namespace vmr::testing
