// A local node prepared for the trading subcommands of `vmr pool`: a funded signer with its
// keypair file, SPL mints, pools and token accounts preloaded, and the node's record of the
// transactions it was sent, read back as instructions with their accounts and data.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base58.hpp"
#include "core/base64.hpp"
#include "core/crypto.hpp"
#include "core/pda.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "support/account_fixtures.hpp"
#include "support/cli_case.hpp"
#include "support/local_node.hpp"
#include "support/text_forms.hpp"
#include "support/vmr_in_process.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {

// One instruction as the node recorded it: the program, the account keys in order, the data.
struct RecordedIx {
  std::string program;
  std::vector<std::string> accounts;
  std::string data;  // lowercase hex
  friend bool operator==(const RecordedIx&, const RecordedIx&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const RecordedIx& ix) {
  os << "\n  {" << ix.program << " [";
  for (const auto& a : ix.accounts) os << a << " ";
  return os << "] " << ix.data << "}";
}

// Compute-budget instructions as the send engine prepends them.
inline RecordedIx cu_limit_ix(uint32_t units) {
  return {b58(kComputeBudgetProgramId), {}, "02" + le_hex(units, 4)};
}
inline RecordedIx cu_price_ix(uint64_t micro_lamports) {
  return {b58(kComputeBudgetProgramId), {}, "03" + le_hex(micro_lamports)};
}

class PoolTradeFixture : public ::testing::Test {
 protected:
  // Keys of the standard pool and its tokens.
  const Pubkey pool = fixture_key(0xA5);
  const Pubkey mint0 = fixture_key(0xA0), mint1 = fixture_key(0xA1), lp_mint = fixture_key(0xA2);
  const Pubkey vault0 = fixture_key(0xA3), vault1 = fixture_key(0xA4);
  const std::string program = std::string(kDefaultProgramIdText);
  const std::string token_program = b58(kTokenProgramId);

