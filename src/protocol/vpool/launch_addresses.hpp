// Program addresses of virtual pools that the farming and ve-staking subcommands use.
#pragma once

#include <cstdint>

#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/pda.hpp"
#include "protocol/vpool/addresses.hpp"

namespace vmr {

// [seed, pool id u32 little-endian]: "vpmint", "treasury", "farmvault", "vestake".
Result<ProgramAddress> derive_vpool_id_pda(const Pubkey& program_id, std::string_view seed,
                                           uint32_t pool_id);

}  // namespace vmr
