// The send engine against the local node's real runtime: each scenario scripts the node (faults,
// program errors, block height) and checks the result, what was printed and what landed.
#include "core/send_engine.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "core/base64.hpp"
#include "core/chain.hpp"
#include "core/clock.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/settings.hpp"
#include "core/std_instructions.hpp"
#include "core/well_known.hpp"
#include "support/account_fixtures.hpp"
#include "support/local_node.hpp"

namespace vmr {
namespace {

using testing::LocalNode;

constexpr uint64_t kTransfer = 1'000'000;

Signer make_signer(uint8_t fill) {
  std::array<uint8_t, 32> seed{};
  seed.fill(fill);
  auto kp = keypair_from_seed(seed);
  return Signer{*kp, kp->public_key};
}

// Time that moves only when the engine sleeps, with a hook that runs at each sleep.
class FakeTime {
 public:
  explicit FakeTime(std::function<void(int64_t now)> on_sleep = {})
      : on_sleep_(std::move(on_sleep)) {
    set_clock_for_testing([this] { return now_; });
    set_sleeper_for_testing([this](uint64_t ms) {
      now_ += static_cast<int64_t>(ms);
      slept_ += ms;
      if (on_sleep_) on_sleep_(now_);
    });
  }
  ~FakeTime() {
    set_clock_for_testing({});
    set_sleeper_for_testing({});
  }
  uint64_t slept() const { return slept_; }

