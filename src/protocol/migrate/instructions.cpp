/*
 * Turns typed arguments into the exact bytes and account lists of the migration instructions. Each
 * builder encodes its data behind a tag, lists its accounts in a fixed order with their writable
 * and signer marks, and hands both to fill_instruction, which writes them into the caller's
 * Instruction. Accounts are told apart by position, so the order in each array is part of the wire
 * format. The swap and the referral-link creation can carry one extra account and share a helper
 * for it. Nothing is kept between calls, so the builders can run in any order.
 */
#include "protocol/migrate/instructions.hpp"

#include <algorithm>

#include "core/accounts/migration_account.hpp"
#include "core/instruction_data.hpp"
#include "core/well_known.hpp"

namespace vmr {
namespace {

using M = AccountMeta;

// The 96-byte name and description block: each text cut to its field and zero-padded.
std::array<uint8_t, kMigrationNameBytes + kMigrationDescriptionBytes> text_block(
    std::string_view name, std::string_view description) {
  // The braces zero the whole block, and the padding after a short text depends on that, since the
  // copies below write just the bytes the texts have.
  std::array<uint8_t, kMigrationNameBytes + kMigrationDescriptionBytes> block{};
  // A text shorter than its field comes through whole, because substr clamps the length. A 40-byte
  // name becomes 32 bytes, so it can't run into the description, which starts at byte 32 of the
  // block.
  name = name.substr(0, kMigrationNameBytes);
  description = description.substr(0, kMigrationDescriptionBytes);
  std::copy(name.begin(), name.end(), block.begin());
  std::copy(description.begin(), description.end(), block.begin() + kMigrationNameBytes);
  return block;
}

// Fills `ix` with the `base` accounts, then `last` when given.
template <size_t N, size_t D>
void fill_with_optional_last(Instruction& ix, const Pubkey& program_id,
                             const std::array<M, N>& base, const std::optional<M>& last,
                             const std::array<uint8_t, D>& data) {
  // An absent account adds no placeholder: the instruction then has exactly N accounts.
  if (!last) {
    fill_instruction(ix, program_id, base, data);
    return;
  }
  // An array's length is part of its type, so the longer list needs an array of its own. For a
  // swap N is 7 and the referrer's link becomes the eighth entry, at index 7.
  std::array<M, N + 1> metas;
  std::copy(base.begin(), base.end(), metas.begin());
  metas[N] = *last;
  fill_instruction(ix, program_id, metas, data);
}

}  // namespace

// The fields add up to the declared size: 8 tag bytes, 8 for the small fields and padding, 16 for
// the times, 40 for the params, 8 for the rent and 96 for the text give 176. A field added or
// resized here moves every later offset and must be matched by kMigrationCreateDataSize.
void build_migration_create_ix(Instruction& ix, const Pubkey& program_id,
                               const MigrationCreateAccounts& a, const MigrationCreateData& d) {
  auto data = TaggedData<kMigrationCreateDataSize>(kMigrationCreateTag);
  data.u8(d.migration_type).u8(d.flags).u8(d.old_decimals).u8(d.new_decimals).u8(d.bump);
  // The tag and five single bytes end at offset 13. The three zeros move the start time to offset
  // 16, and the 64-bit fields after it stay on multiples of 8.
  data.u8(0).u8(0).u8(0).i64(d.start_time).i64(d.end_time);
  for (uint64_t p : d.params) data.u64(p);
  data.u64(kMigrationPoolRentLamports);
  auto block = text_block(d.name, d.description);
  // The overlay is applied to the block before it is serialized. Without the flag the referral
  // fields of `d` are ignored, whatever they hold.
  if ((d.flags & kMigFlagRef) != 0) {
    // The program reads the referral configuration from these description bytes.
    InstructionData<6> referral;
    // Two bytes of fee, one of levels and three decays fill the six bytes exactly. The block
    // starts at offset 80 of the data, so the overlay lands at 80 + 32 + 56 = 168.
    referral.u16(d.referral_fee_bps).u8(d.referral_levels);
    for (uint8_t decay : d.referral_decay) referral.u8(decay);
    const auto& r = referral.done();
    std::copy(r.begin(), r.end(),
              block.begin() + kMigrationNameBytes + kMigrationReferralOverlayAt);
  }
  for (uint8_t b : block) data.u8(b);
  fill_instruction(
      ix, program_id,
      std::array{M::writable(a.pool), M::readonly(a.old_mint), M::readonly(a.new_mint),
                 M::writable_signer(a.creator), M::readonly(kSystemProgramId),
                 M::writable(a.old_vault), M::writable(a.new_vault), M::readonly(kTokenProgramId)},
      data.done());
}

void build_migration_deposit_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                                const Pubkey& new_vault, const Pubkey& depositor_token,
                                const Pubkey& depositor, uint64_t amount) {
  // The depositor signs but is not marked writable; the tokens leave through the separate token
  // account, which is.
  fill_instruction(
      ix, program_id,
      std::array{M::writable(pool), M::writable(new_vault), M::writable(depositor_token),
                 M::readonly_signer(depositor), M::readonly(kTokenProgramId)},
      TaggedData<16>(kMigrationDepositTag).u64(amount).done());
}

