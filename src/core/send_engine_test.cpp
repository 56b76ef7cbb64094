// The send engine against the local node's real runtime: each scenario scripts the node (faults,
// program errors, block height) and checks the result, what was printed and what landed.
#include "core/send_engine.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <functional>
#include <memory>

#include "core/base64.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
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

// Time that moves only when the engine sleeps, with a hook that runs at each sleep. With a
// `stretch` above 1 the clock moves that many times each sleep, as if every request took long.
// The engine sees it through the seams of the clients made here.
class FakeTime {
 public:
  explicit FakeTime(std::function<void(int64_t now)> on_sleep = {}, int64_t stretch = 1)
      : on_sleep_(std::move(on_sleep)), stretch_(stretch) {}
  FakeTime(const FakeTime&) = delete;
  FakeTime& operator=(const FakeTime&) = delete;

  // A client of `url` that waits and reads the time here, and links to the test's explorer.
  RpcClient client(const std::string& url) {
    RpcClient c{url};
    c.settings = std::make_shared<const Settings>(
        Settings().set(Setting::ExplorerUrl, "https://explorer.test"));
    c.seams.clock = [this] { return now_; };
    c.seams.sleeper = [this](uint64_t ms) {
      now_ += static_cast<int64_t>(ms) * stretch_;
      slept_ += ms;
      if (on_sleep_) on_sleep_(now_);
    };
    return c;
  }
  uint64_t slept() const { return slept_; }
  uint64_t elapsed() const { return static_cast<uint64_t>(now_ - kStart); }

 private:
  static constexpr int64_t kStart = 1'000'000;
  int64_t now_ = kStart;
  uint64_t slept_ = 0;
  std::function<void(int64_t)> on_sleep_;
  int64_t stretch_;
};

struct Scenario {
  std::string name;
  std::vector<std::pair<std::string, std::string>> admin = {};  // calls made before sending
  bool protocol_instruction = false;                            // add a protocol instruction
  std::function<void(SendOptions&)> options = {};
  // Admin calls made once the engine has slept this long (ms), e.g. to move the chain on.
  uint64_t later_at_ms = 0;
  std::vector<std::pair<std::string, std::string>> later = {};
  // Ctrl-C (SIGINT) arrives once the engine has slept this long (ms).
  std::optional<uint64_t> interrupt_at_ms = {};
  // One block passes each time the clock moves this much more (0: none).
  uint64_t block_every_ms = 0;
  // The clock moves this many times each of the engine's sleeps (see FakeTime), so that a long
  // wait costs few requests.
  int64_t clock_stretch = 1;
  SendResult::Tag tag = SendResult::Tag::sent;
  bool confirmed = false;
  std::string_view message = {};
  std::optional<SendFailureKind> kind = {};
  std::optional<Error> error = {};
  uint64_t recipient_gets = 0;     // lamports the recipient holds afterwards
  size_t transactions_signed = 0;  // distinct signatures sent to the node
  std::vector<std::string> printed = {};
  std::vector<std::string> not_printed = {};
  std::optional<uint64_t> slept_ms = {};        // the engine's waits in all, when they matter
  std::optional<uint64_t> max_elapsed_ms = {};  // an upper bound on the time the call took
  // Every signature the node was handed is printed as one that may still land.
  bool lists_every_signature = false;
  // The first send keeps the node's pre-flight and every re-send skips it (at least one re-send).
  bool resends_skip_preflight = false;
  // The result and the printed line name the signature of the one transaction sent.
  bool names_the_held_signature = false;
};

class SendEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { node_.reset(); }
  LocalNode& node_ = LocalNode::instance();
};

// What the node recorded of the sends: distinct signatures in order, and the landed one.
struct SentRecord {
  std::vector<std::string> signatures;
  std::optional<std::string> landed;
};

SentRecord sent_record(const std::string& log_text) {
  auto log = nlohmann::json::parse(log_text);
  SentRecord out;
  for (const auto& t : log["transactions"]) {
    if (t.value("kind", "") != "send") continue;
    std::string sig = t.value("signature", "");
    if (std::find(out.signatures.begin(), out.signatures.end(), sig) == out.signatures.end()) {
      out.signatures.push_back(sig);
    }
    const auto& outcome = t["outcome"];
    if (outcome.contains("err") && outcome["err"].is_null()) out.landed = sig;
  }
  return out;
}