 private:
  int64_t now_ = 1'000'000;
  uint64_t slept_ = 0;
  std::function<void(int64_t)> on_sleep_;
};

struct Scenario {
  std::string name;
  std::vector<std::pair<std::string, std::string>> admin = {};  // calls made before sending
  bool protocol_instruction = false;                            // add a protocol instruction
  std::function<void(SendOptions&)> options = {};
  // Admin calls made once the engine has slept this long (ms), e.g. to move the chain on.
  uint64_t later_at_ms = 0;
  std::vector<std::pair<std::string, std::string>> later = {};
  SendResult::Tag tag = SendResult::Tag::sent;
  bool confirmed = false;
  std::string_view message = {};
  std::optional<SendFailureKind> kind = {};
  std::optional<Error> error = {};
  uint64_t recipient_gets = 0;     // lamports the recipient holds afterwards
  size_t transactions_signed = 0;  // distinct signatures sent to the node
  std::vector<std::string> printed = {};
  std::vector<std::string> not_printed = {};
  std::optional<uint64_t> slept_ms = {};  // the engine's waits in all, when they matter
};

class SendEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { node_.reset(); }
  LocalNode& node_ = LocalNode::instance();
};

size_t distinct_sent_signatures(const std::string& log_text) {
  auto log = nlohmann::json::parse(log_text);
  std::set<std::string> sigs;
  for (const auto& t : log["transactions"]) {
    if (t.value("kind", "") == "send") sigs.insert(t.value("signature", ""));
  }
  return sigs.size();
}

TEST_F(SendEngineTest, Scenarios) {
  const std::string hide_statuses = R"({"method":"getSignatureStatuses","count":1000,"hide":true})";
  const std::vector<Scenario> scenarios = {
      {.name = "a transfer is sent and confirmed",
       .tag = SendResult::Tag::sent,
       .confirmed = true,
       .recipient_gets = kTransfer,
       .transactions_signed = 1,
       .printed = {"  Pre-flight OK (", "  Submitted: "}},
      {.name = "simulate only sends nothing",
       .options = [](SendOptions& o) { o.simulate_only = true; },
       .tag = SendResult::Tag::simulated,
       .recipient_gets = 0,
       .transactions_signed = 0,
       .not_printed = {"Submitted", "Pre-flight"}},
      {.name = "a failing program refuses the send at pre-flight",
       .admin = {{"program-error", R"({"code":6004,"count":5})"}},
       .protocol_instruction = true,
       .tag = SendResult::Tag::failed,
       .message = "on-chain simulation failed — nothing was sent (see pre-flight logs above)",
       .kind = SendFailureKind::preflight_program,
       .error = Error::TransactionFailed,
       .recipient_gets = 0,
       .transactions_signed = 0,
       .printed = {"  ABORT: on-chain pre-flight FAILED — transaction not sent.\n",
                   "failed: custom program error: 0x1774\n"}},
      {.name = "an on-chain failure after pre-flight is reported with its code",
       .admin = {{"program-error", R"({"code":6001,"scope":"send"})"}},
       .protocol_instruction = true,
       .tag = SendResult::Tag::failed,
       .message = "Transaction failed on-chain",
       .kind = SendFailureKind::on_chain,
       .error = Error::TransactionFailed,
       .recipient_gets = 0,
       .transactions_signed = 1,
       .printed = {"Transaction failed: instruction 1, custom error 6001\n"}},
      {.name = "a stale blockhash on the first send is retried with a fresh one",
       .admin =
           {{"faults",
             R"({"method":"sendTransaction","rpcError":{"code":-32002,"message":"Transaction simulation failed: Blockhash not found"}})"}},
       .tag = SendResult::Tag::sent,
       .confirmed = true,
       .recipient_gets = kTransfer,
       .transactions_signed = 1,
       .not_printed = {"RPC Error"}},
      {.name = "a node down for the blockhash is a network failure",
       .admin = {{"faults",
                  R"({"method":"getLatestBlockhash","count":9,"status":503,"body":"down"})"}},
       .tag = SendResult::Tag::failed,
       .message = "Failed to get recent blockhash",
       .kind = SendFailureKind::rpc,
       .error = Error::RpcError,
       .recipient_gets = 0,
       .transactions_signed = 0},
      {.name = "a blockhash refused three times costs two waits, none after the last",
       .admin =
           {{"faults",
             R"({"method":"getLatestBlockhash","count":3,"rpcError":{"code":-32000,"message":"busy"}})"}},
       .tag = SendResult::Tag::failed,
       .message = "Failed to get recent blockhash",
       .kind = SendFailureKind::rpc,
       .error = Error::RpcError,
       .recipient_gets = 0,
       .transactions_signed = 0,
       .slept_ms = 1000},
      {.name = "unreadable statuses after the blockhash expired leave the outcome unknown",
       .admin = {{"faults", R"({"method":"sendTransaction","count":30,"drop":true})"},
                 {"faults",
                  R"({"method":"getSignatureStatuses","count":1000,"status":200,"body":"{}"})"}},
       .later_at_ms = 40'000,
       .later = {{"advance", R"({"blocks":200})"}},
       .tag = SendResult::Tag::sent,
       .confirmed = false,
       .error = Error::ConfirmationTimeout,
       .recipient_gets = 0,
       .transactions_signed = 1,
       .printed = {"  Outcome unknown — the transaction may still land: "},
       .not_printed = {"signing a new one"}},
      {.name = "a signature text of more than 64 bytes is not an accepted send",
       .admin = {{"faults", R"({"method":"sendTransaction","count":3,"status":200,"body":)"
                            R"("{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":\")" +
                                std::string(65, '1') + R"(\"}"})"}},
       .tag = SendResult::Tag::failed,
       .message = "Failed to send transaction",
       .kind = SendFailureKind::rpc,
       .error = Error::RpcError,
       .recipient_gets = 0,
       .transactions_signed = 0,
       .not_printed = {"Submitted"}},
      {.name = "hidden status: the same bytes are re-sent and land exactly once",
       .admin = {{"faults", R"({"method":"getSignatureStatuses","count":70,"hide":true})"}},
       .later_at_ms = 10'000,
       .later = {{"expire-blockhash", "{}"}},
       .tag = SendResult::Tag::sent,
       .confirmed = true,
       .recipient_gets = kTransfer,
       .transactions_signed = 1,
       .printed = {"  Not confirmed yet — re-sending the same transaction until its blockhash "
                   "expires (block "},
       .not_printed = {"signing a new one"}},
      {.name = "a dropped transaction whose blockhash expires is signed anew",
       .admin = {{"faults", R"({"method":"sendTransaction","count":1,"drop":true})"},
                 {"faults", R"({"method":"sendTransaction","count":30,"drop":true})"}},
       .later_at_ms = 40'000,
       .later = {{"advance", R"({"blocks":200})"}},
       .tag = SendResult::Tag::sent,
       .confirmed = true,
       .recipient_gets = kTransfer,
       .transactions_signed = 2,
       .printed = {"  Blockhash expired and the transaction did not land — signing a new one\n"}},
      {.name = "a node that cannot tell the block height leaves the outcome unknown",
       .admin = {{"faults", hide_statuses},
                 {"faults", R"({"method":"getBlockHeight","count":9,"status":503,"body":"x"})"}},
       .tag = SendResult::Tag::sent,
       .confirmed = false,
       .error = Error::ConfirmationTimeout,
       .recipient_gets = kTransfer,
       .transactions_signed = 1,
       .printed = {"  Outcome unknown — the transaction may still land: "},
       .not_printed = {"signing a new one"}},
      {.name = "a chain whose block height stands still leaves the outcome unknown",
       .admin = {{"faults", R"({"method":"sendTransaction","count":1000,"drop":true})"}},
       .tag = SendResult::Tag::sent,
       .confirmed = false,
       .error = Error::ConfirmationTimeout,
       .recipient_gets = 0,
       .transactions_signed = 1,
       .printed = {"  Not confirmed yet", "  Outcome unknown — the transaction may still land: "},
       .not_printed = {"signing a new one"}},
  };

  const Signer payer = make_signer(1);
  const Signer recipient = make_signer(2);
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.name);
    node_.reset();
    node_.admin("airdrop",
                R"({"address":")" + to_base58(payer.pubkey) + R"(","lamports":10000000000})");
    for (const auto& [path, body] : s.admin) node_.admin(path, body);
    bool fired = false;
    int64_t start = 0;
    FakeTime timed([&](int64_t now) {
      if (start == 0) start = now;
      if (!fired && !s.later.empty() && static_cast<uint64_t>(now - start) >= s.later_at_ms) {
        fired = true;
        for (const auto& [path, body] : s.later) node_.admin(path, body);
      }
    });

    std::vector<Instruction> ixs(1);
    build_system_transfer_ix(ixs[0], payer.pubkey, recipient.pubkey, kTransfer);
    if (s.protocol_instruction) {
      Instruction p;
      p.reset(default_program_id());
      ASSERT_TRUE(p.add_u64(42).has_value());
      ixs.insert(ixs.begin(), p);
      std::swap(ixs[0], ixs[1]);  // the protocol instruction is instruction 1
    }
    SendOptions options;
    if (s.options) s.options(options);
    std::string printed;
    set_stderr_capture(&printed);
    RpcClient client{node_.url()};
    const Signer signers[] = {payer};
    SendResult r = send_and_confirm(client, ixs, payer.pubkey, signers, options);
    set_stderr_capture(nullptr);

    EXPECT_EQ(static_cast<int>(r.tag), static_cast<int>(s.tag)) << printed;
    if (s.tag == SendResult::Tag::sent) {
      EXPECT_EQ(r.confirmed, s.confirmed) << printed;
    }
    if (s.tag == SendResult::Tag::failed) {
      EXPECT_EQ(r.message, s.message);
      if (s.kind) {
        EXPECT_EQ(static_cast<int>(r.kind), static_cast<int>(*s.kind));
      }
    }
    EXPECT_EQ(send_result_to_error(r), s.error);
    auto balance = rpc_get_balance(client, recipient.pubkey, "confirmed");
    ASSERT_TRUE(balance.has_value());
    EXPECT_EQ(*balance, s.recipient_gets);
    EXPECT_EQ(distinct_sent_signatures(node_.log()), s.transactions_signed);
    if (s.slept_ms) {
      EXPECT_EQ(timed.slept(), *s.slept_ms);
    }
    for (const auto& p : s.printed)
      EXPECT_NE(printed.find(p), std::string::npos) << p << "\n" << printed;
    for (const auto& p : s.not_printed)
      EXPECT_EQ(printed.find(p), std::string::npos) << p << "\n" << printed;
  }
}

