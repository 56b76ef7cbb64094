/*
 * Builds the account lists of a PumpFun trade and wraps them in one of two kinds of instruction.
 * The buy and fixed sell lists start from a common head, and the live sell list copies a seller's
 * vector with the user put in. A list then goes to the direct builders, or to the VM builder along
 * with a strategy program. The order of a list is its meaning, since accounts are found by
 * position. A VM program also encodes the account count, so it must be built for the length of the
 * list it travels with.
 */
#include "trading/pump/instructions.hpp"

#include <algorithm>

#include "core/instruction_data.hpp"
#include "trading/strategy/emitters.hpp"

namespace vmr {
namespace {

using M = AccountMeta;

// Accounts 0..8 of a buy, 0..7 of a sell: the same keys up to the System program.
PumpAccountList trade_head(const PumpTradeKeys& k) {
  // These eight entries fill positions 0..7, so what a caller appends first lands at 8. The live
  // vector code relies on the same places: mint and curves at 2-4, the user's token account at 5,
  // the user at 6.
  return {
      M::readonly(kPumpGlobalAccount),
      M::writable(k.fee_recipient),
      M::readonly(k.mint),
      M::writable(k.bonding_curve),
      M::writable(k.associated_bonding_curve),
      M::writable(k.user_token_account),
      M::writable_signer(k.user),
      M::readonly(kSystemProgramId),
  };
}

// The first SET is stored in register 2, which the swap then reads as its limit (max SOL cost of a
// buy, minimum SOL out of a sell); register 1 is its estimate.
constexpr uint8_t kLimitRegister = 2;
constexpr uint8_t kEstimateRegister = 1;
// 2 * 18 = 36 = 0x24, the same value dir_byte gives for a buy of 18.
constexpr uint8_t kScalpBuyDir = 0x24;   // 18 accounts, buy
constexpr uint8_t kScalpSellDir = 0x21;  // 16 accounts, sell
// 18, the position just after the buy list, where the repeated accounts begin.
constexpr uint8_t kScalpSellSlot = 0x12;

// The low bit tells a sell from a buy and the bits above it hold the count: a sell of 17 gives 2 *
// 17 + 1 = 35 = 0x23. The count must not exceed 127 to fit the byte.
uint8_t dir_byte(size_t account_count, bool sell) {
  return static_cast<uint8_t>(2 * account_count + (sell ? 1 : 0));
}

// Writes the part the programs share and leaves the swap to the caller. The store must come right
// after the first SET, since it saves that value; after the second SET it would save the wrong one
// as the limit.
StrategyProgram vm_program(uint64_t total_in, uint64_t min_out, uint64_t first_set,
                           uint64_t second_set) {
  StrategyProgram p;
  p.total_in = total_in;
  p.min_out = min_out;
  p.exec = 1;
  emit_set(p, first_set);
  emit_store(p, kLimitRegister);
  emit_set(p, second_set);
  return p;
}

void direct_ix(Instruction& ix, const PumpAccountList& accounts, uint64_t tag, uint64_t a,
               uint64_t b) {
  ix.reset(kPumpProgramId);
  // A live list is as long as the seller's vector, so the length is capped here and accounts past
  // the cap are left out.
  const size_t n = std::min(accounts.size(), kMaxInstructionAccounts);
  (void)ix.add_accounts(std::span(accounts.data(), n));
  (void)ix.add_data(TaggedData<24>(tag).u64(a).u64(b).done());
}

}  // namespace

PumpAccountList pump_buy_accounts(const PumpTradeKeys& keys,
                                  const std::optional<PumpBuyVault>& vault) {
  PumpAccountList list = trade_head(keys);
  list.push_back(M::readonly(keys.token_program));
  list.push_back(vault ? M::writable(vault->creator_vault) : M::readonly(kRentSysvarId));
  list.push_back(M::readonly(kPumpFixedAccountC));
  list.push_back(M::readonly(kPumpProgramId));
  // Without a vault the list ends at 12 accounts; what follows belongs to the form with a creator
  // vault.
  if (!vault) return list;
  list.push_back(M::writable(kPumpGlobalVolumeAccumulator));
  list.push_back(M::writable(vault->user_volume_accumulator));
  list.push_back(M::readonly(kPumpFeeConfig));
  list.push_back(M::readonly(kPumpFeeProgram));
  // This lands at position 16, which pump_scalp_accounts overwrites by index. Moving it means
  // changing that function too.
  list.push_back(M::readonly(vault->bonding_curve_v2));
  if (vault->f17) list.push_back(M::writable(*vault->f17));
  return list;
}

PumpAccountList pump_sell_accounts(const PumpTradeKeys& keys, const Pubkey& creator_vault,
                                   const Pubkey& f14, const Pubkey& f15) {
  PumpAccountList list = trade_head(keys);
  // The creator vault comes before the token program here, the reverse of a buy. Eight head
  // accounts and these nine make 17.
  list.insert(list.end(), {
                              M::writable(creator_vault),
                              M::readonly(keys.token_program),
                              M::readonly(kPumpFixedAccountC),
                              M::readonly(kPumpProgramId),
                              M::readonly(kPumpFeeConfig),
                              M::readonly(kPumpFeeProgram),
                              M::writable(kPumpFixedSellAccountS),
                              M::readonly(f14),
                              M::writable(f15),
                          });
  return list;
}

Result<PumpAccountList> pump_live_sell_accounts(const PumpTradeKeys& keys,
                                                const PumpLiveVector& live) {
  PumpAccountList list;
  for (size_t i = 0; i < live.accounts.size(); ++i) {
    // Decoded before any replacement, so bad text fails the whole list even at positions 5 and 6,
    // whose keys are not used.
    auto key = pubkey_from_base58(live.accounts[i]);
    if (!key) return fail(Error::InvalidAddress);
    const bool writable = i < live.writable.size() && live.writable[i];
    AccountMeta meta{*key, false, writable};
    // The order of the tests matters: position 5 becomes the user's token account even if the
    // seller's key stands there. The writable flag of the vector is kept in each branch, so the
    // user may be a signer without being writable.
    if (i == 5) {
      meta.pubkey = keys.user_token_account;
    } else if (i == 6 || *key == live.seller) {
      meta = {keys.user, true, writable};
    } else if (live.volume_accumulators && *key == live.volume_accumulators->first) {
      meta.pubkey = live.volume_accumulators->second;
    }
    list.push_back(meta);
  }
  return list;
}

bool pump_live_vector_matches(const PumpAccountList& list, const PumpTradeKeys& keys) {
  // The size is tested first to keep the indexing in bounds. These keys come from the seller's
  // vector, so a difference shows that it belongs to another mint or curve.
  return list.size() > 4 && list[2].pubkey == keys.mint && list[3].pubkey == keys.bonding_curve &&
         list[4].pubkey == keys.associated_bonding_curve;
}

PumpAccountList pump_scalp_accounts(const PumpTradeKeys& keys, const Pubkey& creator_vault,
                                    const Pubkey& user_volume_accumulator, const Pubkey& f16,
                                    const Pubkey& f17) {
  PumpAccountList list =
      pump_buy_accounts(keys, PumpBuyVault{.creator_vault = creator_vault,
                                           .user_volume_accumulator = user_volume_accumulator,
                                           .bonding_curve_v2 = f16,
                                           .f17 = f17});
  // The buy list has this account read-only. Index 16 exists because a vault is always passed
  // above.
  list[16] = M::writable(f16);
  // Copied out first, because a vector may not insert a range of its own elements: growing it
  // would invalidate the iterators.
  const PumpAccountList head(list.begin(), list.begin() + 6);
  list.insert(list.end(), head.begin(), head.end());
  return list;
}

void build_pump_direct_buy_ix(Instruction& ix, const PumpAccountList& accounts, uint64_t amount,
                              uint64_t max_sol_cost) {
  direct_ix(ix, accounts, kPumpBuyTag, amount, max_sol_cost);
}

void build_pump_direct_sell_ix(Instruction& ix, const PumpAccountList& accounts, uint64_t amount,
                               uint64_t min_sol_out) {
  direct_ix(ix, accounts, kPumpSellTag, amount, min_sol_out);
}

// The SOL limit is passed as the first SET so that it ends up in the limit register, and the token
// amount follows. The header holds the same two numbers the other way round.
StrategyProgram pump_vm_buy_program(const PumpCurveQuote& quote, size_t account_count) {
  StrategyProgram p =
      vm_program(quote.min_tokens, quote.max_sol_cost, quote.max_sol_cost, quote.min_tokens);
  emit_ext_swap(p, kPumpDex, dir_byte(account_count, false), 0, kEstimateRegister, kLimitRegister);
  return p;
}

// The floor appears twice, in the header and as the first SET, and both come from `min_sol_out`.
StrategyProgram pump_vm_sell_program(uint64_t amount, uint64_t min_sol_out, size_t account_count) {
  StrategyProgram p = vm_program(amount, min_sol_out, min_sol_out, amount);
  emit_ext_swap(p, kPumpDex, dir_byte(account_count, true), 0, kEstimateRegister, kLimitRegister);
  return p;
}

StrategyProgram pump_vm_scalp_program(const PumpCurveQuote& quote) {
  StrategyProgram p =
      vm_program(quote.min_tokens, quote.max_sol_cost, quote.max_sol_cost, quote.min_tokens);
  emit_ext_swap(p, kPumpDex, kScalpBuyDir, 0, kEstimateRegister, kLimitRegister);
  // The sell is given registers 0 and 1 where the buy has 1 and 2, and its accounts start at slot
  // 18 of the same list.
  emit_ext_swap(p, kPumpDex, kScalpSellDir, kScalpSellSlot, 0, kEstimateRegister);
  return p;
}

// `accounts` should be the list whose size the program was built with, because the dir byte inside
// `data` is already fixed.
void build_pump_vm_ix(Instruction& ix, const Pubkey& program_id, const PumpAccountList& accounts,
                      const StrategyIxData& data) {
  ix.reset(program_id);
  const size_t n = std::min(accounts.size(), kMaxInstructionAccounts);
  (void)ix.add_accounts(std::span(accounts.data(), n));
  (void)ix.add_data(data.data());
}

}  // namespace vmr
