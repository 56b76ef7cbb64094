#include "core/send_engine.hpp"

#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "core/base64.hpp"
#include "core/clock.hpp"
#include "core/json_util.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/std_instructions.hpp"

namespace vmr {
namespace {

constexpr int kBlockhashAttempts = 3;
constexpr uint64_t kBlockhashRetryWaitMs = 500;
constexpr uint64_t kStatusPollMs = 500;
constexpr uint64_t kResendIntervalMs = 2000;
// A node whose block height does not move for this long cannot say when the blockhash expires.
constexpr int64_t kHeightStallMs = 120'000;
// A real blockhash stays valid for 150 blocks after it is handed out. A lastValidBlockHeight
// further than twice that above the chain's height is not a blockhash lifetime, so it cannot tell
// when re-sending may stop; the outcome is then unknown rather than waited for without end.
constexpr uint64_t kMaxBlockhashLifetimeBlocks = 300;
// Re-sending never goes on longer than this, whatever the node says about heights.
constexpr int64_t kResendPhaseMaxMs = 180'000;

// Set by SIGINT while a send is under way; never cleared. Lock-free, so that the handler may set
// it and every sending thread read it.
std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void note_send_interrupt(int) { g_interrupted.store(true); }

bool interrupted() { return g_interrupted.load(); }

// While alive (in any thread), SIGINT does not end the program but sets g_interrupted, which the
// engine reads at each step of its wait: a transaction that may land is then reported, not
// abandoned. The handler of the program before it comes back when the last guard goes; when that
// handler is a function of the program's own (a live view's), the interrupt is passed on to it.
// A SIGINT the program ignores stays ignored.
class InterruptGuard {
 public:
  InterruptGuard() {
    std::lock_guard lock(mutex_);
    if (depth_++ != 0) return;
    struct sigaction sa {};
    sa.sa_handler = note_send_interrupt;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    struct sigaction current {};
    ::sigaction(SIGINT, nullptr, &current);
    installed_ = current.sa_handler != SIG_IGN && ::sigaction(SIGINT, &sa, &previous_) == 0;
  }
  ~InterruptGuard() {
    std::lock_guard lock(mutex_);
    if (--depth_ != 0 || !installed_) return;
    ::sigaction(SIGINT, &previous_, nullptr);
    const bool handler_of_ours =
        (previous_.sa_flags & SA_SIGINFO) != 0 ||
        (previous_.sa_handler != SIG_DFL && previous_.sa_handler != SIG_IGN);
    if (interrupted() && handler_of_ours) ::raise(SIGINT);
  }
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;