// The raw sendTransaction requests the node received, oldest first.
std::vector<std::string> send_requests(const std::vector<std::string>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) {
    if (r.find(R"("method":"sendTransaction")") != std::string::npos) out.push_back(r);
  }
  return out;
}

// The base64 wire transaction of a send or simulation request.
std::string wire_of(const std::string& request) {
  return nlohmann::json::parse(request)["params"][0].get<std::string>();
}

// "a node down for the blockhash" -> "ANodeDownForTheBlockhash": a test name for CTest.
std::string test_name(std::string_view text) {
  std::string out;
  bool word_start = true;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      word_start = true;
      continue;
    }
    out += word_start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    word_start = false;
  }
  return out;
}

const std::string kSendAnswer500 =
    R"({"method":"sendTransaction","count":3,"process":true,"status":500,"body":"busy"})";
const std::string kHideStatuses = R"({"method":"getSignatureStatuses","count":1000,"hide":true})";
const std::string kDropSends = R"({"method":"sendTransaction","count":1000,"drop":true})";

// A valid signature text that is not the one of any transaction sent here.
std::string foreign_signature() {
  Signature sig;
  sig.bytes.fill(0x5a);
  return to_base58(sig);
}

std::vector<Scenario> scenarios() {
  return {
      {.name = "a transfer is sent and confirmed",
       .tag = SendResult::Tag::sent,
       .confirmed = true,
       .recipient_gets = kTransfer,
       .transactions_signed = 1,
       .printed = {"  Pre-flight OK (", "  Submitted: ", "\n  https://explorer.test/tx/"}},
      {.name = "simulate only sends nothing",
       .options = [](SendOptions& o) { o.simulate_only = true; },
       .tag = SendResult::Tag::simulated,
       .recipient_gets = 0,
       .transactions_signed = 0,
       .not_printed = {"Submitted", "Pre-flight"}},
      // Nothing was simulated, so it is a network failure rather than an on-chain one.
      {.name = "simulate only with the simulation unreachable is a network failure",
       .admin = {{"faults",
                  R"({"method":"simulateTransaction","count":3,"status":503,"body":"x"})"}},
       .options = [](SendOptions& o) { o.simulate_only = true; },
       .tag = SendResult::Tag::failed,
       .message = "Simulation request failed",
       .kind = SendFailureKind::rpc,
       .error = Error::RpcError,
       .recipient_gets = 0,
       .transactions_signed = 0},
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
       .not_printed = {"signing a new one"},
       .lists_every_signature = true},
      // An unreadable answer may hide an accepted send: the same bytes go out again until they
      // land, and no second transaction is signed.
      {.name = "a signature text of more than 64 bytes is not an accepted send",
       .admin = {{"faults", R"({"method":"sendTransaction","count":3,"status":200,"body":)"
                            R"("{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":\")" +
                                std::string(65, '1') + R"(\"}"})"}},
       .tag = SendResult::Tag::sent,
       .confirmed = true,
       .recipient_gets = kTransfer,
       .transactions_signed = 1,
       .not_printed = {"Submitted", "signing a new one", "RPC Error"}},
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
       .not_printed = {"signing a new one"},
       .resends_skip_preflight = true},
      // A short confirm phase, and drops for the first attempt's re-sends (and a few of the
      // second's): every poll is a request to the node.
      {.name = "a dropped transaction whose blockhash expires is signed anew",
       .admin = {{"faults", R"({"method":"sendTransaction","count":1,"drop":true})"},
                 {"faults", R"({"method":"sendTransaction","count":5,"drop":true})"}},
       .options = [](SendOptions& o) { o.confirm_timeout_ms = 5000; },
       .later_at_ms = 10'000,
       .later = {{"advance", R"({"blocks":200})"}},
       .tag = SendResult::Tag::sent,
       .confirmed = true,
       .recipient_gets = kTransfer,
       .transactions_signed = 2,
       .printed = {"  Blockhash expired and the transaction did not land — signing a new one\n"}},
      {.name = "a node that cannot tell the block height leaves the outcome unknown",
       .admin = {{"faults", kHideStatuses},
                 {"faults", R"({"method":"getBlockHeight","count":9,"status":503,"body":"x"})"}},
       .tag = SendResult::Tag::sent,
       .confirmed = false,
       .error = Error::ConfirmationTimeout,
       .recipient_gets = kTransfer,
       .transactions_signed = 1,
       .printed = {"  Outcome unknown — the transaction may still land: "},
       .not_printed = {"signing a new one"},
       .lists_every_signature = true},
      {.name = "a chain whose block height stands still leaves the outcome unknown",
       .admin = {{"faults", kDropSends}},
       .clock_stretch = 10,
       .tag = SendResult::Tag::sent,
       .confirmed = false,
       .error = Error::ConfirmationTimeout,
       .recipient_gets = 0,
       .transactions_signed = 1,
       .printed = {"  Not confirmed yet", "  Outcome unknown — the transaction may still land: "},
       .not_printed = {"signing a new one"},
       .max_elapsed_ms = 30'000 + 120'000 + 10'000,  // ended by the stall, not a later bound
       .lists_every_signature = true},

      // The node takes the transaction but its answer is lost: one landing, confirmed by status.
      {.name = "a send answered with a server error after the node took it lands once",
       .admin = {{"faults", kSendAnswer500}},
       .tag = SendResult::Tag::sent,
       .confirmed = true,
       .recipient_gets = kTransfer,
       .transactions_signed = 1,
       .not_printed = {"Submitted", "RPC Error", "signing a new one"}},
      {.name = "a send whose connection drops after the node took it lands once",
       .admin = {{"faults",
                  R"({"method":"sendTransaction","count":3,"process":true,"hangUp":true})"}},
       .tag = SendResult::Tag::sent,
       .confirmed = true,
       .recipient_gets = kTransfer,
       .transactions_signed = 1,
       .not_printed = {"Submitted", "RPC Error", "signing a new one"}},
      {.name = "a send answered with an unreadable body after the node took it lands once",
       .admin = {{"faults",
                  R"({"method":"sendTransaction","process":true,"status":200,"body":"<html>"})"}},
       .tag = SendResult::Tag::sent,
       .confirmed = true,
       .recipient_gets = kTransfer,
       .transactions_signed = 1,
       .not_printed = {"Submitted", "RPC Error", "signing a new one"}},
      // The node already holds the very bytes of the first send: an identical transaction (same
      // blockhash, same instructions) landed before, as with two identical transfers within one
      // blockhash's life. It paid once; this action paid nothing and must say so.
      {.name = "already processed on the first send is an earlier transaction",
       .admin = {{"faults",
                  R"({"method":"sendTransaction","process":true,"rpcError":)"
                  R"({"code":-32002,"message":"Transaction simulation failed: This transaction )"
                  R"(has already been processed","data":{"err":"AlreadyProcessed"}}})"}},
       .tag = SendResult::Tag::failed,
       .message = "this exact transaction was already processed",
       .kind = SendFailureKind::already_processed,
       .error = Error::AlreadyProcessed,
       .recipient_gets = kTransfer,
       .transactions_signed = 1,
       .printed = {"This exact transaction was already processed (signature "},
       .not_printed = {"Submitted", "RPC Error", "signing a new one"},
       .names_the_held_signature = true},
      // Once this action's own bytes were handed over, the node holding them means they landed.
      {.name = "already processed after a refused first send is this action's own",
       .admin = {{"faults", R"({"method":"sendTransaction","count":1,"rpcError":)"
                            R"({"code":-32005,"message":"Node is behind"}})"},
                 {"faults", R"({"method":"sendTransaction","process":true,"rpcError":)"
                            R"({"code":-32002,"message":"Transaction simulation failed: This )"
                            R"(transaction has already been processed"}})"}},
       .tag = SendResult::Tag::sent,
       .confirmed = true,
       .recipient_gets = kTransfer,
       .transactions_signed = 1,
       .printed = {"  Submitted: "},
       .not_printed = {"already processed (signature", "signing a new one"}},
      // The status stays hidden while the chain moves past the blockhash: the last status query
      // finds the landed transaction, so nothing is signed again.
      {.name = "a lost answer while the blockhash moves on lands once",
       .admin = {{"faults", kSendAnswer500},
                 {"faults", R"({"method":"getSignatureStatuses","count":2,"hide":true})"}},
       .options = [](SendOptions& o) { o.confirm_timeout_ms = 1000; },
       .later_at_ms = 0,
       .later = {{"advance", R"({"blocks":200})"}},
       .tag = SendResult::Tag::sent,
       .confirmed = true,
       .recipient_gets = kTransfer,
       .transactions_signed = 1,
       .not_printed = {"Submitted", "signing a new one", "Not confirmed yet"}},
      {.name = "without confirmation a lost answer lists the signature",
       .admin = {{"faults", kSendAnswer500}},
       .options = [](SendOptions& o) { o.skip_confirm = true; },
       .tag = SendResult::Tag::sent,
       .confirmed = false,
       .error = Error::ConfirmationTimeout,
       .recipient_gets = kTransfer,
       .transactions_signed = 1,
       .not_printed = {"Submitted"},
       .lists_every_signature = true},
      // The send is taken but its answer is lost; a second copy of the same bytes would be
      // refused, and that refusal must never let the engine sign a second transfer.
      {.name = "a lost answer is not followed by a copy whose refusal signs again",
       .admin =
           {{"faults",
             R"({"method":"sendTransaction","count":1,"process":true,"status":502,"body":"x"})"},
            {"faults", R"({"method":"sendTransaction","count":100,"rpcError":)"
                       R"({"code":-32002,"message":"Transaction simulation failed: refused"}})"}},
       .tag = SendResult::Tag::sent,
       .confirmed = true,
       .recipient_gets = kTransfer,
       .transactions_signed = 1,
       .not_printed = {"Submitted", "RPC Error", "signing a new one"}},
      {.name = "a node answering with another signature is not a confirmation",
       .admin = {{"faults", R"({"method":"sendTransaction","process":true,"result":")" +
                                foreign_signature() + R"("})"}},
       .tag = SendResult::Tag::sent,
       .confirmed = false,
       .error = Error::ConfirmationTimeout,
       .recipient_gets = kTransfer,
       .transactions_signed = 1,
       .printed = {"  Error: the node returned another signature than the one signed here: " +
                   foreign_signature() + "\n"},
       .not_printed = {"Submitted", "signing a new one"},
       .lists_every_signature = true},
      // A landed transaction's re-sends are refused as duplicates: that ends nothing and prints
      // nothing, and the status polling confirms it once.
      {.name = "re-sends of a landed transaction refused as duplicates stay quiet",
       .admin = {{"faults", R"({"method":"getSignatureStatuses","count":70,"hide":true})"},
                 {"faults",
                  R"({"method":"sendTransaction","count":100,"duplicates":true,"rpcError":)"
                  R"({"code":-32002,"message":"Transaction simulation failed: This transaction )"
                  R"(has already been processed","data":{"err":"AlreadyProcessed",)"
                  R"("logs":["Program log: duplicate"]}}})"}},
       .tag = SendResult::Tag::sent,
       .confirmed = true,
       .recipient_gets = kTransfer,
       .transactions_signed = 1,
       .printed = {"  Not confirmed yet — re-sending the same transaction"},
       .not_printed = {"RPC Error", "Simulation logs", "already been processed",
                       "signing a new one"},
       .resends_skip_preflight = true},
      // A lastValidBlockHeight no real blockhash has: the re-sending would never end.
      {.name = "a lying last valid block height leaves the outcome unknown",
       .admin = {{"faults", R"({"method":"getLatestBlockhash","count":10,)"
                            R"("lastValidBlockHeight":"18446744073709551615"})"},
                 {"faults", kDropSends}},
       .options = [](SendOptions& o) { o.confirm_timeout_ms = 2000; },
       .block_every_ms = 400,
       .clock_stretch = 10,
       .tag = SendResult::Tag::sent,
       .confirmed = false,
       .error = Error::ConfirmationTimeout,
       .recipient_gets = 0,
       .transactions_signed = 1,
       .printed = {"  Outcome unknown — the transaction may still land: "},
       .not_printed = {"signing a new one", "Not confirmed yet"},
       .max_elapsed_ms = 10'000,  // the confirmation wait and no re-sending
       .lists_every_signature = true},
      // A block every 2 s: the blockhash would take five minutes to expire.
      {.name = "re-sending stops after three minutes",
       .admin = {{"faults", kDropSends}},
       .options = [](SendOptions& o) { o.confirm_timeout_ms = 2000; },
       .block_every_ms = 2000,
       .clock_stretch = 10,
       .tag = SendResult::Tag::sent,
       .confirmed = false,
       .error = Error::ConfirmationTimeout,
       .recipient_gets = 0,
       .transactions_signed = 1,
       .printed = {"  Not confirmed yet", "  Outcome unknown — the transaction may still land: "},
       .not_printed = {"signing a new one"},
       .max_elapsed_ms = 2000 + 180'000 + 10'000,
       .lists_every_signature = true},
      // Ctrl-C while a sent transaction may still land: the wait stops, every signature is
      // named as for a time-out, and nothing more is signed.
      {.name = "ctrl c while the transaction is pending names its signature",
       .admin = {{"faults", kDropSends}},
       .interrupt_at_ms = 0,
       .tag = SendResult::Tag::sent,
       .confirmed = false,
       .error = Error::Interrupted,
       .recipient_gets = 0,
       .transactions_signed = 1,
       .printed = {"  Submitted: ", "  Interrupted before the outcome was known\n",
                   "  Outcome unknown — the transaction may still land: "},
       .not_printed = {"signing a new one", "Not confirmed yet"},
       .max_elapsed_ms = 1000,
       .lists_every_signature = true},
      {.name = "ctrl c while re sending names its signature",
       .admin = {{"faults", kDropSends}},
       .interrupt_at_ms = 35'000,
       .tag = SendResult::Tag::sent,
       .confirmed = false,
       .error = Error::Interrupted,
       .recipient_gets = 0,
       .transactions_signed = 1,
       .printed = {"  Not confirmed yet", "  Interrupted before the outcome was known\n",
                   "  Outcome unknown — the transaction may still land: "},
       .not_printed = {"signing a new one"},
       .max_elapsed_ms = 37'000,
       .lists_every_signature = true},
  };
}

