/*
 * Reads two keys at fixed offsets once the size check has shown that the data reaches past both.
 */
#include "protocol/vpool/farm_state.hpp"

#include "core/little_endian.hpp"

namespace vmr {

Result<FarmState> parse_farm_state(std::span<const uint8_t> data) {
  if (data.size() < kFarmStateMinSize) return fail(Error::InvalidDataSize);
  const ByteReader r(data);
  return FarmState{.committer = r.pubkey(216), .mint = r.pubkey(288)};
}

}  // namespace vmr