 private:
  static inline std::mutex mutex_;
  static inline int depth_ = 0;
  static inline bool installed_ = false;
  static inline struct sigaction previous_ {};
};

void vprint(const RpcClient& client, std::string_view text) {
  if (client.verbose) stderr_write(text);
}

std::string wire_base64(const SignedTransaction& tx) {
  return base64_encode(serialize_transaction(tx));
}

// The message of a JSON-RPC "error" member, or "unknown RPC error".
std::string rpc_error_text(const Json& error) {
  if (error.is_object()) {
    auto it = error.find("message");
    if (it != error.end() && it->is_string()) return it->get<std::string>();
  }
  return "unknown RPC error";
}

bool is_stale_blockhash(std::string_view text) {
  return text.find("Blockhash not found") != std::string_view::npos ||
         text.find("blockhash not found") != std::string_view::npos ||
         text.find("BlockhashNotFound") != std::string_view::npos;
}

// "Program <word> failed: " with a non-empty word without a colon: a failure inside a program.
bool names_failing_program(std::string_view line) {
  if (!line.starts_with("Program ")) return false;
  std::string_view rest = line.substr(8);
  size_t at = rest.find(" failed: ");
  if (at == std::string_view::npos || at == 0) return false;
  std::string_view word = rest.substr(0, at);
  return word.find(':') == std::string_view::npos && word.find(' ') == std::string_view::npos;
}

enum class StatusKind { Pending, Confirmed, Failed, Unreadable, Absent, Malformed };

struct Status {
  StatusKind kind = StatusKind::Pending;
  Json err;
};

// One getSignatureStatuses query. Unreadable: the node could not be asked at all. Absent: the
// node answered and knows nothing of the signature. Malformed: the reply says nothing readable
// (while polling, it is polled again like a pending status).
Status query_status(const RpcClient& client, const Signature& sig) {
  std::string params = R"([")" + to_base58(sig) + R"("],{"searchTransactionHistory":true})";
  auto reply = rpc_request(client, rpc_request_body("getSignatureStatuses", params));
  if (!reply) return {StatusKind::Unreadable, {}};
  auto json = json_parse(*reply);
  if (!json || !json->is_object()) return {StatusKind::Malformed, {}};
  auto result = json->find("result");
  if (result == json->end() || !result->is_object()) return {StatusKind::Malformed, {}};
  auto value = result->find("value");
  if (value == result->end() || !value->is_array() || value->empty()) {
    return {StatusKind::Malformed, {}};
  }
  const Json& first = (*value)[0];
  if (first.is_null()) return {StatusKind::Absent, {}};
  if (!first.is_object()) return {StatusKind::Malformed, {}};
  auto err = first.find("err");
  if (err != first.end() && !err->is_null()) return {StatusKind::Failed, *err};
  auto cs = first.find("confirmationStatus");
  if (cs != first.end() && cs->is_string()) {
    const auto& s = cs->get_ref<const std::string&>();
    if (s == "confirmed" || s == "finalized") return {StatusKind::Confirmed, {}};
  }
  return {StatusKind::Pending, {}};
}

std::optional<uint64_t> query_block_height(const RpcClient& client) {
  auto reply =
      rpc_request(client, rpc_request_body("getBlockHeight", R"({"commitment":"confirmed"})"));
  if (!reply) return std::nullopt;
  auto json = json_parse(*reply);
  if (!json || !json->is_object()) return std::nullopt;
  auto result = json->find("result");
  if (result == json->end() || !result->is_number_unsigned()) return std::nullopt;
  return result->get<uint64_t>();
}

// Every refusal text that says the node already holds these very bytes.
bool is_already_processed(std::string_view text) {
  return text.find("already been processed") != std::string_view::npos ||
         text.find("AlreadyProcessed") != std::string_view::npos;
}

// The base58 text of a signature as the node writes it: at most 64 bytes, right-aligned.
std::optional<Signature> decode_signature_text(std::string_view text) {
  if (text.size() > kSignatureBase58Max) return std::nullopt;
  // Each leading "1" stands for a zero byte in front of the value's own bytes.
  const size_t leading_zeros = std::min(text.find_first_not_of('1'), text.size());
  if (leading_zeros > 64) return std::nullopt;
  std::array<uint8_t, 64> work{};
  for (char c : text) {
    static constexpr std::string_view kAlphabet =
        "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
    size_t digit = kAlphabet.find(c);
    if (digit == std::string_view::npos) return std::nullopt;
    uint32_t carry = static_cast<uint32_t>(digit);
    for (size_t i = 64; i-- > 0;) {
      carry += 58u * work[i];
      work[i] = static_cast<uint8_t>(carry & 0xFF);
      carry >>= 8;
    }
    if (carry != 0) return std::nullopt;
  }
  const auto first_nonzero = std::find_if(work.begin(), work.end(), [](uint8_t b) { return b; });
  const size_t value_bytes = static_cast<size_t>(work.end() - first_nonzero);
  if (leading_zeros + value_bytes > 64) return std::nullopt;
  Signature sig;
  sig.bytes = work;
  return sig;
}

// What the node said to the first send of a transaction.
enum class SendReply {
  Accepted,  // it answered with our signature
  Held,      // it said it already holds these very bytes
  Refused,   // a JSON-RPC error: the bytes were not taken, signing anew is safe
  Lost,      // no readable answer: the bytes may have been taken
  Foreign,   // it answered with a signature that is not ours
};

void print_send_refusal(const RpcClient& client, const Json& err, const std::string& text) {
  if (is_stale_blockhash(text)) {
    vprint(client, "[Transaction] Stale blockhash detected: " + sanitize_outside_line(text) + "\n");
    return;
  }
  print_rpc_error(text);
  if (!err.is_object()) return;
  auto data = err.find("data");
  if (data == err.end() || !data->is_object()) return;
  auto logs = data->find("logs");
  if (logs == data->end() || !logs->is_array()) return;
  stderr_write("Simulation logs:\n");
  for (const auto& l : *logs) {
    if (l.is_string()) print_indented_line(l.get_ref<const std::string&>());
  }
}

// The first sendTransaction of `sent`, with the node's pre-flight. Prints the node's refusal.
SendReply send_first(const RpcClient& client, const SentTransaction& sent) {
  std::string params =
      R"(")" + sent.wire +
      R"(",{"encoding":"base64","skipPreflight":false,"preflightCommitment":"confirmed","maxRetries":3})";
  // One post only: the transport's own retry would hand the node a second copy, whose refusal
  // (after the first copy was taken) would read as a refusal of this transaction.
  auto reply = rpc_request(client, rpc_request_body("sendTransaction", params), 1);
  if (!reply) return SendReply::Lost;
  auto json = json_parse(*reply);
  if (!json || !json->is_object()) return SendReply::Lost;
  if (auto err = json->find("error"); err != json->end()) {
    std::string text = rpc_error_text(*err);
    bool held = is_already_processed(text);
    if (!held && err->is_object()) {
      // The node already holds these very bytes (a relaying proxy may post them twice): that
      // is no refusal.
      auto data = err->find("data");
      if (data != err->end() && data->is_object()) {
        held = json_get_string(*data, "err").value_or("") == "AlreadyProcessed";
      }
    }
    if (held) return SendReply::Held;
    print_send_refusal(client, *err, text);
    return SendReply::Refused;
  }
  auto result = json->find("result");
  if (result == json->end() || !result->is_string()) return SendReply::Lost;
  auto returned = decode_signature_text(result->get_ref<const std::string&>());
  if (!returned) return SendReply::Lost;
  if (*returned != sent.signature) {
    eprint("  Error: the node returned another signature than the one signed here: {}\n",
           to_base58(*returned));
    return SendReply::Foreign;
  }
  return SendReply::Accepted;
}

