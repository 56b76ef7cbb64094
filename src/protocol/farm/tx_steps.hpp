// The steps the farm's sending subcommands share: their options, amounts and farm addresses, the
// signer, the reads of a farm and its pool from the program, and the send with its report.
// Each step prints its own message and returns the error its subcommand gives.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/accounts/farm_account.hpp"
#include "core/accounts/pool_account.hpp"
#include "core/base58.hpp"
#include "core/command.hpp"
#include "core/config.hpp"
#include "core/instruction.hpp"
#include "core/pda.hpp"
#include "core/rpc.hpp"
#include "core/signer.hpp"

namespace vmr {

// Compute-unit limits (they reach the chain only with a priority fee).
inline constexpr uint32_t kFarmComputeUnits = 200'000;      // create, stake, unstake, claim
inline constexpr uint32_t kFarmLockComputeUnits = 150'000;  // lock, claim-unlocked
inline constexpr uint32_t kFarmFundComputeUnits = 50'000;

// The options of stake, unstake, claim, lock, claim-unlocked and fund.
struct FarmTxOptions {
  std::optional<std::string_view> keypair;  // `--keypair`, the last one given
  std::optional<uint64_t> priority_fee;     // absent too when the value is not a decimal u64
  bool dry_run = false;
};

// Scans `words` from `start` (the first word after the positionals). An option that takes a value
// counts only when a word follows it; other words are ignored.
Result<FarmTxOptions> scan_farm_tx_options(Args words, size_t start);

// A decimal u64 amount. "Error: Invalid amount '<text>'\n" and InvalidArgument when it does not
// parse; "Error: <name> cannot be zero\n" and ZeroAmount for 0.
Result<uint64_t> parse_farm_amount(std::string_view text, std::string_view name);

// "Error: Invalid farm address '<text>'\n" and InvalidAddress when `text` is no key.
Result<Pubkey> parse_farm_address(std::string_view text);

// What a sending subcommand holds once its configuration and signer are loaded.
struct FarmSession {
  Config config;
  Signer signer;
  RpcClient client;
};

// Loads the configuration, then the key pair of `keypair` (else the configuration's path). No path:
// `print_no_keypair` and InvalidArgument. A file that does not load: "Error: Failed to load
// keypair: error.<Name>\n" and that error. A load_config error is returned unchanged.
Result<FarmSession> open_farm_session(std::optional<std::string_view> keypair,
                                      void (*print_no_keypair)());

// Reads and decodes the farm at `farm` (commitment "confirmed", from the program only).
// "Error fetching farm: error.<Name>\n" (RpcError, or the network failure), "Error: Farm not
// found\n" and "Error: Invalid farm data\n" (InvalidArgument); an account of another owner is
// refused with InvalidAccountData.
Result<FarmAccount> read_farm(const FarmSession& session, const Pubkey& farm);

// A sending subcommand with its signer and the farm it acts on, read and decoded.
struct FarmTx {
  FarmSession session;
  Pubkey farm;
  FarmAccount account;
};

// open_farm_session, then read_farm, with their messages and errors.
Result<FarmTx> open_farm_tx(const Pubkey& farm, const FarmTxOptions& options,
                            void (*print_no_keypair)());

// The signer's position in the farm ["ufarm", farm, owner]. "Error: Failed to derive user
// position PDA\n" and InvalidArgument when it cannot be derived.
Result<ProgramAddress> derive_farm_position(const FarmTx& tx);

// Where a farm's rewards sit and where the signer receives them.
struct FarmRewardAccounts {
  Pubkey vault;         // ["vault", the farm's pool, its reward mint]
  Pubkey user_account;  // the signer's token account of the reward mint
};

// "Error: Failed to derive reward vault PDA\n" or "Error: Failed to derive reward ATA\n", and
// InvalidArgument, when an address cannot be derived.
Result<FarmRewardAccounts> derive_farm_reward_accounts(const FarmTx& tx);

// Reads a farm's two-token pool. "Error fetching pool: error.<Name>\n" (`fetch_error`, or the
// network failure), `not_found_line` (InvalidArgument), then load_farm_pool's refusals.
Result<PoolAccount> read_farm_pool(const FarmSession& session, const Pubkey& pool,
                                   std::string_view not_found_line, Error fetch_error);

// The amount in whole LP tokens with 4 decimals ("1.5000").
std::string farm_lp_text(uint64_t raw);

// Sends `instructions` signed by the session's signer (fee payer) and `extra_signers`, with a
// 30,000 ms confirmation time-out, 3 attempts, pre-flight, the given compute-unit limit and
// priority fee, simulating only under dry_run; prints the report and returns the send's result.
CommandResult send_farm_transaction(const FarmSession& session,
                                    std::span<const Instruction> instructions,
                                    const FarmTxOptions& options, uint32_t compute_unit_limit);

// The next-steps block of `action` with the farm's text as its farm argument.
void print_farm_next_steps(uint8_t action, std::string_view farm_text);

}  // namespace vmr