// The old and new accounts are all plain Pubkeys, so the compiler accepts them in a wrong order.
// Callers must keep to the parameter order, old before new in both pairs.
void build_migration_swap_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                             const Pubkey& old_vault, const Pubkey& new_vault,
                             const Pubkey& user_old_token, const Pubkey& user_new_token,
                             const Pubkey& user, uint64_t amount, uint64_t min_out,
                             const std::optional<Pubkey>& referrer_link) {
  const std::array trade{M::writable(pool),           M::writable(old_vault),
                         M::writable(new_vault),      M::writable(user_old_token),
                         M::writable(user_new_token), M::readonly_signer(user),
                         M::readonly(kTokenProgramId)};
  // The data is the same with and without a referrer, so the extra account is the sole difference
  // between the two forms. Placing it after the token program keeps the first seven positions
  // unchanged.
  fill_with_optional_last(ix, program_id, trade,
                          referrer_link ? std::optional(M::writable(*referrer_link)) : std::nullopt,
                          TaggedData<24>(kMigrationSwapTag).u64(amount).u64(min_out).done());
}

// No amount is sent, as the data is the bare tag.
void build_migration_claim_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                              const Pubkey& claim_record, const Pubkey& new_vault,
                              const Pubkey& user_new_token, const Pubkey& user) {
  fill_instruction(ix, program_id,
                   std::array{M::readonly(pool), M::writable(claim_record), M::writable(new_vault),
                              M::writable(user_new_token), M::readonly_signer(user),
                              M::readonly(kTokenProgramId)},
                   TaggedData<8>(kMigrationClaimTag).done());
}

// The byte states the wanted condition and is not a toggle, so building the same call twice gives
// the same instruction.
void build_migration_pause_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                              const Pubkey& authority, bool paused) {
  fill_instruction(ix, program_id, std::array{M::writable(pool), M::readonly_signer(authority)},
                   TaggedData<9>(kMigrationPauseTag).u8(paused ? 1 : 0).done());
}

// Here the new side comes before the old one, for the vaults and for the authority's accounts
// alike, the reverse of the swap's order.
void build_migration_close_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                              const Pubkey& new_vault, const Pubkey& old_vault,
                              const Pubkey& authority_new_token, const Pubkey& authority_old_token,
                              const Pubkey& authority) {
  fill_instruction(ix, program_id,
                   std::array{M::writable(pool), M::writable(new_vault), M::writable(old_vault),
                              M::writable(authority_new_token), M::writable(authority_old_token),
                              M::readonly_signer(authority), M::readonly(kTokenProgramId),
                              M::readonly(kSystemProgramId)},
                   TaggedData<8>(kMigrationCloseTag).done());
}