// A re-send of bytes the node has already been handed: no pre-flight (a landed transaction would
// fail it as a duplicate), and the reply does not matter, since the status polling decides.
void resend(const RpcClient& client, const std::string& wire) {
  std::string params =
      R"(")" + wire +
      R"(",{"encoding":"base64","skipPreflight":true,"preflightCommitment":"confirmed","maxRetries":3})";
  (void)rpc_request(client, rpc_request_body("sendTransaction", params), 1);
}

// Prepends the compute-budget pair when a priority fee is set.
Result<std::vector<Instruction>> working_list(std::span<const Instruction> instructions,
                                              const SendOptions& options) {
  size_t total = instructions.size() + (options.has_priority_fee ? 2 : 0);
  if (total > kMaxTransactionInstructions) return fail(Error::TooManyInstructions);
  std::vector<Instruction> list;
  list.reserve(total);
  if (options.has_priority_fee) {
    list.emplace_back();
    build_set_compute_unit_limit_ix(list.back(), options.compute_unit_limit);
    list.emplace_back();
    build_set_compute_unit_price_ix(list.back(), options.priority_fee);
  }
  list.insert(list.end(), instructions.begin(), instructions.end());
  return list;
}

enum class AttemptEnd { Confirmed, OnChainFailure, Expired, Unknown, Interrupted };

// A status that ends the wait for an attempt: confirmed, failed on chain (its error in `failure`),
// or unknown when the node could not be asked. Nothing while the wait goes on.
std::optional<AttemptEnd> final_status(const Status& s, Json& failure) {
  if (s.kind == StatusKind::Confirmed) return AttemptEnd::Confirmed;
  if (s.kind == StatusKind::Failed) {
    failure = s.err;
    return AttemptEnd::OnChainFailure;
  }
  if (s.kind == StatusKind::Unreadable) return AttemptEnd::Unknown;
  return std::nullopt;
}

// The confirm phase: the status is polled until `timeout_ms` has passed. Nothing when it passed
// without a final status.
std::optional<AttemptEnd> await_confirmation(const RpcClient& client, const SentTransaction& sent,
                                             uint32_t timeout_ms, Json& failure) {
  const int64_t deadline = client.seams.now_ms() + timeout_ms;
  while (true) {
    if (interrupted()) return AttemptEnd::Interrupted;
    if (auto end = final_status(query_status(client, sent.signature), failure)) return end;
    if (client.seams.now_ms() >= deadline) return std::nullopt;
    client.seams.sleep_ms(kStatusPollMs);
    if (client.seams.now_ms() >= deadline) return std::nullopt;
  }
}

