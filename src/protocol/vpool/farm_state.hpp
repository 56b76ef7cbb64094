// A graduated virtual pool's farm state: a 768-byte account of the program, created by `vpool
// finit`. The reveal reads two of its fields; the program owns the rest.
#pragma once

#include <cstddef>
#include <span>

#include "core/base58.hpp"
#include "core/error.hpp"

namespace vmr {

inline constexpr size_t kFarmStateAccountSize = 768;  // as created
inline constexpr size_t kFarmStateMinSize = 720;      // the least a reveal accepts

struct FarmState {
  Pubkey committer;  // at 216; all zero: no commitment was recorded
  Pubkey mint;       // at 288
};

// Errors: InvalidDataSize below 720 bytes.
Result<FarmState> parse_farm_state(std::span<const uint8_t> data);

// Whether a commitment was recorded (the committer key is not all zero).
inline bool farm_state_has_commitment(const FarmState& s) { return !is_zero_pubkey(s.committer); }

}  // namespace vmr
