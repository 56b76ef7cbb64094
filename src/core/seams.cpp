#include "core/seams.hpp"

#include <algorithm>
#include <chrono>

#include "core/clock.hpp"
#include "core/crypto.hpp"
#include "core/thread_stop.hpp"

namespace vmr {

int64_t Seams::now_ms() const { return clock ? clock() : vmr::now_ms(); }

int64_t Seams::steady_ms() const {
  if (steady) return steady();
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void Seams::sleep_ms(uint64_t ms) const {
  const auto wait = [this](uint64_t n) { sleeper ? sleeper(n) : vmr::sleep_ms(n); };
  if (!ThreadStopScope::active()) return wait(ms);
  // A thread that may be told to stop waits in slices, and wakes within one once it is.
  for (uint64_t left = ms; left > 0 && !ThreadStopScope::requested();) {
    const uint64_t slice = std::min(left, kThreadStopSliceMs);
    wait(slice);
    left -= slice;
  }
}

Result<void> Seams::random_bytes(std::span<uint8_t> out) const {
  if (!random) return vmr::random_bytes(out);
  random(out);
  return {};
}

}  // namespace vmr