// The chain's block height as the re-send phase follows it. Each way a node could keep that phase
// going for ever ends it instead: no height at all, a first height that puts the blockhash's
// lastValidBlockHeight further off than any blockhash lives, or a height that stands still.
class HeightWatch {
 public:
  HeightWatch(const RpcClient& client, uint64_t last_valid)
      : last_valid_(last_valid), moved_at_(client.seams.now_ms()) {}

  // The next height, or nothing when the phase cannot go on.
  std::optional<uint64_t> next(const RpcClient& client) {
    auto height = query_block_height(client);
    if (!height) return std::nullopt;
    // The first height read here is already past the send, so the bound holds from the send on.
    if (!seen_height_ && last_valid_ > *height &&
        last_valid_ - *height > kMaxBlockhashLifetimeBlocks) {
      return std::nullopt;
    }
    if (!seen_height_ || last_height_ != *height) {
      seen_height_ = true;
      last_height_ = *height;
      moved_at_ = client.seams.now_ms();
    } else if (client.seams.now_ms() - moved_at_ >= kHeightStallMs) {
      return std::nullopt;
    }
    return height;
  }

 private:
  uint64_t last_valid_;
  // A flag beside a plain height rather than an optional: g++ 12 at -O3 takes the optional's
  // value for unset where it is read after its flag.
  bool seen_height_ = false;
  uint64_t last_height_ = 0;
  int64_t moved_at_;
};

// The chain has passed the blockhash's last valid height, so the transaction can no longer land
// for the first time: one status with the history decides between "landed after all" and "never
// landed", and only the latter (Expired) lets the caller sign anew. Nothing while it has landed
// but is not confirmed yet: that is waited for, but no longer than `timeout_ms` after it was first
// seen (`seen_since`), since a node stuck on "processed" would keep the call for ever.
std::optional<AttemptEnd> judge_expired(const RpcClient& client, const SentTransaction& sent,
                                        uint32_t timeout_ms, Json& failure,
                                        std::optional<int64_t>& seen_since) {
  Status s = query_status(client, sent.signature);
  if (auto end = final_status(s, failure)) return end;
  if (s.kind == StatusKind::Absent) {
    stderr_write("  Blockhash expired and the transaction did not land — signing a new one\n");
    return AttemptEnd::Expired;
  }
  // The node cannot tell whether it landed: never sign again on a guess.
  if (s.kind == StatusKind::Malformed) return AttemptEnd::Unknown;
  if (!seen_since) seen_since = client.seams.now_ms();
  if (client.seams.now_ms() - *seen_since >= static_cast<int64_t>(timeout_ms))
    return AttemptEnd::Unknown;
  return std::nullopt;
}

// The re-send phase. The signature may still be in flight (a leader dropped it, or it waits in a
// queue); a transaction can only land while the chain's block height is at most the
// lastValidBlockHeight that came with its blockhash. So until then the same signed bytes are
// handed in again every 2 s (the chain keeps at most one copy, by signature) while the status is
// polled; past it, judge_expired decides. Every way the node can keep this loop going is bounded,
// and ends as "unknown", never as "failed".
AttemptEnd resend_until_expired(const RpcClient& client, const SentTransaction& sent,
                                uint32_t timeout_ms, Json& failure) {
  if (!sent.last_valid_block_height) return AttemptEnd::Unknown;
  const uint64_t last_valid = *sent.last_valid_block_height;
  const int64_t phase_start = client.seams.now_ms();
  HeightWatch heights(client, last_valid);
  bool announced = false;
  int64_t last_send = client.seams.now_ms();
  std::optional<int64_t> seen_since;  // when an expired transaction was first seen unconfirmed
  while (true) {
    if (interrupted()) return AttemptEnd::Interrupted;
    if (client.seams.now_ms() - phase_start >= kResendPhaseMaxMs) return AttemptEnd::Unknown;
    auto height = heights.next(client);
    if (!height) return AttemptEnd::Unknown;
    if (*height > last_valid) {
      if (auto end = judge_expired(client, sent, timeout_ms, failure, seen_since)) return *end;
      client.seams.sleep_ms(kStatusPollMs);
      continue;
    }
    if (!announced) {
      eprint(
          "  Not confirmed yet — re-sending the same transaction until its blockhash expires "
          "(block {})\n",
          last_valid);
      announced = true;
    }
    if (client.seams.now_ms() - last_send >= static_cast<int64_t>(kResendIntervalMs)) {
      resend(client, sent.wire);
      last_send = client.seams.now_ms();
    }
    if (auto end = final_status(query_status(client, sent.signature), failure)) return *end;
    client.seams.sleep_ms(kStatusPollMs);
  }
}