// Failure messages name the scenario, not its bytes.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class SendEngineScenario : public ::testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override { node_.reset(); }
  LocalNode& node_ = LocalNode::instance();
};

// The engine's waits after which a scenario that should have ended is cut short: the node stops
// answering height and status queries, which ends any wait of the engine.
constexpr uint64_t kRunawayMs = 400'000;

TEST_P(SendEngineScenario, Runs) {
  const Scenario& s = GetParam();
  const Signer payer = make_signer(1);
  const Signer recipient = make_signer(2);
  node_.admin("airdrop",
              R"({"address":")" + to_base58(payer.pubkey) + R"(","lamports":10000000000})");
  for (const auto& [path, body] : s.admin) node_.admin(path, body);
  bool fired = false;
  bool interrupted = false;
  bool cut_short = false;
  int64_t start = 0;
  uint64_t next_block_at = s.block_every_ms;
  FakeTime timed(
      [&](int64_t now) {
        if (start == 0) start = now;
        const auto elapsed = static_cast<uint64_t>(now - start);
        if (!interrupted && s.interrupt_at_ms && elapsed >= *s.interrupt_at_ms) {
          interrupted = true;
          ::raise(SIGINT);
        }
        if (!fired && !s.later.empty() && elapsed >= s.later_at_ms) {
          fired = true;
          for (const auto& [path, body] : s.later) node_.admin(path, body);
        }
        if (s.block_every_ms != 0 && elapsed >= next_block_at) {
          const uint64_t blocks = (elapsed - next_block_at) / s.block_every_ms + 1;
          node_.admin("advance", R"({"blocks":)" + std::to_string(blocks) + "}");
          next_block_at += blocks * s.block_every_ms;
        }
        if (!cut_short && elapsed >= kRunawayMs) {
          cut_short = true;
          node_.admin("faults", R"({"method":"getBlockHeight","count":100000,"status":503})");
          node_.admin("faults", R"({"method":"getSignatureStatuses","count":100000,"status":503})");
        }
      },
      s.clock_stretch);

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
  RpcClient client = timed.client(node_.url());
  const Signer signers[] = {payer};
  SendResult r = send_and_confirm(client, ixs, payer.pubkey, signers, options);
  set_stderr_capture(nullptr);
  EXPECT_EQ(send_interrupted(), interrupted);
  reset_send_interrupt_for_testing();
  EXPECT_EQ(r.interrupted, interrupted);
  EXPECT_FALSE(cut_short) << "the engine still waited after " << kRunawayMs << " ms\n" << printed;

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
  const SentRecord sent = sent_record(node_.log());
  EXPECT_EQ(sent.signatures.size(), s.transactions_signed);
  // A sent result names a transaction signed here; a confirmed one names the one that landed, and
  // so does a failure on chain: the transaction that ran.
  if (r.tag == SendResult::Tag::failed && r.kind == SendFailureKind::on_chain) {
    ASSERT_EQ(sent.signatures.size(), 1u);
    EXPECT_EQ(to_base58(r.signature), sent.signatures[0]);
  }
  if (r.tag == SendResult::Tag::sent) {
    const std::string reported = to_base58(r.signature);
    EXPECT_NE(std::find(sent.signatures.begin(), sent.signatures.end(), reported),
              sent.signatures.end())
        << reported;
    if (r.confirmed) {
      EXPECT_EQ(sent.landed, reported);
    }
  }
  if (s.lists_every_signature) {
    EXPECT_TRUE(r.outcome_unknown);
    EXPECT_EQ(r.submitted.size(), sent.signatures.size());
    for (const auto& sig : sent.signatures) {
      EXPECT_NE(printed.find("  Outcome unknown — the transaction may still land: " + sig + "\n"),
                std::string::npos)
          << sig << "\n"
          << printed;
    }
  }
  if (s.names_the_held_signature) {
    ASSERT_EQ(sent.signatures.size(), 1u);
    EXPECT_EQ(to_base58(r.signature), sent.signatures[0]);
    EXPECT_NE(printed.find("This exact transaction was already processed (signature " +
                           sent.signatures[0] + "); nothing new was sent.\n"),
              std::string::npos)
        << printed;
  }
  if (s.resends_skip_preflight) {
    const auto sends = send_requests(node_.requests());
    ASSERT_GE(sends.size(), 2u);
    EXPECT_NE(sends[0].find(R"("skipPreflight":false)"), std::string::npos);
    for (size_t i = 1; i < sends.size(); ++i) {
      EXPECT_NE(sends[i].find(R"("skipPreflight":true)"), std::string::npos) << i;
      EXPECT_EQ(wire_of(sends[i]), wire_of(sends[0])) << "re-send " << i << " carries other bytes";
    }
  }
  if (s.slept_ms) {
    EXPECT_EQ(timed.slept(), *s.slept_ms);
  }
  if (s.max_elapsed_ms) {
    EXPECT_LE(timed.elapsed(), *s.max_elapsed_ms);
  }
  for (const auto& p : s.printed)
    EXPECT_NE(printed.find(p), std::string::npos) << p << "\n" << printed;
  for (const auto& p : s.not_printed)
    EXPECT_EQ(printed.find(p), std::string::npos) << p << "\n" << printed;
}