TEST_F(SendEngineTest, PriorityFeePrependsComputeBudgetInstructions) {
  const Signer payer = make_signer(3);
  node_.admin("airdrop",
              R"({"address":")" + to_base58(payer.pubkey) + R"(","lamports":10000000000})");
  FakeTime time;
  std::vector<Instruction> ixs(1);
  build_system_transfer_ix(ixs[0], payer.pubkey, make_signer(4).pubkey, kTransfer);
  SendOptions options;
  options.has_priority_fee = true;
  options.priority_fee = 0;
  options.compute_unit_limit = 200000;
  std::string printed;
  set_stderr_capture(&printed);
  const Signer signers[] = {payer};
  SendResult r = send_and_confirm(RpcClient{node_.url()}, ixs, payer.pubkey, signers, options);
  set_stderr_capture(nullptr);
  ASSERT_EQ(r.tag, SendResult::Tag::sent) << printed;
  auto log = nlohmann::json::parse(node_.log());
  const auto& tx = log["transactions"].back();
  ASSERT_EQ(tx["instructions"].size(), 3u);
  EXPECT_EQ(tx["instructions"][0]["programId"], "ComputeBudget111111111111111111111111111111");
  EXPECT_EQ(tx["instructions"][0]["data"], "02400d0300");
  EXPECT_EQ(tx["instructions"][1]["data"], "030000000000000000");
  EXPECT_EQ(tx["instructions"][2]["programId"], "11111111111111111111111111111111");
}