// Waits for a final status of an accepted transaction: the confirm phase, then the re-send phase.
AttemptEnd await_outcome(const RpcClient& client, const SentTransaction& sent, uint32_t timeout_ms,
                         Json& failure) {
  if (auto end = await_confirmation(client, sent, timeout_ms, failure)) return *end;
  return resend_until_expired(client, sent, timeout_ms, failure);
}

// The result of an action that Ctrl-C stopped before anything was sent.
SendResult interrupted_before_send() {
  stderr_write("  Interrupted — nothing was sent\n");
  SendResult r = SendResult::failed("interrupted before the transaction was sent; nothing was sent",
                                    SendFailureKind::build);
  r.interrupted = true;
  return r;
}

// Every signature handed to the node, any of which may still land: the result of an action whose
// outcome the node cannot tell, with the last one (`open`) to follow further.
SendResult outcome_unknown(const std::vector<Signature>& submitted,
                           const SentTransaction* open = nullptr) {
  if (interrupted()) stderr_write("  Interrupted before the outcome was known\n");
  for (const auto& s : submitted) {
    eprint("  Outcome unknown — the transaction may still land: {}\n", to_base58(s));
  }
  SendResult r = SendResult::sent(submitted.back(), false);
  r.submitted = submitted;
  r.outcome_unknown = true;
  r.interrupted = interrupted();
  if (open && !r.interrupted) r.open = *open;
  return r;
}

// The result of a first send that the node refused as a transaction it already holds.
SendResult already_processed(const Signature& signature) {
  eprint("This exact transaction was already processed (signature {}); nothing new was sent.\n",
         to_base58(signature));
  SendResult r = SendResult::failed("this exact transaction was already processed",
                                    SendFailureKind::already_processed);
  r.signature = signature;
  return r;
}

// The node's simulation before anything is sent: the failure to report when it fails (nothing
// is sent then), or nothing when sending may go on. A node that cannot simulate does not stop the
// send: the chain itself still refuses a failing transaction.
std::optional<SendResult> preflight(const RpcClient& client, const SignedTransaction& tx) {
  auto sim = rpc_simulate_transaction(client, tx);
  if (!sim) {
    stderr_write("  NOTE: pre-flight simulation unavailable — sending anyway\n");
    return std::nullopt;
  }
  if (!sim->failed) {
    eprint("  Pre-flight OK ({} CU)\n", sim->units_consumed);
    return std::nullopt;
  }
  stderr_write("  ABORT: on-chain pre-flight FAILED — transaction not sent.\n");
  SendFailureKind kind = SendFailureKind::simulation;
  if (sim->logs.empty()) {
    stderr_write(
        "         (no program logs: a transaction-level error — e.g. insufficient rent, a "
        "missing/non-executable account, or an expired blockhash)\n");
  } else {
    for (const auto& line : sim->logs) {
      eprint("         {}\n", sanitize_outside_line(line));
      if (names_failing_program(line)) kind = SendFailureKind::preflight_program;
    }
  }
  return SendResult::failed(
      "on-chain simulation failed — nothing was sent (see pre-flight logs above)", kind);
}

// The start of one attempt: the transaction signed with a fresh blockhash and sent once.
struct Attempt {
  SentTransaction sent;
  SendReply reply = SendReply::Refused;
  std::optional<SendResult> failure;  // no transaction could be signed: the action ends with it
  bool stopped = false;               // interrupted before the send: nothing of it left here
};

