/*
 * Encodes the launch and trading operations of the virtual-pool program. Each builder pairs a
 * positional account list with a packed little-endian buffer and hands both to fill_instruction,
 * which completes the caller's record. Operations that touch just the global account and a paying
 * signer share one account helper; the others spell out their lists. The TaggedData size is a
 * template argument, so each data length is fixed at compile time and must equal the 8-byte tag
 * plus the fields.
 */
#include "protocol/vpool/instructions.hpp"

#include <algorithm>

#include "core/instruction_data.hpp"
#include "core/little_endian.hpp"
#include "core/well_known.hpp"

namespace vmr {
namespace {

using M = AccountMeta;

// The accounts of every instruction that names only the global account and its payer.
std::array<AccountMeta, 3> global_user_system(const Pubkey& global, const Pubkey& user) {
  return {M::writable(global), M::writable_signer(user), M::readonly(kSystemProgramId)};
}

// Copies at most `width` bytes of `text` to `out` from `at`; the rest stays zero.
template <size_t N>
void put_text(std::array<uint8_t, N>& out, size_t at, size_t width, std::string_view text) {
  // Clamping keeps a long text out of the next field: a 40-byte name at offset 8 is cut to 32
  // bytes and ends at 39, just before the symbol at 40. The cut counts bytes, not characters, and
  // a text that fills its field has no terminating zero.
  const size_t n = std::min(width, text.size());
  std::copy_n(text.begin(), n, out.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

std::array<uint8_t, kVpoolCreateDataSize> vpool_create_data(const VpoolCreateParams& p) {
  // The zero fill matters: put_text writes no padding, so a 3-byte symbol sets bytes 40 to 42 and
  // relies on 43 to 47 being zero already.
  std::array<uint8_t, kVpoolCreateDataSize> d{};
  put_le_at(d, 0, kVpoolCreateTag, 8);
  put_text(d, 8, kVpoolNameBytes, p.name);
  put_text(d, 40, kVpoolSymbolBytes, p.symbol);
  // Bytes 48..175: the metadata URI, left zero.
  put_le_at(d, 176, p.base_price, 8);
  // The three u64 fields run back to back, 176 + 8 = 184, 184 + 8 = 192 and 192 + 8 = 200, which
  // leaves bytes 200 and 201 for the single-byte fields and gives 202 in total.
  put_le_at(d, 184, p.slope, 8);
  put_le_at(d, 192, p.total_supply, 8);
  d[200] = p.creator_pct;
  d[201] = p.pool_kind;
  return d;
}

void build_vpool_create_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                           const Pubkey& user, const VpoolCreateParams& p) {
  fill_instruction(ix, program_id, global_user_system(global, user), vpool_create_data(p));
}

void build_vpool_expand_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                           const Pubkey& user) {
  fill_instruction(ix, program_id, global_user_system(global, user),
                   TaggedData<8>(kVpoolExpandTag).done());
}

void build_vpool_trade_ix(Instruction& ix, const Pubkey& program_id, VpoolSide side,
                          const Pubkey& global, const Pubkey& user, uint32_t slot_index,
                          uint64_t amount, const std::optional<VpoolTradeGuard>& guard) {
  // Buy and sell differ in the tag alone; accounts and field layout are the same for both sides.
  const uint64_t tag = side == VpoolSide::Buy ? kVpoolBuyTag : kVpoolSellTag;
  const auto accounts = global_user_system(global, user);
  // The guard only appends fields, so the first 20 bytes match the unguarded form: 8 + 4 + 8 = 20,
  // then 4 + 8 more make 32. The two sizes are different types, which is why each branch fills the
  // instruction itself.
  if (guard) {
    fill_instruction(ix, program_id, accounts,
                     TaggedData<32>(tag)
                         .u32(slot_index)
                         .u64(amount)
                         .u32(guard->pool_id)
                         .u64(guard->min_out)
                         .done());
  } else {
    fill_instruction(ix, program_id, accounts,
                     TaggedData<20>(tag).u32(slot_index).u64(amount).done());
  }
}

void build_vpool_graduate_ix(Instruction& ix, const Pubkey& program_id,
                             const VpoolGraduateAccounts& a, uint32_t slot_index) {
  // The repeated mint and System entries hold positions in the list, so removing one as a
  // duplicate would shift the accounts after it. The bump is sent as given and must be the one
  // found when a.mint was derived.
  fill_instruction(
      ix, program_id,
      std::array{M::writable(a.global), M::writable_signer(a.user), M::writable(a.mint),
                 M::readonly(a.mint), M::readonly(kTokenProgramId), M::readonly(kSystemProgramId),
                 M::readonly(kSystemProgramId), M::readonly(kSystemProgramId),
                 M::readonly(kSystemProgramId), M::writable(a.treasury)},
      TaggedData<13>(kVpoolGraduateTag).u32(slot_index).u8(a.mint_bump).done());
}

void build_vpool_graduate_outcome_ix(Instruction& ix, const Pubkey& program_id,
                                     const Pubkey& global, const Pubkey& resolver,
                                     uint32_t slot_index, uint8_t outcome) {
  // Shares the graduate tag but carries 14 bytes instead of 13 and three accounts instead of ten.
  // The literal 0 fills the bump's place at byte 12, so that the outcome lands at 13.
  fill_instruction(ix, program_id, global_user_system(global, resolver),
                   TaggedData<14>(kVpoolGraduateTag).u32(slot_index).u8(0).u8(outcome).done());
}

void build_vpool_claim_ix(Instruction& ix, const Pubkey& program_id, const VpoolClaimAccounts& a,
                          uint32_t slot_index) {
  // The signer stands fifth here, after the token accounts, not second as in the shared helper's
  // list.
  fill_instruction(
      ix, program_id,
      std::array{M::writable(a.global), M::writable(a.holder_claim), M::writable(a.real_mint),
                 M::writable(a.user_token), M::writable_signer(a.user),
                 M::readonly(a.mint_authority), M::readonly(kTokenProgramId),
                 M::readonly(kSystemProgramId), M::writable(a.treasury)},
      TaggedData<12>(kVpoolClaimTag).u32(slot_index).done());
}

void build_vpool_flush_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                          const Pubkey& user, uint32_t slot_index) {
  fill_instruction(ix, program_id, global_user_system(global, user),
                   TaggedData<12>(kVpoolFlushTag).u32(slot_index).done());
}

void build_vpool_claim_creator_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& global,
                                  const Pubkey& creator_claim, const Pubkey& user,
                                  uint32_t slot_index) {
  // The claim account sits between global and user, so global_user_system cannot supply this list.
  fill_instruction(ix, program_id,
                   std::array{M::writable(global), M::writable(creator_claim),
                              M::writable_signer(user), M::readonly(kSystemProgramId)},
                   TaggedData<12>(kVpoolClaimCreatorTag).u32(slot_index).done());
}

void build_vpool_delegate_creator_ix(Instruction& ix, const Pubkey& program_id,
                                     const Pubkey& global, const Pubkey& user,
                                     const Pubkey& new_authority, uint32_t slot_index) {
  // This list ends with the new authority and has no System entry. Only the current creator is
  // marked as signer; the receiving key does not have to sign.
  fill_instruction(
      ix, program_id,
      std::array{M::writable(global), M::writable_signer(user), M::readonly(new_authority)},
      TaggedData<12>(kVpoolDelegateCreatorTag).u32(slot_index).done());
}

}  // namespace vmr
