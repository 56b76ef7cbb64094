// The instructions of a PumpFun trade: the account lists of a buy, a sell (fixed, or rebuilt from a
// recent seller's live vector) and an atomic scalp; the direct PumpFun buy and sell; and the
// strategy programs that carry the same trade through the protocol's own program as one `rtexec`
// (the VM route), whose EXT_SWAP (dex 1) names the account count in its dir byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/instruction.hpp"
#include "trading/pump/accounts.hpp"
#include "trading/strategy/ix_data.hpp"
#include "trading/strategy/program.hpp"

namespace vmr {

// Data tags of the direct instructions, as little-endian u64 (wire bytes 66 06 3d 12 01 da eb ea
// and 33 e6 85 a4 01 7f 83 ad).
inline constexpr uint64_t kPumpBuyTag = 0xeaebda01123d0666;
inline constexpr uint64_t kPumpSellTag = 0xad837f01a485e633;
// The dex number of PumpFun in an EXT_SWAP.
inline constexpr uint8_t kPumpDex = 1;
// Accounts of a scalp: one buy list of 18 and accounts 0..5 again for the sell.
inline constexpr size_t kPumpScalpAccounts = 24;

using PumpAccountList = std::vector<AccountMeta>;

// The keys every trade list opens with.
struct PumpTradeKeys {
  Pubkey fee_recipient;
  Pubkey mint;
  Pubkey bonding_curve;
  Pubkey associated_bonding_curve;
  Pubkey user_token_account;
  Pubkey user;
  Pubkey token_program;  // the mint's owner
};

// What a modern buy adds after its creator vault.
struct PumpBuyVault {
  Pubkey creator_vault;
  Pubkey user_volume_accumulator;
  Pubkey bonding_curve_v2;  // --f16, else derived
  std::optional<Pubkey> f17;
};

// The buy list: 12 accounts with the rent sysvar at 9 when there is no vault, else 17, or 18 with
// `f17`.
PumpAccountList pump_buy_accounts(const PumpTradeKeys& keys,
                                  const std::optional<PumpBuyVault>& vault);

// The fixed sell list of 17.
PumpAccountList pump_sell_accounts(const PumpTradeKeys& keys, const Pubkey& creator_vault,
                                   const Pubkey& f14, const Pubkey& f15);

// A recent seller's account list with the user put in the seller's place: position 5 the user's
// token account, position 6 and every other key equal to `seller` the user (signer), the seller's
// user volume accumulator the user's when both are given; each writable as `writable` says (false
// past its end). Error: InvalidAddress when a key of `accounts` does not decode.
struct PumpLiveVector {
  Pubkey seller;  // the user's own key when the tuple's seller text does not decode
  std::span<const std::string> accounts;
  std::vector<bool> writable;
  // The seller's and the user's user volume accumulators, when both could be derived.
  std::optional<std::pair<Pubkey, Pubkey>> volume_accumulators;
};
Result<PumpAccountList> pump_live_sell_accounts(const PumpTradeKeys& keys,
                                                const PumpLiveVector& live);

// Whether a live list holds the mint and its two curve accounts at positions 2-4, as derived here.
bool pump_live_vector_matches(const PumpAccountList& list, const PumpTradeKeys& keys);

// The scalp's 24 accounts: a buy list of 18 (`f16` and `f17` writable) and accounts 0..5 again.
PumpAccountList pump_scalp_accounts(const PumpTradeKeys& keys, const Pubkey& creator_vault,
                                    const Pubkey& user_volume_accumulator, const Pubkey& f16,
                                    const Pubkey& f17);

// The direct PumpFun buy (24 data bytes: tag, amount, max SOL cost) and sell (tag, amount, minimum
// SOL out) over the first 24 accounts of `accounts`.
void build_pump_direct_buy_ix(Instruction& ix, const PumpAccountList& accounts, uint64_t amount,
                              uint64_t max_sol_cost);
void build_pump_direct_sell_ix(Instruction& ix, const PumpAccountList& accounts, uint64_t amount,
                               uint64_t min_sol_out);

// The VM-route programs (to be executed): a buy over `account_count` accounts (SET max_sol_cost,
// STORE 2, SET min_tokens, EXT_SWAP dir 2n), a sell (SET min_sol_out, STORE 2, SET amount,
// EXT_SWAP dir 2n+1; the header's min_out is min_sol_out too: the swap reads register 2 as the
// least SOL it accepts, so a sell signed with 0 there has no floor), and the scalp's buy then sell
// (dir 0x24 slot 0, then dir 0x21 slot 18).
StrategyProgram pump_vm_buy_program(const PumpCurveQuote& quote, size_t account_count);
StrategyProgram pump_vm_sell_program(uint64_t amount, uint64_t min_sol_out, size_t account_count);
StrategyProgram pump_vm_scalp_program(const PumpCurveQuote& quote);

// The `rtexec` of `data` under the protocol program `program_id` over the first 24 accounts of
// `accounts`.
void build_pump_vm_ix(Instruction& ix, const Pubkey& program_id, const PumpAccountList& accounts,
                      const StrategyIxData& data);

}  // namespace vmr