Attempt start_attempt(const RpcClient& client, std::span<const Instruction> list,
                      const Pubkey& fee_payer, std::span<const Signer> signers) {
  Attempt a;
  auto fresh = rpc_get_latest_blockhash(client);
  if (!fresh) {
    a.failure = SendResult::failed("Failed to get fresh blockhash", SendFailureKind::rpc);
    return a;
  }
  if (interrupted()) {
    a.stopped = true;
    return a;
  }
  auto signed_tx = compile_and_sign(list, fee_payer, signers, fresh->blockhash);
  if (!signed_tx) {
    a.failure = SendResult::failed("Failed to rebuild transaction", SendFailureKind::build);
    return a;
  }
  // The signature is known before the bytes leave: from here on they may land.
  a.sent.signature = signed_tx->signatures.front();
  a.sent.wire = wire_base64(*signed_tx);
  a.sent.last_valid_block_height = fresh->last_valid_block_height;
  a.reply = send_first(client, a.sent);
  return a;
}

// Up to options.max_attempts (at least 1) attempts, each started, then confirmed and re-sent
// until it ends. Only a refused send or an expired blockhash leads to the next attempt; every
// other end, an unknown outcome included, ends the action, so that one action never has two live
// transactions.
SendResult run_attempts(const RpcClient& client, std::span<const Instruction> list,
                        const Pubkey& fee_payer, std::span<const Signer> signers,
                        const SendOptions& options) {
  std::vector<Signature> submitted;
  // Ctrl-C from here until the outcome is known is reported, with the signatures to check.
  InterruptGuard guard;
  // What Ctrl-C leaves: nothing sent, or signatures that may still land.
  auto stop = [&submitted] {
    return submitted.empty() ? interrupted_before_send() : outcome_unknown(submitted);
  };
  for (int attempt = 1; attempt <= options.max_attempts; ++attempt) {
    if (interrupted()) return stop();
    Attempt a = start_attempt(client, list, fee_payer, signers);
    if (a.stopped || (a.failure && interrupted())) return stop();
    if (a.failure) return std::move(*a.failure);
    if (a.reply == SendReply::Refused) {
      if (interrupted()) return stop();
      if (attempt == options.max_attempts) {
        return SendResult::failed("Failed to send transaction", SendFailureKind::rpc);
      }
      continue;
    }
    const SentTransaction& sent = a.sent;
    if (a.reply == SendReply::Held) {
      // On the first attempt the node can only hold these bytes because an identical
      // transaction (same blockhash, instructions and signers) landed earlier: that is no new
      // payment, and must not read as one. On a later attempt they count as this action's own.
      if (attempt == 1) return already_processed(sent.signature);
      a.reply = SendReply::Accepted;
    }
    submitted.push_back(sent.signature);
    // A node that names another transaction cannot be trusted to tell what became of ours.
    if (a.reply == SendReply::Foreign) return outcome_unknown(submitted, &sent);
    if (a.reply == SendReply::Accepted) {
      std::string text = to_base58(sent.signature);
      eprint("  Submitted: {}\n", text);
      eprint("  {}\n", explorer_tx_url(client.settings_in_use(), text));
      if (options.skip_confirm) return SendResult::sent(sent.signature, false);
    } else {
      vprint(client, "[Transaction] No readable answer to the send; following " +
                         to_base58(sent.signature) + " as possibly accepted\n");
      if (options.skip_confirm) return outcome_unknown(submitted, &sent);
    }

    Json failure;
    AttemptEnd end = await_outcome(client, sent, options.confirm_timeout_ms, failure);
    if (end == AttemptEnd::Confirmed) return SendResult::sent(sent.signature, true);
    if (end == AttemptEnd::OnChainFailure) {
      stderr_write(describe_on_chain_error(failure));
      // It ran: its signature is on chain, which a caller keeping a record of its sends names.
      SendResult r = SendResult::failed("Transaction failed on-chain", SendFailureKind::on_chain);
      r.signature = sent.signature;
      return r;
    }
    if (end == AttemptEnd::Unknown || end == AttemptEnd::Interrupted) {
      return outcome_unknown(submitted, &sent);
    }
    // Expired without landing: a new transaction is safe to sign.
  }
  // Every attempt's blockhash expired without its transaction landing.
  SendResult r = SendResult::sent(submitted.back(), false);
  r.submitted = submitted;
  return r;
}

}  // namespace

