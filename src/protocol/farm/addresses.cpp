/*
 * Derives the farm feature's addresses from a text label followed by keys, and decodes the pool a
 * farm belongs to. Label and key order are part of each address, so changing either points to a
 * different account.
 */
#include "protocol/farm/addresses.hpp"

#include <algorithm>

#include "core/accounts/npool_account.hpp"
#include "core/output.hpp"
#include "pool/printers.hpp"

namespace vmr {

Result<ProgramAddress> derive_farm_pda(const Pubkey& program_id, const Pubkey& pool) {
  const PdaSeed seeds[] = {PdaSeed::text("farm"), PdaSeed::key(pool)};
  return find_program_address(seeds, program_id);
}

Result<ProgramAddress> derive_farm_vault_pda(const Pubkey& program_id, const Pubkey& pool,
                                             const Pubkey& mint) {
  const PdaSeed seeds[] = {PdaSeed::text("vault"), PdaSeed::key(pool), PdaSeed::key(mint)};
  return find_program_address(seeds, program_id);
}

// Takes the farm's address, not the pool's, so derive_farm_pda has to run first.
Result<ProgramAddress> derive_user_position_pda(const Pubkey& program_id, const Pubkey& farm,
                                                const Pubkey& owner) {
  const PdaSeed seeds[] = {PdaSeed::text("ufarm"), PdaSeed::key(farm), PdaSeed::key(owner)};
  return find_program_address(seeds, program_id);
}

Result<PoolAccount> load_farm_pool(std::span<const uint8_t> data) {
  auto pool = parse_pool_account(data);
  if (pool) return pool;
  // The magic only selects the message, as decoding has already failed. The size test must come
  // first: std::equal reads the magic's full length from `data`, which may be shorter or empty.
  if (data.size() >= kNPoolMagic.size() &&
      std::equal(kNPoolMagic.begin(), kNPoolMagic.end(), data.begin())) {
    stderr_write("Error: this is an N-pool (3+ tokens). Farms work on 2-token pools only.\n");
  } else {
    print_error_invalid_pool_data();
  }
  return fail(Error::InvalidArgument);
}

}  // namespace vmr
