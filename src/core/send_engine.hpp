// The send engine: every command that changes the chain hands its instructions here. It fetches a
// blockhash, optionally prepends compute-budget instructions, compiles and signs, runs an on-chain
// pre-flight simulation (refusing to send when it fails), sends, and polls the signature status.
// Every wait and every time it measures are those of the client's seams (RpcClient::seams).
//
// One action never has two live transactions: once bytes were handed to the node (accepted, or
// without a readable answer), the engine keeps re-sending those same bytes until the status is
// final or the blockhash has expired unlanded; only a refusal by the node or that expiry lets it
// sign a new transaction. When the node cannot tell, it stops and reports the outcome as unknown
// rather than risk a second transfer. Simulations never carry a signature.
//
// Ctrl-C while an action is under way (from its first blockhash until its outcome is known) does
// not end the program at once: the engine stops waiting, prints, as for a time-out, every signature
// that may still land, and returns a result marked `interrupted` (Interrupted, exit 130). Nothing
// is signed or sent after it, in this action or a later one of the same program.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/instruction.hpp"
#include "core/json_fwd.hpp"
#include "core/rpc.hpp"
#include "core/send_result.hpp"
#include "core/signer.hpp"
#include "core/transaction.hpp"

namespace vmr {

struct SendOptions {
  uint64_t priority_fee = 0;      // micro-lamports per compute unit
  bool has_priority_fee = false;  // prepend SetComputeUnitLimit and SetComputeUnitPrice
  uint32_t compute_unit_limit = 400000;
  uint32_t confirm_timeout_ms = 30000;  // how long one attempt polls before looking further
  bool simulate_only = false;           // the commands' --dry-run
  bool skip_confirm = false;
  uint8_t max_attempts = 3;
  bool skip_preflight = false;
};

struct SimulationResult {
  std::vector<std::string> logs;
  uint64_t units_consumed = 0;
  bool failed = false;
};

struct LatestBlockhash {
  Blockhash blockhash{};
  std::optional<uint64_t> last_valid_block_height;
};

// Up to three attempts with 500 ms waits; BadResponse or the base58 error when the reply's
// blockhash is malformed (no further attempt).
Result<LatestBlockhash> rpc_get_latest_blockhash(const RpcClient& client);

// Simulates with the node's own recent blockhash and without signature checks, on a copy of `tx`
// whose signatures are all zero (so the simulated bytes can never land).
// Errors: ParseError, RpcError (the node's message printed), NoResult, or a transport error.
Result<SimulationResult> rpc_simulate_transaction(const RpcClient& client,
                                                  const SignedTransaction& tx);

// Never fails with an error: every failure is a failed result. At most 16 instructions in all
// (14 with a priority fee); more is refused as a build failure. When the outcome cannot be told,
// the result is sent and unconfirmed with `outcome_unknown` set and every submitted signature.
SendResult send_and_confirm(const RpcClient& client, std::span<const Instruction> instructions,
                            const Pubkey& fee_payer, std::span<const Signer> signers,
                            const SendOptions& options);

// What became of a transaction that follow_sent_transaction followed.
enum class SentOutcome : uint8_t {
  Landed,         // confirmed
  FailedOnChain,  // it ran and failed (the error printed): nothing of it was done
  Expired,        // its blockhash expired and it did not land ("Blockhash expired ..." printed)
  Unknown,        // the node still cannot tell ("Outcome unknown ..." printed): it may land
};

// Follows `sent`, a transaction whose outcome an earlier send_and_confirm left unknown
// (SendResult::open), as the engine follows its own: its status polled for `timeout_ms`, then the
// same bytes handed in again until its blockhash expires, every wait bounded. Signs nothing: a
// caller signs a new transaction for the same action only after Expired or FailedOnChain.
SentOutcome follow_sent_transaction(const RpcClient& client, const SentTransaction& sent,
                                    uint32_t timeout_ms = SendOptions{}.confirm_timeout_ms);

// True once Ctrl-C (SIGINT) arrived while a send was under way; it stays true for the process.
bool send_interrupted();

// Test hook: forgets an interrupt, so that later sends of the same test program sign again.
void reset_send_interrupt_for_testing();

// The failure line of an on-chain error object (the "err" of a signature status).
std::string describe_on_chain_error(const Json& err);

}  // namespace vmr