bool send_interrupted() { return interrupted(); }

SentOutcome follow_sent_transaction(const RpcClient& client, const SentTransaction& sent,
                                    uint32_t timeout_ms) {
  // Ctrl-C while it is followed is reported as in a send: with the signature that may land.
  InterruptGuard guard;
  Json failure;
  switch (await_outcome(client, sent, timeout_ms, failure)) {
    case AttemptEnd::Confirmed:
      return SentOutcome::Landed;
    case AttemptEnd::OnChainFailure:
      stderr_write(describe_on_chain_error(failure));
      return SentOutcome::FailedOnChain;
    case AttemptEnd::Expired:
      return SentOutcome::Expired;
    case AttemptEnd::Unknown:
    case AttemptEnd::Interrupted:
      break;
  }
  (void)outcome_unknown({sent.signature});
  return SentOutcome::Unknown;
}

void reset_send_interrupt_for_testing() { g_interrupted.store(false); }

std::string describe_on_chain_error(const Json& err) {
  if (err.is_object()) {
    auto ie = err.find("InstructionError");
    if (ie != err.end()) {
      if (!ie->is_array() || ie->size() < 2) return "Transaction failed: InstructionError\n";
      const Json& idx = (*ie)[0];
      int64_t index = idx.is_number_integer() ? idx.get<int64_t>() : -1;
      std::string head = fmt::format("Transaction failed: instruction {}", index);
      const Json& detail = (*ie)[1];
      if (detail.is_string()) {
        return head + ", " + sanitize_outside_line(detail.get<std::string>()) + "\n";
      }
      if (detail.is_object()) {
        auto custom = detail.find("Custom");
        if (custom != detail.end()) {
          int64_t code = custom->is_number_integer() ? custom->get<int64_t>() : -1;
          return head + fmt::format(", custom error {}\n", code);
        }
        if (detail.empty()) return head + " error\n";
        return head + ", " + sanitize_outside_line(detail.begin().key()) + "\n";
      }
      return head + " error\n";
    }
  }
  return "Transaction failed (on-chain error)\n";
}

Result<LatestBlockhash> rpc_get_latest_blockhash(const RpcClient& client) {
  const std::string body = rpc_request_body("getLatestBlockhash", R"({"commitment":"confirmed"})");
  Error last = Error::RpcError;
  for (int attempt = 1; attempt <= kBlockhashAttempts; ++attempt) {
    if (attempt > 1) vprint(client, fmt::format("[Blockhash] Retry attempt {}/{}\n", attempt, 3));
    // The wait before the next attempt; none follows the last one.
    const auto wait = [attempt, &client] {
      if (attempt < kBlockhashAttempts) client.seams.sleep_ms(kBlockhashRetryWaitMs);
    };
    auto reply = rpc_request(client, body);
    if (!reply) {
      vprint(client, "[Blockhash] Request failed, waiting 500ms...\n");
      last = reply.error();
      wait();
      continue;
    }
    auto json = json_parse(*reply);
    if (!json) {
      vprint(client, "[Blockhash] Parse failed, waiting 500ms...\n");
      last = json.error();
      wait();
      continue;
    }
    if (json->is_object()) {
      auto err = json->find("error");
      if (err != json->end() && !err->is_null()) {
        vprint(client,
               "[Blockhash] RPC Error: " + sanitize_outside_line(rpc_error_text(*err)) + "\n");
        vprint(client, "[Blockhash] Waiting 500ms before retry...\n");
        last = Error::RpcError;
        wait();
        continue;
      }
    }
    const Json* result = nullptr;
    if (json->is_object()) {
      auto it = json->find("result");
      if (it != json->end()) result = &*it;
    }
    if (result == nullptr) {
      vprint(client, "[Blockhash] No result, waiting 500ms...\n");
      last = Error::NoResult;
      wait();
      continue;
    }
    const Json* value = nullptr;
    if (result->is_object()) {
      auto it = result->find("value");
      if (it != result->end()) value = &*it;
    }
    if (value == nullptr) {
      vprint(client, "[Blockhash] No value, waiting 500ms...\n");
      last = Error::NoResult;
      wait();
      continue;
    }
    auto text = json_get_string(*value, "blockhash");
    if (!text) return fail(Error::BadResponse);
    auto key = pubkey_from_base58(*text);
    if (!key) return fail(key.error());
    LatestBlockhash out;
    out.blockhash = key->bytes;
    if (value->is_object()) {
      auto lv = value->find("lastValidBlockHeight");
      if (lv != value->end() && lv->is_number_unsigned()) {
        out.last_valid_block_height = lv->get<uint64_t>();
      }
    }
    return out;
  }
  vprint(client, fmt::format("[Blockhash] All {} attempts failed\n", 3));
  return fail(last);
}

