// The opening of the farm subcommands that send: core's session (core/send_session.hpp: the
// configuration, the signer, the RPC client, the program id) and the farm the subcommand names,
// read from the program with that session's client. The words, amounts and derived addresses the
// farm subcommands share are read here too; each step prints its own message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/accounts/farm_account.hpp"
#include "core/accounts/pool_account.hpp"
#include "core/args.hpp"
#include "core/base58.hpp"
#include "core/command.hpp"
#include "core/next_steps.hpp"
#include "core/pda.hpp"
#include "core/rpc.hpp"
#include "core/send_session.hpp"
#include "pool/pool_read.hpp"

namespace vmr {

// Compute-unit limits (they reach the chain only with a priority fee).
inline constexpr uint32_t kFarmComputeUnits = 200'000;      // create, stake, unstake, claim
inline constexpr uint32_t kFarmLockComputeUnits = 150'000;  // lock, claim-unlocked
inline constexpr uint32_t kFarmFundComputeUnits = 50'000;

// How the farm subcommands word a missing keypair (a failed load is core's default line).
inline constexpr SignerWording kFarmSignerWording{};
inline constexpr SignerWording kFarmSignerHintWording{.no_keypair = kNoKeypairHintLine};

// `--keypair`, `--priority-fee` and `--dry-run`, scanned from `start` (the first word after the
// positionals) for the subcommand `command`: an option that takes a value counts only when a word
// follows it; any other word is refused (scan_send_options); a fee that is not a number is none.
Result<SendFlags> scan_farm_send_flags(Args words, size_t start, const SendingCommand& command);

// A decimal u64 amount. "Error: Invalid amount '<text>'\n" and InvalidArgument when it does not
// parse; "Error: <name> cannot be zero\n" and ZeroAmount for 0.
Result<uint64_t> parse_farm_amount(std::string_view text, std::string_view name);

// The refusal of a farm word that is not an address.
inline constexpr WordRefusal kFarmAddressRefusal{"Error: Invalid farm address '{word}'\n",
                                                 Error::InvalidAddress};

// Reads and decodes the farm at `farm` (commitment "confirmed", from the program only).
// "Error fetching farm: error.<Name>\n" (RpcError, or the network failure), "Error: Farm not
// found\n" and "Error: Invalid farm data\n" (InvalidArgument); an account of another owner is
// refused with InvalidAccountData.
Result<FarmAccount> read_farm(const RpcClient& client, const Pubkey& program_id,
                              const Pubkey& farm);

// Reads a farm's two-token pool with `wording`'s messages, then load_farm_pool's refusals.
Result<PoolAccount> read_farm_pool(const RpcClient& client, const Pubkey& program_id,
                                   const Pubkey& pool, const PoolReadWording& wording);

// Stake and unstake: "Error fetching pool: ..." (RpcError), "Error: Pool not found\n".
inline constexpr PoolReadWording kFarmPoolRead{
    .fetch_failed = kErrorFetchingPoolLine,
    .fetch_failed_result = Error::RpcError,
    .not_found = kErrorPoolNotFoundLine,
    .not_found_result = Error::InvalidArgument,
    .invalid = {},
};

// A sending subcommand's session and the farm it acts on, read and decoded.
struct FarmSession {
  SendSession session;
  Pubkey farm;
  FarmAccount account;
};

// open_send_session, then read_farm with the session's client and program id.
Result<FarmSession> open_farm_session(const Context& ctx, const SendFlags& flags,
                                      const SignerWording& signer, const Pubkey& farm);

// The signer's position in the farm ["ufarm", farm, owner]. "Error: Failed to derive user
// position PDA\n" and InvalidArgument when it cannot be derived.
Result<ProgramAddress> derive_farm_position(const FarmSession& farm);

// Where a farm's rewards sit and where the signer receives them.
struct FarmRewardAccounts {
  Pubkey vault;         // ["vault", the farm's pool, its reward mint]
  Pubkey user_account;  // the signer's token account of the reward mint
};

// "Error: Failed to derive reward vault PDA\n" or "Error: Failed to derive reward ATA\n", and
// InvalidArgument, when an address cannot be derived.
Result<FarmRewardAccounts> derive_farm_reward_accounts(const FarmSession& farm);

// A raw LP amount (9 decimals) in whole tokens with 4 fraction digits ("1.5000").
std::string farm_lp_text(uint64_t raw);

// The next-steps hint of `action` about the farm the subcommand worked on.
inline NextSteps farm_next_steps(uint8_t action, std::string_view farm_text) {
  return next_steps_with(action, kSlotFarm, farm_text);
}

}  // namespace vmr
