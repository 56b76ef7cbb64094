/*
 * Finds the program address for a seed word followed by a pool id.
 */
#include "protocol/vpool/launch_addresses.hpp"

#include <array>

namespace vmr {

Result<ProgramAddress> derive_vpool_id_pda(const Pubkey& program_id, std::string_view seed,
                                           uint32_t pool_id) {
  std::array<uint8_t, 4> id{};
  // The low byte goes first on any host: pool id 258 becomes 02 01 00 00.
  for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(pool_id >> (8 * i));
  const PdaSeed seeds[] = {PdaSeed::text(seed), PdaSeed::bytes(id)};
  return find_program_address(seeds, program_id);
}

}  // namespace vmr
