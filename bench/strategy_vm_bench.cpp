// The strategy interpreter: runs per second of three programs, each run on a state copied from a
// prepared template (the copy is part of every run), against a baseline measured in the same
// run: the same compute_stableswap_amount_out calls with the run's arguments plus one template
// copy, called directly. Rates are per second of the thread's CPU time; the counter x_baseline
// is the program's rate over the baseline's (goal: at least 0.75). The 1,000-instruction loop is
// reported in instructions per second. Run with `make bench`.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/hex.hpp"
#include "core/stableswap.hpp"
#include "trading/strategy/interpreter.hpp"
#include "trading/strategy/program.hpp"

namespace vmr {
namespace {

struct Pool {
  uint8_t slot;
  uint64_t r0, r1, amp;
  uint16_t fee_bps;
};

struct SwapCall {
  uint64_t reserve_in, reserve_out, amount, amp;
};

struct Scenario {
  const char* name;
  const char* code;  // hexadecimal
  std::vector<Pool> pools;
  uint64_t amount;
};

constexpr Pool kA{0, 1000000000000, 1000000000000, 100, 30};

// 2hop, split-50-50 and flash-arb as the presets write them.
const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> all = {
      {"two-swap chain",
       "0100000001000103",
       {kA, {3, 2000000000000, 1000000000000, 1, 25}},
       1000000000},
      {"50/50 split",
       "0202881388130801000000080100000303",
       {kA, {3, 2000000000000, 1000000000000, 1, 25}},
       1000000000},
      {"flash borrow-swap-swap-repay",
       "900000010000030100010691400000000000000000f001",
       {kA, {3, 1000000000000, 4000000000000, 1, 25}, {6, 4000000000000, 1000000000000, 1, 25}},
       1000000000},
  };
  return all;
}

StrategyProgram program_of(std::string_view hex) {
  StrategyProgram program;
  const auto bytes = hex_decode(hex);
  if (!bytes) return program;
  std::copy(bytes->begin(), bytes->end(), program.code.begin());
  program.len = bytes->size();
  return program;
}

VmState prepared_state(const Scenario& s) {
  VmState state;
  vm_reset_state(state, s.amount);
  for (const Pool& p : s.pools) {
    VmPoolSlot& v = state.pools[p.slot];
    v.reserve0 = p.r0;
    v.reserve1 = p.r1;
    v.amp = p.amp;
    v.fee_bps = p.fee_bps;
    v.admin_pct = 50;
    v.vault_a = static_cast<uint8_t>(p.slot + 1);
    v.vault_b = static_cast<uint8_t>(p.slot + 2);
    v.present = 1;
    vm_sync_vault_balances(state, p.slot);
  }
  return state;
}

// The accumulator after the first `bytes` code bytes: the amount the next swap is called with.
uint64_t acc_after(const Scenario& s, size_t bytes) {
  StrategyProgram program = program_of(s.code);
  program.len = bytes;
  VmState state = prepared_state(s);
  const VmResult r = run_strategy_vm(state, program);
  return r.failed ? 0 : r.success.output;
}

// The curve calls that a run of the scenario makes, with the arguments it makes them with.
std::vector<SwapCall> swap_calls(size_t index) {
  const Scenario& s = scenarios()[index];
  const auto& p = s.pools;
  switch (index) {
    case 0:
      return {{p[0].r0, p[0].r1, s.amount, p[0].amp},
              {p[1].r1, p[1].r0, acc_after(s, 4), p[1].amp}};
    case 1:
      return {{p[0].r0, p[0].r1, acc_after(s, 7), p[0].amp},
              {p[1].r0, p[1].r1, acc_after(s, 12), p[1].amp}};
    default:
      return {{p[1].r0, p[1].r1, acc_after(s, 3), p[1].amp},
              {p[2].r1, p[2].r0, acc_after(s, 7), p[2].amp}};
  }
}

// This thread's CPU time: other work on the machine does not count against either side.
double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Program and baseline alternate in chunks, so that both see the same machine.
constexpr int kChunk = 256;

void BM_StrategyProgram(benchmark::State& state) {
  const size_t index = static_cast<size_t>(state.range(0));
  const Scenario& s = scenarios()[index];
  const StrategyProgram program = program_of(s.code);
  const VmState prepared = prepared_state(s);
  VmState vm = prepared;
  if (run_strategy_vm(vm, program).failed) state.SkipWithError("the program does not run");
  const std::vector<SwapCall> calls = swap_calls(index);
  for (const SwapCall& c : calls) {
    if (c.amount == 0) state.SkipWithError("no swap amount");
  }

  VmState copy;
  double ours = 0;
  double baseline = 0;
  for (auto _ : state) {
    const double start = thread_seconds();
    for (int i = 0; i < kChunk; ++i) {
      vm = prepared;
      benchmark::DoNotOptimize(run_strategy_vm(vm, program));
    }
    const double middle = thread_seconds();
    for (int i = 0; i < kChunk; ++i) {
      copy = prepared;
      benchmark::DoNotOptimize(copy);
      for (const SwapCall& c : calls) {
        benchmark::DoNotOptimize(
            compute_stableswap_amount_out(c.reserve_in, c.reserve_out, c.amount, c.amp));
      }
    }
    ours += middle - start;
    baseline += thread_seconds() - middle;
  }

  const double runs = static_cast<double>(state.iterations()) * kChunk;
  state.SetLabel(s.name);
  if (ours > 0 && baseline > 0) {
    state.counters["runs_per_s"] = runs / ours;
    state.counters["baseline_per_s"] = runs / baseline;
    state.counters["x_baseline"] = baseline / ours;
  }
}
BENCHMARK(BM_StrategyProgram)->DenseRange(0, 2);

// NOP; SET 1; STORE r1; SET 498; then SUB r1 and JUMP_GT 0 back to it: exactly 1,000
// instructions, the most a run may execute.
void BM_StrategyThousandInstructionLoop(benchmark::State& state) {
  const StrategyProgram program =
      program_of("07200100000000000000100120f2010000000000002201c100000000000000000015");
  VmState prepared;
  vm_reset_state(prepared, 0);
  VmState vm = prepared;
  const VmResult check = run_strategy_vm(vm, program);
  if (check.failed || check.success.ops_executed != 1000 % 256) {
    state.SkipWithError("the loop does not run 1,000 instructions");
  }
  for (auto _ : state) {
    vm = prepared;
    benchmark::DoNotOptimize(run_strategy_vm(vm, program));
  }
  state.counters["instructions_per_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * 1000, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StrategyThousandInstructionLoop);

}  // namespace
}  // namespace vmr