Result<SimulationResult> rpc_simulate_transaction(const RpcClient& client,
                                                  const SignedTransaction& tx) {
  // The node checks no signature here; zero ones make sure the simulated bytes can never land.
  SignedTransaction unsigned_copy = tx;
  for (auto& sig : unsigned_copy.signatures) sig = Signature{};
  std::string params = "\"";
  params += wire_base64(unsigned_copy);
  params +=
      R"(",{"encoding":"base64","sigVerify":false,"replaceRecentBlockhash":true,"commitment":"confirmed"})";
  auto reply = rpc_request(client, rpc_request_body("simulateTransaction", params));
  if (!reply) return fail(reply.error());
  auto json = json_parse(*reply);
  if (!json) return fail(Error::ParseError);
  if (json->is_object()) {
    auto err = json->find("error");
    if (err != json->end()) {
      if (err->is_object()) {
        auto msg = err->find("message");
        if (msg != err->end() && msg->is_string()) print_rpc_error(msg->get<std::string>());
      }
      return fail(Error::RpcError);
    }
  }
  if (!json->is_object()) return fail(Error::NoResult);
  auto result = json->find("result");
  if (result == json->end() || !result->is_object()) return fail(Error::NoResult);
  auto value = result->find("value");
  if (value == result->end() || !value->is_object()) return fail(Error::NoResult);
  SimulationResult sim;
  if (auto logs = value->find("logs"); logs != value->end() && logs->is_array()) {
    for (const auto& l : *logs) {
      if (l.is_string()) sim.logs.push_back(l.get<std::string>());
    }
  }
  if (auto err = value->find("err"); err != value->end() && !err->is_null()) sim.failed = true;
  if (auto units = value->find("unitsConsumed");
      units != value->end() && units->is_number_integer()) {
    sim.units_consumed = units->get<uint64_t>();
  }
  return sim;
}

SendResult send_and_confirm(const RpcClient& client, std::span<const Instruction> instructions,
                            const Pubkey& fee_payer, std::span<const Signer> signers,
                            const SendOptions& options) {
  // After Ctrl-C stopped an action, the program signs nothing more.
  if (interrupted()) return interrupted_before_send();
  auto first = rpc_get_latest_blockhash(client);
  if (!first) return SendResult::failed("Failed to get recent blockhash", SendFailureKind::rpc);

  auto list = working_list(instructions, options);
  if (!list) return SendResult::failed("Failed to build transaction", SendFailureKind::build);
  // Signed only to check the signers now; the signatures are wiped at once, since this copy is
  // only ever simulated and a signed copy of a transaction that is never sent must not exist.
  auto tx = compile_and_sign(*list, fee_payer, signers, first->blockhash);
  if (!tx) return SendResult::failed("Failed to build transaction", SendFailureKind::build);
  for (auto& sig : tx->signatures) sig = Signature{};

  if (options.simulate_only) {
    auto sim = rpc_simulate_transaction(client, *tx);
    // Nothing was simulated: a request that failed is a network failure, not an on-chain one.
    if (!sim) return SendResult::failed("Simulation request failed", SendFailureKind::rpc);
    return SendResult::simulated(sim->units_consumed, std::move(sim->logs), !sim->failed);
  }
  if (!options.skip_preflight) {
    if (auto refused = preflight(client, *tx)) return std::move(*refused);
  }
  if (options.max_attempts == 0) {
    return SendResult::failed("Transaction send failed after retries", SendFailureKind::rpc);
  }
  return run_attempts(client, *list, fee_payer, signers, options);
}

}  // namespace vmr