  void SetUp() override {
    node_.reset();
    std::array<uint8_t, 32> seed{};
    seed.fill(0x5E);
    auto kp = keypair_from_seed(seed);
    ASSERT_TRUE(kp.has_value());
    user = kp->public_key;
    keypair_path = make_temp_dir() + "/id.json";
    std::string json = "[";
    for (uint8_t b : seed) json += std::to_string(b) + ",";
    for (size_t i = 0; i < user.bytes.size(); ++i) {
      json += std::to_string(user.bytes[i]) + (i + 1 < user.bytes.size() ? "," : "]");
    }
    FILE* f = fopen(keypair_path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(json.c_str(), f);
    fclose(f);
    node_.admin("airdrop", R"({"address":")" + b58(user) + R"(","lamports":10000000000})");
  }

  PoolFields pool_fields() const {
    PoolFields f;
    f.mint0 = mint0;
    f.mint1 = mint1;
    f.lp_mint = lp_mint;
    f.vault0 = vault0;
    f.vault1 = vault1;
    return f;
  }

  void preload(const Pubkey& address, const Pubkey& owner, const std::vector<uint8_t>& data,
               uint64_t lamports = 10'000'000) {
    node_.admin("accounts", R"([{"address":")" + b58(address) + R"(","owner":")" + b58(owner) +
                                R"(","lamports":)" + std::to_string(lamports) + R"(,"data":")" +
                                base64_encode(data) + R"(","executable":false}])");
  }
  void preload_pool(const PoolFields& f, const Pubkey& at) {
    preload(at, default_program_id(), pool_account(f).bytes());
  }
  // The standard pool and real SPL mints for its three tokens (the runtime needs them to create
  // token accounts); a wrapped-SOL side uses the native mint.
  void preload_standard_pool(const PoolFields& f) {
    preload_pool(f, pool);
    for (const Pubkey& m : {f.mint0, f.mint1, f.lp_mint}) preload_mint(m);
  }
  void preload_mint(const Pubkey& mint) {
    preload(mint, kTokenProgramId, spl_mint_account(is_native(mint) ? 9 : 6).bytes(), 1'461'600);
  }
  // The signer's associated token account of `mint`, holding `amount`.
  void preload_user_tokens(const Pubkey& mint, uint64_t amount) {
    preload(ata(mint), kTokenProgramId, spl_token_account(mint, user, amount).bytes(), 2'039'280);
  }
  Pubkey ata(const Pubkey& mint) const {
    return derive_ata(user, mint, kTokenProgramId).value_or(Pubkey{});
  }
  static bool is_native(const Pubkey& mint) { return mint == kWrappedSolMint; }

  // Runs `vmr --rpc-url <node> <word> <words...>` (no word when `word` is empty) with the signer's
  // keypair configured unless told otherwise, in this process: the rows check what a line prints
  // and sends, not the process around it.
  VmrRun run_family(const std::string& word, const std::vector<std::string>& words,
                    bool with_keypair = true, std::map<std::string, std::string> env = {},
                    std::optional<std::string> input = std::nullopt) {
    return run_family_in_process(
        node_.url(), word.empty() ? std::vector<std::string>{} : std::vector<std::string>{word},
        words, with_keypair ? std::optional<std::string>(keypair_path) : std::nullopt,
        std::move(env), std::move(input));
  }
  // `vmr --rpc-url <node> pool <words...>`, as run_family runs it.
  VmrRun vmr(const std::vector<std::string>& words, bool with_keypair = true) {
    return run_family("pool", words, with_keypair);
  }

  // The transactions the node was handed, of one kind ("send" or "simulate").
  std::vector<std::vector<RecordedIx>> recorded(std::string_view kind) {
    std::vector<std::vector<RecordedIx>> out;
    const auto log = nlohmann::json::parse(node_.log());
    for (const auto& tx : log["transactions"]) {
      if (tx["kind"] != kind) continue;
      std::vector<RecordedIx>& ixs = out.emplace_back();
      for (const auto& ix : tx["instructions"]) {
        RecordedIx r{ix["programId"], {}, ix["data"]};
        for (const auto& index : ix["accounts"]) {
          r.accounts.push_back(tx["accountKeys"][index.get<size_t>()]["pubkey"]);
        }
        ixs.push_back(std::move(r));
      }
    }
    return out;
  }
  // The JSON-RPC requests the node received.
  size_t request_count() { return nlohmann::json::parse(node_.log())["requests"].size(); }

  // `vmr --rpc-url <node> <family> <words...> --dry-run` records one simulation and no send; the
  // line without --dry-run sends exactly `expected` and prints each of `printed`.
  void expect_dry_run_then_send(const std::string& family, const std::vector<std::string>& words,
                                const std::vector<RecordedIx>& expected,
                                const std::vector<std::string>& printed) {
    std::vector<std::string> dry = words;
    dry.push_back("--dry-run");
    VmrRun sim = run_family(family, dry);
    EXPECT_EQ(sim.exit_code, 0) << sim.err;
    EXPECT_NE(sim.err.find("\n=== SIMULATION RESULT ===\n"), std::string::npos) << sim.err;
    EXPECT_NE(sim.err.find("DRY RUN\n\n"), std::string::npos) << sim.err;
    EXPECT_TRUE(recorded("send").empty());
    auto sims = recorded("simulate");
    ASSERT_EQ(sims.size(), 1u) << sim.err;
    EXPECT_EQ(sims[0], expected);

    VmrRun sent = run_family(family, words);
    EXPECT_EQ(sent.exit_code, 0) << sent.err;
    EXPECT_NE(sent.err.find("\n=== TRANSACTION CONFIRMED ===\n"), std::string::npos) << sent.err;
    EXPECT_EQ(sent.err.find("DRY RUN"), std::string::npos);
    auto sends = recorded("send");
    ASSERT_EQ(sends.size(), 1u) << sent.err;
    EXPECT_EQ(sends[0], expected);
    for (const std::string& p : printed) {
      EXPECT_NE(sent.err.find(p), std::string::npos) << p << "\n--- got:\n" << sent.err;
    }
  }

  // Runs refusal rows of `vmr --rpc-url <node> <family> ...`, the signer's keypair configured
  // unless a row's VELMOR_KEYPAIR is empty; none of them may hand the node a transaction.
  void expect_refusals(const std::string& family, const std::vector<CliCase>& cases) {
    const size_t sends = recorded("send").size(), simulations = recorded("simulate").size();
    for (CliCase c : cases) {
      c.args.insert(c.args.begin(), {"--rpc-url", node_.url(), family});
      if (!c.env.contains("VELMOR_KEYPAIR")) c.env["VELMOR_KEYPAIR"] = keypair_path;
      if (c.env["VELMOR_KEYPAIR"].empty()) c.env.erase("VELMOR_KEYPAIR");
      SCOPED_TRACE(args_trace(c.args));
      expect_cli_case(c, run_vmr_in_process);
    }
    EXPECT_EQ(recorded("send").size(), sends);
    EXPECT_EQ(recorded("simulate").size(), simulations);
  }

  // A program address of the default program, derived here from its seeds, independently of the
  // code under test.
  static ProgramAddress pda(const std::vector<std::vector<uint8_t>>& seeds) {
    std::vector<PdaSeed> list;
    for (const auto& s : seeds) list.push_back(PdaSeed::bytes(s));
    return find_program_address(list, default_program_id()).value_or(ProgramAddress{});
  }
  static std::vector<uint8_t> text(std::string_view t) { return {t.begin(), t.end()}; }
  static std::vector<uint8_t> key(const Pubkey& k) { return {k.bytes.begin(), k.bytes.end()}; }

  void script_program_error(uint32_t code) {
    node_.admin("program-error", R"({"code":)" + std::to_string(code) + "}");
  }

  // The recorded ATA creations and wrapped-SOL steps, as the runtime programs take them.
  RecordedIx create_ata_ix(const Pubkey& mint, bool idempotent) const {
    return {b58(kAssociatedTokenProgramId),
            {b58(user), b58(ata(mint)), b58(user), b58(mint), b58(kSystemProgramId), token_program},
            idempotent ? "01" : ""};
  }
  RecordedIx transfer_ix(const Pubkey& to, uint64_t lamports) const {
    return {b58(kSystemProgramId), {b58(user), b58(to)}, "02000000" + le_hex(lamports)};
  }
  RecordedIx sync_native_ix(const Pubkey& account) const {
    return {token_program, {b58(account)}, "11"};
  }
  RecordedIx close_ix(const Pubkey& account) const {
    return {token_program, {b58(account), b58(user), b58(user)}, "09"};
  }

  LocalNode& node_ = LocalNode::instance();
  Pubkey user{};
  std::string keypair_path;
};

}  // namespace vmr::testing