INSTANTIATE_TEST_SUITE_P(Table, SendEngineScenario, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                           return test_name(info.param.name);
                         });

// After Ctrl-C stopped one action, a later one of the same program signs nothing; the program's
// own handling of SIGINT is back once the engine is done.
TEST_F(SendEngineTest, AfterCtrlCNothingMoreIsSigned) {
  const Signer payer = make_signer(9);
  const Signer recipient = make_signer(10);
  node_.admin("airdrop",
              R"({"address":")" + to_base58(payer.pubkey) + R"(","lamports":10000000000})");
  node_.admin("faults", kDropSends);
  bool raised = false;
  FakeTime timed([&](int64_t) {
    if (!raised) {
      raised = true;
      ::raise(SIGINT);
    }
  });
  std::vector<Instruction> ixs(1);
  build_system_transfer_ix(ixs[0], payer.pubkey, recipient.pubkey, kTransfer);
  const Signer signers[] = {payer};
  const RpcClient client = timed.client(node_.url());
  std::string printed;
  set_stderr_capture(&printed);
  const SendResult first = send_and_confirm(client, ixs, payer.pubkey, signers, {});
  const std::string after_first = printed;
  const SendResult second = send_and_confirm(client, ixs, payer.pubkey, signers, {});
  set_stderr_capture(nullptr);
  EXPECT_TRUE(send_interrupted());
  reset_send_interrupt_for_testing();

  EXPECT_TRUE(first.interrupted);
  EXPECT_TRUE(first.outcome_unknown);
  EXPECT_TRUE(second.interrupted);
  EXPECT_EQ(static_cast<int>(second.tag), static_cast<int>(SendResult::Tag::failed));
  EXPECT_EQ(send_result_to_error(second), Error::Interrupted);
  EXPECT_EQ(printed.substr(after_first.size()), "  Interrupted — nothing was sent\n");
  EXPECT_EQ(sent_record(node_.log()).signatures.size(), 1u);
  struct sigaction now {};
  ASSERT_EQ(::sigaction(SIGINT, nullptr, &now), 0);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// Simulations (the dry run and the pre-flight) hand the node bytes whose signatures are all zero:
// no signed copy exists of a transaction that is not sent.
TEST_F(SendEngineTest, SimulationsCarryNoSignature) {
  const Signer payer = make_signer(6);
  node_.admin("airdrop",
              R"({"address":")" + to_base58(payer.pubkey) + R"(","lamports":10000000000})");
  FakeTime time;
  std::vector<Instruction> ixs(1);
  build_system_transfer_ix(ixs[0], payer.pubkey, make_signer(7).pubkey, kTransfer);
  const Signer signers[] = {payer};
  const RpcClient client = time.client(node_.url());
  std::string printed;
  set_stderr_capture(&printed);
  SendOptions dry;
  dry.simulate_only = true;
  SendResult simulated = send_and_confirm(client, ixs, payer.pubkey, signers, dry);
  SendResult sent = send_and_confirm(client, ixs, payer.pubkey, signers, SendOptions{});
  set_stderr_capture(nullptr);
  ASSERT_EQ(simulated.tag, SendResult::Tag::simulated) << printed;
  EXPECT_TRUE(simulated.success) << printed;
  ASSERT_EQ(sent.tag, SendResult::Tag::sent) << printed;
  ASSERT_TRUE(sent.confirmed) << printed;

  size_t simulations = 0;
  size_t sends = 0;
  for (const auto& request : node_.requests()) {
    const bool simulate = request.find(R"("method":"simulateTransaction")") != std::string::npos;
    const bool send = request.find(R"("method":"sendTransaction")") != std::string::npos;
    if (!simulate && !send) continue;
    // The wire form opens with the signature count, then 64 bytes per signature.
    auto wire = base64_decode(wire_of(request));
    ASSERT_TRUE(wire.has_value());
    ASSERT_GE(wire->size(), 65u);
    ASSERT_EQ((*wire)[0], 1) << "one signer";
    const bool all_zero =
        std::all_of(wire->begin() + 1, wire->begin() + 65, [](uint8_t b) { return b == 0; });
    if (simulate) {
      ++simulations;
      EXPECT_TRUE(all_zero) << request;
    } else {
      ++sends;
      EXPECT_FALSE(all_zero) << request;
    }
  }
  EXPECT_EQ(simulations, 2u);  // the dry run and the pre-flight
  EXPECT_EQ(sends, 1u);
  // The node's record agrees: no simulated transaction carried a valid signature.
  auto record = nlohmann::json::parse(node_.log());
  for (const auto& t : record["transactions"]) {
    if (t["kind"] != "simulate") continue;
    for (const auto& sig : t["signatures"]) EXPECT_FALSE(sig["verified"]) << t.dump();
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
  SendResult r = send_and_confirm(time.client(node_.url()), ixs, payer.pubkey, signers, options);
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
  RpcClient client = time.client(node_.url());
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
