#include "core/seams.hpp"

#include "core/clock.hpp"
#include "core/crypto.hpp"

namespace vmr {

int64_t Seams::now_ms() const { return clock ? clock() : vmr::now_ms(); }

void Seams::sleep_ms(uint64_t ms) const { sleeper ? sleeper(ms) : vmr::sleep_ms(ms); }

Result<void> Seams::random_bytes(std::span<uint8_t> out) const {
  if (!random) return vmr::random_bytes(out);
  random(out);
  return {};
}

}  // namespace vmr
