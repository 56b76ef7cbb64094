// Bringing pools into being: the steps that `pool create`, the creation wizard and `pool create-n`
// share — the signer's wording, fresh key pairs for new accounts, the send options of creation
// transactions, waiting until an account the previous transaction made is readable, one labelled
// transaction step, a two-token pool's account set-up and vault/LP-mint initialisation, and the
// vault and LP-mint completion of an N-token pool.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/base58.hpp"
#include "core/command.hpp"
#include "core/crypto.hpp"
#include "core/error.hpp"
#include "core/instruction.hpp"
#include "core/rpc.hpp"
#include "core/rpc_reads.hpp"
#include "core/send_engine.hpp"
#include "core/send_session.hpp"
#include "core/signer.hpp"

namespace vmr {

// A new SPL mint account: its size and the rent-exempt lamports the creation transactions give it.
inline constexpr uint64_t kMintAccountSize = 82;
inline constexpr uint64_t kMintAccountLamports = 1'461'600;
// Decimals of every pool's LP mint.
inline constexpr uint8_t kLpMintDecimals = 9;

// How often, and how far apart, a creation flow reads an account its last transaction created
// before giving up (40 reads, 500 ms of sleep after each miss).
inline constexpr int kAccountWaitReads = 40;
inline constexpr uint64_t kAccountWaitSleepMs = 500;

// Compute-unit limit of a two-token pool's account set-up and createpool transactions.
inline constexpr uint32_t kCreationSetupUnits = 200'000;

// The largest amplification a new pool accepts (the smallest is 1).
inline constexpr uint64_t kMaxCreateAmp = 100'000;
// The next-steps action printed once a two-token pool is created.
inline constexpr uint8_t kNextStepsPoolCreated = 2;

// True when a creation transaction was sent and its confirmation seen.
inline bool sent_and_confirmed(const SendResult& r) {
  return r.tag == SendResult::Tag::sent && r.confirmed;
}

// The signer of a creation command: the keypair file `-k` names, else the configuration's.
// Neither: this line and InvalidArgument; a file that does not load ends with FileNotFound.
inline constexpr std::string_view kCreationNoKeypairLine =
    "Error: No keypair specified. Use --keypair or set VELMOR_KEYPAIR.\n";

// A key pair for a new account (mint, LP mint) from the random source of `seams` (the secure one
// unless a test set its own). The seed is wiped.
Result<Keypair> fresh_keypair(const Seams& seams);

// Send options of the creation transactions: a session's options without a priority fee or a dry
// run (send_options_for); `compute_unit_limit` reaches the chain only with a priority fee.
inline SendOptions creation_send_options(uint32_t compute_unit_limit = 400'000) {
  return send_options_for(SendFlags{}, compute_unit_limit);
}

// The read of a new pool's address, made to refuse a pool that exists: a read that could not reach
// the node stops the run before anything is sent ("Error: Failed to fetch pool: error.<Name>\n"
// and that network error); any other failure lets the run go on, the chain refusing a pool that
// exists.
CommandResult stop_unless_reachable(const Result<std::optional<AccountInfo>>& read);

// Reads `address` with commitment "confirmed" up to kAccountWaitReads times, sleeping
// kAccountWaitSleepMs after each read that finds no account of at least `min_data_len` bytes
// (failed reads count as misses). True once such an account was read.
bool wait_for_account(const RpcClient& client, const Pubkey& address, size_t min_data_len);

// Prints `label` + "...\n", sends `instructions` with the default send options, and turns the
// outcome into the result (send_result_to_error). On an error also prints `label` + " did not
// confirm: error.<Name>\n".
Result<void> send_labelled_step(const RpcClient& client, std::span<const Instruction> instructions,
                                const Pubkey& fee_payer, std::span<const Signer> signers,
                                std::string_view label);

// Sends a two-token pool's account set-up, paid by `payer` and signed by it and `lp_mint`
// (compute-unit limit kCreationSetupUnits): creates and initialises the LP mint (kLpMintDecimals,
// authority the pool) and creates the pool's vault token accounts of mint0 and mint1
// idempotently, so that a run that stopped after this step can be repeated.
SendResult send_pool_account_setup(const RpcClient& client, const Signer& payer,
                                   const Keypair& lp_mint, const Pubkey& pool, const Pubkey& mint0,
                                   const Pubkey& mint1);

// Fills `out` with the instructions that initialise a created two-token pool's vault0, vault1 and
// LP mint, in that order, paid by `payer`.
void build_pool_init_ixs(std::span<Instruction, 3> out, const Pubkey& program, const Pubkey& pool,
                         const Pubkey& vault0, const Pubkey& vault1, const Pubkey& lp_mint,
                         const Pubkey& payer);

// Completes an N-token pool that exists on chain at `npool` with `mints` (2 to 8, in pool order):
// waits until the 2,048-byte account is readable, creates the vault accounts (idempotently, three
// per transaction), then creates the LP mint (authority the pool) and registers every vault and
// the LP mint in one transaction. Prints its progress. Errors: ConfirmationTimeout when the pool
// stays unreadable ("Pool account not readable after createpn confirmation. ..."),
// InvalidArgument when a vault cannot be derived, else the failing step's error. What earlier
// steps created stays on chain; running it again repeats the vault creation harmlessly.
Result<void> pool_setup_vaults(const RpcClient& client, const Pubkey& program_id,
                               const Signer& payer, const Pubkey& npool,
                               std::span<const Pubkey> mints);

}  // namespace vmr
