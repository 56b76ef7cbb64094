/*
 * Encodes the three commit-reveal farming steps as instructions: each builder lays out its account
 * list in wire order, adds the constant program and sysvar ids itself, and packs the tag and
 * fields into a fixed-size buffer. Init and commit have fixed lists and are filled in one call.
 * Reveal takes a list of varying length, so it assembles the record in stages and is the one
 * builder here that reports an error.
 */
#include "protocol/vpool/farming_instructions.hpp"

#include <array>

#include "core/instruction_data.hpp"
#include "core/well_known.hpp"

namespace vmr {
namespace {

using M = AccountMeta;

// Appends the 32 bytes in order, one at a time, and returns the same buffer for chaining. After
// the 8-byte tag they end at byte 40, hence TaggedData<40> in both callers.
template <size_t N>
TaggedData<N>& put_bytes(TaggedData<N>& data, const Bytes32& bytes) {
  for (uint8_t b : bytes) data.u8(b);
  return data;
}

}  // namespace

void build_vpool_farm_init_ix(Instruction& ix, const Pubkey& program_id,
                              const VpoolFarmInitAccounts& a, uint32_t slot) {
  fill_instruction(
      ix, program_id,
      std::array{M::writable(a.global), M::writable(a.farm_state), M::writable_signer(a.user),
                 M::writable(a.amm_pool), M::readonly(kSystemProgramId), M::writable(a.treasury),
                 M::writable(a.farm_vault), M::readonly(a.real_mint), M::readonly(kTokenProgramId),
                 M::writable(a.vestake_vault), M::writable(a.pool_token_vault),
                 M::writable(a.pool_wsol_vault), M::writable(a.lp_mint), M::writable(a.user_lp)},
      TaggedData<12>(kVpoolFarmInitTag).u32(slot).done());
}

void build_vpool_farm_commit_ix(Instruction& ix, const Pubkey& program_id,
                                const VpoolFarmCommitAccounts& a, const Bytes32& commitment) {
  TaggedData<40> data(kVpoolFarmCommitTag);
  put_bytes(data, commitment);
  fill_instruction(
      ix, program_id,
      std::array{M::writable(a.farm_state), M::readonly_signer(a.user),
                 M::readonly(a.user_real_token), M::readonly(a.protocol_config),
                 M::readonly(a.idl_pool), M::readonly(a.user_idl_lp), M::writable(a.user_idl_bags),
                 M::writable(a.deposit_vault), M::readonly(kTokenProgramId)},
      data.done());
}

Result<void> build_vpool_farm_reveal_ix(Instruction& ix, const Pubkey& program_id,
                                        const VpoolFarmRevealAccounts& a,
                                        std::span<const Pubkey> extras, const Bytes32& secret) {
  ix.reset(program_id);
  // The check comes after the reset, so a refused call leaves no stale accounts behind. Ten extras
  // pass; eleven are refused before any account is added.
  if (extras.size() > kFarmRevealMaxExtras) return fail(Error::InvalidArgument);
  TaggedData<40> data(kVpoolFarmRevealTag);
  put_bytes(data, secret);
  const std::array fixed{M::writable(a.farm_state), M::readonly_signer(a.user),
                         M::writable(a.real_mint),  M::readonly(kSlotHashesSysvarId),
                         M::readonly(a.vpmint),     M::readonly(kTokenProgramId)};
  // Six fixed accounts, at most ten extras and 40 bytes fit the record's capacities.
  if (auto r = ix.add_accounts(fixed); !r) return r;
  // Extras keep the caller's order and follow the six fixed accounts, so the first one is account
  // index 6.
  for (const Pubkey& extra : extras) {
    if (auto r = ix.add_account(M::writable(extra)); !r) return r;
  }
  return ix.add_data(data.done());
}

}  // namespace vmr