// The real runtime creates an associated token account from a transaction signed here.
TEST_F(SendEngineTest, RuntimeCreatesAnAssociatedTokenAccount) {
  const Signer payer = make_signer(5);
  const Pubkey mint = testing::fixture_key(0x77);
  node_.admin("airdrop",
              R"({"address":")" + to_base58(payer.pubkey) + R"(","lamports":10000000000})");
  const std::string mint_bytes = base64_encode(testing::spl_mint_account(6).bytes());
  node_.admin("accounts", R"([{"address":")" + to_base58(mint) + R"(","owner":")" +
                              to_base58(kTokenProgramId) + R"(","lamports":1461600,"data":")" +
                              mint_bytes + R"(","executable":false}])");
  FakeTime time;
  std::vector<Instruction> ixs(1);
  build_ata_create_idempotent_ix(ixs[0], payer.pubkey, payer.pubkey, mint, kTokenProgramId);
  std::string printed;
  set_stderr_capture(&printed);
  const Signer signers[] = {payer};
  RpcClient client{node_.url()};
  SendResult r = send_and_confirm(client, ixs, payer.pubkey, signers, SendOptions{});
  set_stderr_capture(nullptr);
  ASSERT_EQ(r.tag, SendResult::Tag::sent) << printed;
  EXPECT_TRUE(r.confirmed) << printed;
  auto ata = derive_ata(payer.pubkey, mint, kTokenProgramId);
  ASSERT_TRUE(ata.has_value());
  auto info = rpc_get_account_info(client, *ata, "confirmed");
  ASSERT_TRUE(info.has_value());
  ASSERT_TRUE(info->has_value()) << "the token account was not created";
  EXPECT_EQ((*info)->owner, kTokenProgramId);
  EXPECT_EQ((*info)->data.size(), 165u);
  auto log = nlohmann::json::parse(node_.log());
  for (const auto& sig : log["transactions"].back()["signatures"]) EXPECT_TRUE(sig["verified"]);
}

TEST(SendEngineOffline, OnChainFailureLines) {
  struct Case {
    std::string err;
    std::string line;
  };
  const Case cases[] = {
      {R"({"InstructionError":[0,{"Custom":6001}]})",
       "Transaction failed: instruction 0, custom error 6001\n"},
      {R"({"InstructionError":[2,"InvalidAccountData"]})",
       "Transaction failed: instruction 2, InvalidAccountData\n"},
      {R"({"InstructionError":[1,{"BorshIoError":"x"}]})",
       "Transaction failed: instruction 1, BorshIoError\n"},
      {R"({"InstructionError":[1,{}]})", "Transaction failed: instruction 1 error\n"},
      {R"({"InstructionError":["a",7]})", "Transaction failed: instruction -1 error\n"},
      {R"({"InstructionError":[3]})", "Transaction failed: InstructionError\n"},
      {R"("AccountInUse")", "Transaction failed (on-chain error)\n"},
      {R"({"InsufficientFundsForRent":{"account_index":0}})",
       "Transaction failed (on-chain error)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    EXPECT_EQ(describe_on_chain_error(nlohmann::json::parse(c.err)), c.line);
  }
}

}  // namespace
}  // namespace vmr
