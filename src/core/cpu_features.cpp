/*
 * Caches the processor's AVX2 answer on the first query; the test switch stays outside that cache,
 * so flipping it still takes effect on later calls.
 */
#include "core/cpu_features.hpp"

#include <atomic>

namespace vmr {
namespace {

bool processor_has_avx2() {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

std::atomic<bool> avx2_off{false};

}  // namespace

bool cpu_has_avx2() {
  static const bool has = processor_has_avx2();
  return has && !avx2_off.load(std::memory_order_relaxed);
}

void set_avx2_off_for_testing(bool off) { avx2_off.store(off, std::memory_order_relaxed); }

}  // namespace vmr
