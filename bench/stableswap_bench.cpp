// Cost of the StableSwap curve: the invariant D and a full swap output, on balanced, skewed and
// very large pools (the last never settles and so runs the whole 255-step bound).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/stableswap.hpp"
#include "pool/quote.hpp"

namespace {

struct Pool {
  uint64_t x, y, amp;
};

// Indexed by the benchmark argument.
constexpr Pool kPools[] = {
    {1'000'000'000, 1'000'000'000, 100},                              // balanced stable pool
    {1'000'000, 3'000'000, 1},                                        // skewed volatile pool
    {1'125'899'906'842'624, 2'251'799'813'685'248, 1'000},            // large stable pool
    {10'000'000'000'000'000'000u, 10'000'000'000'000'000'000u, 100},  // no D: the full bound
};

void BM_StableSwapD(benchmark::State& state) {
  const Pool p = kPools[state.range(0)];
  for (auto _ : state) {
    benchmark::DoNotOptimize(vmr::compute_stableswap_d(p.x, p.y, p.amp));
  }
}
BENCHMARK(BM_StableSwapD)->DenseRange(0, 3);

void BM_StableSwapAmountOut(benchmark::State& state) {
  const Pool p = kPools[state.range(0)];
  const uint64_t amount = p.x / 1000 + 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vmr::compute_stableswap_amount_out(p.x, p.y, amount, p.amp));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_StableSwapAmountOut)->DenseRange(0, 3);

void BM_QuoteSwap(benchmark::State& state) {
  const Pool p = kPools[state.range(0)];
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        vmr::quote_swap(vmr::SwapDirection::ZeroToOne, p.x, p.y, p.amp, 30, p.x / 1000 + 1));
  }
}
BENCHMARK(BM_QuoteSwap)->DenseRange(0, 2);

}  // namespace
