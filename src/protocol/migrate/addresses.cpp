/*
 * Derives the migration feature's addresses from a text seed followed by one or two keys. The
 * public functions only choose the text and the order of the keys; two local helpers build the
 * seeds and run the search. The token account is the exception, as it comes from the
 * associated-token derivation.
 */
#include "protocol/migrate/addresses.hpp"

#include <array>
#include <string_view>

#include "core/well_known.hpp"

namespace vmr {
namespace {

Result<ProgramAddress> derive_text_key(const Pubkey& program_id, std::string_view text,
                                       const Pubkey& key) {
  const std::array seeds{PdaSeed::text(text), PdaSeed::key(key)};
  return find_program_address(seeds, program_id);
}

Result<ProgramAddress> derive_text_key_key(const Pubkey& program_id, std::string_view text,
                                           const Pubkey& first, const Pubkey& second) {
  // Seeds are hashed in this order, so swapping the keys gives another address.
  const std::array seeds{PdaSeed::text(text), PdaSeed::key(first), PdaSeed::key(second)};
  return find_program_address(seeds, program_id);
}

}  // namespace

Result<ProgramAddress> derive_migration_pool_pda(const Pubkey& program_id, const Pubkey& old_mint,
                                                 const Pubkey& new_mint) {
  return derive_text_key_key(program_id, "migpool", old_mint, new_mint);
}

Result<ProgramAddress> derive_migration_claim_pda(const Pubkey& program_id, const Pubkey& pool,
                                                  const Pubkey& user) {
  return derive_text_key_key(program_id, "migclm", pool, user);
}

Result<ProgramAddress> derive_reflink_pda(const Pubkey& program_id, const Pubkey& pool,
                                          const Pubkey& referrer) {
  return derive_text_key_key(program_id, "reflink", pool, referrer);
}

Result<ProgramAddress> derive_migconfig_pda(const Pubkey& program_id, const Pubkey& new_mint) {
  return derive_text_key(program_id, "migcfg", new_mint);
}

// Takes no protocol program id, because an associated token account depends on owner, mint and
// token program. The last is fixed to SPL Token; another token program would give a different
// address.
Result<Pubkey> derive_migration_token_account(const Pubkey& owner, const Pubkey& mint) {
  return derive_ata(owner, mint, kTokenProgramId);
}

}  // namespace vmr