void build_migration_authority_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                                  const Pubkey& signer, MigrationAuthorityAction action,
                                  const Pubkey& new_authority) {
  // The data holds the action but not the new authority's key, which travels in the account list.
  const auto data = TaggedData<9>(kMigrationAuthorityTag).u8(static_cast<uint8_t>(action)).done();
  // Complete and Cancel send two accounts and ignore `new_authority`.
  if (action == MigrationAuthorityAction::Initiate) {
    fill_instruction(
        ix, program_id,
        std::array{M::writable(pool), M::readonly_signer(signer), M::readonly(new_authority)},
        data);
    return;
  }
  fill_instruction(ix, program_id, std::array{M::writable(pool), M::readonly_signer(signer)}, data);
}

void build_migconfig_create_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& config,
                               const Pubkey& new_mint, const Pubkey& creator, const Pubkey& dao,
                               const Pubkey& lp_accumulator, const MigConfigCreateData& d) {
  // After the 8-byte tag, three u64 values end at offset 32. The split, the flag byte and the two
  // u16 values fill the next 8 bytes, so end_time falls at 40 without padding, and the four last
  // fields end at 72.
  auto data = TaggedData<72>(kMigConfigCreateTag);
  data.u64(d.daily_migration_cap).u64(d.daily_sol_cap).u64(d.total_supply);
  for (uint8_t part : d.split) data.u8(part);
  data.u8(d.mint_authority ? 1 : 0).u16(d.vesting_rate_bps).u16(d.cooldown_hours);
  data.i64(d.end_time).u64(d.tokens_per_sol).u64(d.dust_threshold).u64(kMigConfigRentLamports);
  fill_instruction(
      ix, program_id,
      std::array{M::writable(config), M::readonly(new_mint), M::writable_signer(creator),
                 M::readonly(dao), M::readonly(lp_accumulator), M::readonly(kSystemProgramId)},
      data.done());
}

// The new mint is writable here, while the config's creation lists it as read-only.
void build_migconfig_seed_lp_ix(Instruction& ix, const Pubkey& program_id,
                                const MigConfigSeedLpAccounts& a) {
  fill_instruction(
      ix, program_id,
      std::array{M::writable(a.config), M::writable(a.amm_pool), M::writable(a.lp_accumulator),
                 M::writable(a.other_vault), M::writable(a.new_vault), M::writable(a.lp_mint),
                 M::writable(a.locked_lp), M::writable_signer(a.cranker), M::writable(a.cranker_lp),
                 M::writable(a.new_mint), M::readonly(kTokenProgramId),
                 M::readonly(kSystemProgramId)},
      TaggedData<8>(kMigConfigSeedLpTag).done());
}

// The parent's link is read-only, unlike the referrer's link in a swap, which is writable.
void build_reflink_init_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& link,
                           const Pubkey& pool, const Pubkey& referrer,
                           const std::optional<Pubkey>& parent_link) {
  const std::array base{M::writable(link), M::readonly(pool), M::writable_signer(referrer),
                        M::readonly(kSystemProgramId)};
  fill_with_optional_last(ix, program_id, base,
                          parent_link ? std::optional(M::readonly(*parent_link)) : std::nullopt,
                          TaggedData<16>(kRefLinkInitTag).u64(kRefLinkRentLamports).done());
}

// The accounts have the same shape and marks as in build_migration_claim_ix, with the link in the
// place of the claim record; the tag tells the two instructions apart.
void build_reflink_claim_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                            const Pubkey& link, const Pubkey& new_vault,
                            const Pubkey& signer_new_token, const Pubkey& signer) {
  fill_instruction(ix, program_id,
                   std::array{M::readonly(pool), M::writable(link), M::writable(new_vault),
                              M::writable(signer_new_token), M::readonly_signer(signer),
                              M::readonly(kTokenProgramId)},
                   TaggedData<8>(kRefLinkClaimTag).done());
}

}  // namespace vmr
