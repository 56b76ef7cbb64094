/*
 * Generates strategy programs, runs them through the simulator and ranks or counts the outcomes.
 * The evolve path scores, sorts and breeds a population in a loop, copies the best candidate seen
 * so far and at the end prints its listing and bytecode. The fuzz path either tallies the results
 * of random byte strings or runs a similar loop that favours high compute use. Breeding takes the
 * front of the population as parents, so scoring and sorting must come before it in each
 * generation. All random choices advance one generator state passed by reference, so adding,
 * removing or reordering a draw changes what a seed produces.
 */
#include "trading/strategy/evolution.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <string>

#include "core/args.hpp"
#include "core/context.hpp"
#include "core/output.hpp"
#include "trading/strategy/agent.hpp"
#include "trading/strategy/disassembler.hpp"
#include "trading/strategy/emitters.hpp"
#include "trading/strategy/opcodes.hpp"
#include "trading/strategy/options.hpp"
#include "trading/strategy/pool_slots.hpp"
#include "trading/strategy/xorshift.hpp"

namespace vmr {
namespace {

constexpr OptionSpec kGensOption{"--gens", OptionKind::Value};
constexpr OptionSpec kPopOption{"--pop", OptionKind::Value};
constexpr OptionSpec kEvolveAmountOption{"--amount", OptionKind::Value, "-a"};
constexpr OptionSpec kEvolveOptions[] = {kGensOption, kPopOption, kEvolveAmountOption};

// With --adversarial the same number is taken as the count of generations.
constexpr OptionSpec kItersOption{"--iters", OptionKind::Value};
constexpr OptionSpec kSeedOption{"--seed", OptionKind::Value};
constexpr OptionSpec kAdversarialOption{"--adversarial", OptionKind::Flag};
constexpr OptionSpec kFuzzOptions[] = {kItersOption, kSeedOption, kAdversarialOption};

// The synthetic pool with other reserves: evolution needs a price gap between its pools.
constexpr PoolSlotSpec evolution_pool(uint64_t reserve0, uint64_t reserve1) {
  // Fields that are not set below keep the values of the synthetic pool. The LP supply is simply
  // the sum of the reserves, 2.02T for pool A.
  PoolSlotSpec pool = kSyntheticPool;
  pool.reserve0 = reserve0;
  pool.reserve1 = reserve1;
  pool.lp_supply = reserve0 + reserve1;
  return pool;
}
// Reserve1 over reserve0 is 1.02 here and about 1.0204 in pool B, so the prices differ by roughly
// 0.04 percent.
constexpr PoolSlotSpec kEvolutionPoolA = evolution_pool(1'000'000'000'000, 1'020'000'000'000);
constexpr PoolSlotSpec kEvolutionPoolB = evolution_pool(980'000'000'000, 1'000'000'000'000);
constexpr uint8_t kEvolutionPoolASlots[] = {0, 6, 9, 12};
// The programs built below swap at slots 0 and 3 only, which puts the first leg on pool A and the
// second on pool B.
constexpr uint8_t kEvolutionPoolBSlot = 3;

// Every generation line is printed for these, and for the last generation.
constexpr uint64_t kEvolveReportEvery = 10;
constexpr uint64_t kAdversarialReportEvery = 100;

// The fuzzers' programs run for this input.
constexpr uint64_t kFuzzInput = 1'000'000'000;
// Upper bound of a random program's length and also the size of the buffer it is drawn into.
constexpr uint64_t kFuzzMaxRandomBytes = 48;
constexpr uint64_t kFuzzSlotHeight = 100;
constexpr int64_t kFuzzProgressEveryMs = 5'000;

// Opcodes that seed the adversarial population.
constexpr std::array<uint8_t, 8> kAdversarialSeedOps = {
    kOpSwap, kOpSplit, kOpPct, kOpAddLiq, kOpRemLiq, kOpFBorrow, kOpAdaptSpl, kOpPrcGuard,
};

// The names of the fuzz breakdown by error code: short forms, and the interpreter's own names
// where there is none.
constexpr std::array<std::string_view, kVmErrorCodeCount> kFuzzErrorNames = {
    "assert_gt",          "assert_lt",      "assert_nz",       "deadline",     "math_overflow",
    "underflow",          "zero_swap",      "no_pool",         "pool_paused",  "invalid_op",
    "bc_overrun",         "split_overflow", "split_underflow", "split_nested", "split_pct",
    "split_zero",         "split_legs",     "flash_inactive",  "flash_repay",  "infinite_loop",
    "cu_budget_exceeded", "dlmm_stale",     "slippage",
};

// Sorts by fitness, largest first, keeping the order of equal ones. An insertion sort: the
// populations are small, and it needs no buffer.
template <class Candidate>
void sort_by_fitness(std::span<Candidate> population) {
  // The comparison is strict, which is what keeps ties in order: with 5, 7, 7 the first 7 moves
  // ahead of the 5, and the second 7 passes the 5 but stops behind its equal.
  for (size_t i = 1; i < population.size(); ++i) {
    const Candidate moving = population[i];
    size_t j = i;
    for (; j > 0 && population[j - 1].fitness < moving.fitness; --j) {
      population[j] = population[j - 1];
    }
    population[j] = moving;
  }
}

uint8_t low_bit(uint64_t value) { return static_cast<uint8_t>(value & 1); }
uint8_t low_byte(uint64_t value) { return static_cast<uint8_t>(value & 0xFF); }
std::string_view true_false(bool value) { return value ? "true" : "false"; }

std::string hex_bytes(std::span<const uint8_t> bytes) {
  std::string text;
  for (uint8_t b : bytes) fmt::format_to(std::back_inserter(text), "{:02x}", b);
  return text;
}

// Wraps raw bytes as a program, cutting them at the capacity of the code buffer. n_ops keeps its
// default, since no emitter is called.
StrategyProgram fuzz_program(std::span<const uint8_t> code) {
  StrategyProgram program;
  program.total_in = kFuzzInput;
  program.len = std::min(code.size(), program.code.size());
  std::copy_n(code.begin(), program.len, program.code.begin());
  return program;
}

CommandResult run_random_fuzz(const Context& ctx, uint64_t iters, uint64_t seed) {
  eprint("Strategy VM Fuzzer\n  Iterations: {}\n  Seed: {}\n\n", iters, seed);
  uint64_t rng = seed;
  uint64_t ok = 0;
  uint64_t errors = 0;
  // Both maxima are taken from successful runs only; a failed run adds to the error counts and
  // nothing else.
  uint32_t max_cu = 0;
  uint8_t max_ops = 0;
  std::array<uint64_t, kVmErrorCodeCount> counts{};
  const int64_t start = ctx.now_ms();
  int64_t last_progress = start;
  // The rates divide by at least a millisecond: a fast run (or a fixed clock) takes no time.
  const auto rate_seconds = [](int64_t elapsed_ms) {
    return static_cast<double>(std::max<int64_t>(elapsed_ms, 1)) / 1000;
  };
  for (uint64_t i = 0; i < iters; ++i) {
    std::array<uint8_t, kFuzzMaxRandomBytes> bytes;
    // The remainder is 0..47, so the length is 1..48 and a program is never empty. A draw of 0
    // gives a single byte.
    const size_t n = xorshift_next(rng) % kFuzzMaxRandomBytes + 1;
    for (size_t k = 0; k < n; ++k) bytes[k] = low_byte(xorshift_next(rng));
    // Only the first n bytes have been written and the array is not initialised, so the span must
    // end at n.
    const StrategyProgram program = fuzz_program(std::span(bytes.data(), n));
    // A fresh state for each iteration keeps one program's effects out of the next run.
    VmState state;
    reset_synthetic_pool_state(state, kFuzzInput);
    // Clock and slot height are set after the reset, so that the reset cannot overwrite them.
    state.clock = ctx.now_unix_seconds();
    state.slot_height = kFuzzSlotHeight;
    const VmResult result = strategy_simulate(state, program);
    if (result.failed) {
      ++errors;
      const auto code = static_cast<uint8_t>(result.error.code);
      // A code outside the table still counts as an error above, but gets no row in the breakdown.
      if (code < kVmErrorCodeCount) ++counts[code];
    } else {
      ++ok;
      max_cu = std::max(max_cu, result.success.cu_total);
      max_ops = std::max(max_ops, result.success.ops_executed);
    }
    const int64_t now = ctx.now_ms();
    // The second condition prints the closing progress line even when the run ends before the
    // first interval is over. The carriage return makes each line overwrite the one before.
    if (now - last_progress >= kFuzzProgressEveryMs || i + 1 == iters) {
      last_progress = now;
      eprint("\r  [{}/{}] {:.0f}/s  ok={} err={} max_cu={}", i + 1, iters,
             static_cast<double>(i + 1) / rate_seconds(now - start), ok, errors, max_cu);
    }
  }
  // A clock that steps backwards would give a negative time, so it is held at zero.
  const int64_t elapsed = std::max<int64_t>(ctx.now_ms() - start, 0);
  // Without iterations the share would be 0 / 0, so it is fixed at 0.
  const double ok_pct =
      iters == 0 ? 0.0 : static_cast<double>(ok) * 100 / static_cast<double>(iters);
  eprint(
      "\n\n=== Fuzz Results ===\n"
      "  Total:    {} iterations in {:.1f}s ({:.0f}/s)\n"
      "  OK:       {} ({:.1f}%)\n"
      "  Errors:   {}\n"
      "  Max CU:   {}\n"
      "  Max ops:  {}\n"
      "  Crashes:  0 (all inputs handled cleanly)\n",
      iters, static_cast<double>(elapsed) / 1000,
      static_cast<double>(iters) / rate_seconds(elapsed), ok, ok_pct, errors, max_cu, max_ops);
  print_fuzz_breakdown(counts);
  return {};
}

// Evolves byte strings toward high compute use. There is no context parameter: the generator
// starts from `seed` and the scoring reads no clock from outside, so the two arguments determine
// the run.
CommandResult run_adversarial_fuzz(uint64_t generations, uint64_t seed) {
  eprint(
      "Adversarial CU Fuzzer (GA)\n  Generations: {}\n"
      "  Objective: maximize CU usage (find worst-case compute paths)\n",
      generations);
  uint64_t rng = seed;
  std::array<FuzzCandidate, kFuzzPopulation> population;
  for (FuzzCandidate& c : population) c = random_fuzz_candidate(rng);
  // The start value has fitness 0 and length 0. With zero generations it is what the report shows,
  // as an empty program that consumed nothing.
  FuzzCandidate best{};
  for (uint64_t g = 0; g < generations; ++g) {
    // Survivors are scored again along with the children, so that the sort compares current
    // values.
    for (FuzzCandidate& c : population) evaluate_fuzz_candidate(c);
    sort_by_fitness(std::span<FuzzCandidate>(population));
    // `best` is a copy, as breeding and sorting reuse the slots of the population. A later
    // candidate with equal fitness does not replace it.
    if (population[0].fitness > best.fitness) best = population[0];
    if (g % kAdversarialReportEvery == 0 || g + 1 == generations) {
      const FuzzCandidate& top = population[0];
      eprint("  Gen {:>5}: max_cu={:>6} ({}) len={} best_ever={}\n", g, fuzz_compute_units(top),
             top.succeeded != 0 ? "OK" : "ERR", top.length, fuzz_compute_units(best));
    }
    // This also runs after the last generation. Those children are not scored, and the report uses
    // the copy in `best`.
    fuzz_breed(population, rng);
  }
  print_worst_case_report(best);
  return {};
}

}  // namespace

// ---- evolve

void build_split_program(StrategyProgram& program, const EvolveCandidate& c) {
  // The split form needs both the switch and a second leg; a candidate with one leg falls through
  // to the plain swaps. LEG has to precede each swap, and MERGE closes the split after the second.
  if (c.use_split != 0 && c.legs > 1) {
    emit_split(program, c.weight_a, c.weight_b);
    emit_leg(program);
    emit_swap(program, c.dir0, 0);
    emit_leg(program);
    emit_swap(program, c.dir1, 3);
    emit_merge(program);
    return;
  }
  const uint8_t dirs[] = {c.dir0, c.dir1};
  // The second bound protects `dirs`: a candidate with more than two legs still yields two swaps.
  // Two legs give slots 0 and 3, one leg gives slot 0 alone.
  for (uint8_t i = 0; i < c.legs && i < std::size(dirs); ++i) {
    emit_swap(program, dirs[i], static_cast<uint8_t>(3 * i));
  }
}

// The general reset comes first and the pools go in afterwards, so that the reset cannot undo
// them.
void reset_evolution_state(VmState& state, uint64_t amount) {
  vm_reset_state(state, amount);
  for (uint8_t slot : kEvolutionPoolASlots) vm_set_pool_slot(state, slot, kEvolutionPoolA);
  vm_set_pool_slot(state, kEvolutionPoolBSlot, kEvolutionPoolB);
}

EvolveCandidate random_evolve_candidate(uint64_t& rng) {
  // One draw fixes both weights, which keeps their sum at 10000: a = 0 gives 1000/9000 and a =
  // 8000 gives 9000/1000.
  const auto a = static_cast<uint16_t>(xorshift_next(rng) % 8001);
  EvolveCandidate c;
  c.weight_a = static_cast<uint16_t>(1000 + a);
  c.weight_b = static_cast<uint16_t>(9000 - a);
  // The three bits come from separate draws, in this order; swapping the lines would change the
  // candidates a seed produces.
  c.dir0 = low_bit(xorshift_next(rng));
  c.dir1 = low_bit(xorshift_next(rng));
  c.use_split = low_bit(xorshift_next(rng));
  c.legs = 2;
  c.fitness = 0;
  return c;
}

int64_t evolve_fitness(const EvolveCandidate& candidate, uint64_t amount) {
  StrategyProgram program;
  program.total_in = amount;
  build_split_program(program, candidate);
  VmState state;
  reset_evolution_state(state, amount);
  const VmResult result = strategy_simulate(state, program);
  const uint64_t output = result.failed ? 0 : result.success.output;
  // The subtraction is unsigned and may wrap; the cast turns it back into a signed difference. A
  // failed run on an amount of 5 gives 0 - 5 and so a fitness of -5.
  return static_cast<int64_t>(output - amount);
}

void evolve_breed(std::span<EvolveCandidate> population, uint64_t& rng) {
  // A population of 8 keeps 2 and one of 128 keeps 32. Below four there is no survivor to breed
  // from, so the population stays unchanged and keep - 1 is not computed.
  const size_t keep = population.size() / 4;
  if (keep == 0) return;
  const auto last_parent = static_cast<uint16_t>(keep - 1);
  for (size_t i = keep; i < population.size(); ++i) {
    // The parents lie below `keep` and only slots from `keep` on are written, so these references
    // stay valid while children are stored. Both may name the same survivor.
    const EvolveCandidate& a = population[xorshift_range(rng, 0, last_parent)];
    const EvolveCandidate& b = population[xorshift_range(rng, 0, last_parent)];
    // The child starts as a full copy of the first parent, including its fitness, which is out of
    // date until the next scoring.
    EvolveCandidate child = a;
    // The weights cross over as a pair. Taking just one from the other parent could break their
    // sum of 10000.
    if (low_bit(xorshift_next(rng)) != 0) {
      child.weight_a = b.weight_a;
      child.weight_b = b.weight_b;
    }
    if (low_bit(xorshift_next(rng)) != 0) {
      child.dir0 = b.dir0;
      child.dir1 = b.dir1;
    }
    if (low_bit(xorshift_next(rng)) != 0) child.use_split = b.use_split;
    // About one child in ten gets new weights, from 500/9500 to 9500/500, a little wider than the
    // range of the first generation.
    if (xorshift_next(rng) % 10 == 0) {
      const auto w = static_cast<uint16_t>(xorshift_next(rng) % 9001);
      child.weight_a = static_cast<uint16_t>(500 + w);
      child.weight_b = static_cast<uint16_t>(9500 - w);
    }
    // This draws the direction anew and does not flip it, so about half of these mutations change
    // nothing. The split switch below is flipped and so does change.
    if (xorshift_next(rng) % 10 == 0) child.dir0 = low_bit(xorshift_next(rng));
    if (xorshift_next(rng) % 10 == 0) child.dir1 = low_bit(xorshift_next(rng));
    if (xorshift_next(rng) % 10 == 0) child.use_split ^= 1;
    population[i] = child;
  }
}

CommandResult strategy_evolve(const Context& ctx, Args words) {
  auto scanned = scan_options(words, 0, kEvolveOptions);
  if (!scanned) return fail(scanned.error());
  // A value that does not parse is treated like a missing option and falls back to the default.
  const uint32_t gens =
      scanned->number_as<uint32_t>(kGensOption.name).value_or(kEvolveDefaultGenerations);
  // The clamp turns 3 into 8 and 500 into 128. The upper bound matches the fixed storage below,
  // and the lower one leaves at least two survivors to breed from.
  const uint32_t pop =
      std::clamp(scanned->number_as<uint32_t>(kPopOption.name).value_or(kEvolveDefaultPopulation),
                 kEvolveMinPopulation, kEvolveMaxPopulation);
  const uint64_t amount =
      scanned->number_as<uint64_t>(kEvolveAmountOption.name).value_or(kStrategyDefaultAmount);
  eprint("Strategy Evolution: {} generations, pop={}\nInput: {} lamports\n\n", gens, pop, amount);

  // The clock is the only source of the seed here, as this command has no seed option.
  uint64_t rng = static_cast<uint64_t>(ctx.now_ms());
  std::array<EvolveCandidate, kEvolveMaxPopulation> storage;
  // Only the first `pop` entries take part; the rest of the array is left as it is.
  const std::span<EvolveCandidate> population(storage.data(), pop);
  for (EvolveCandidate& c : population) c = random_evolve_candidate(rng);
  // The lowest possible fitness lets the first scored generation replace this entry. With zero
  // generations it is reported as it stands: an even 5000/5000 weighting, directions 0 and 1, no
  // split.
  EvolveCandidate best{.fitness = std::numeric_limits<int64_t>::min(),
                       .weight_a = 5000,
                       .weight_b = 5000,
                       .dir0 = 0,
                       .dir1 = 1,
                       .legs = 2,
                       .use_split = 0};
  for (uint32_t g = 0; g < gens; ++g) {
    for (EvolveCandidate& c : population) c.fitness = evolve_fitness(c, amount);
    sort_by_fitness(population);
    // A reference into the population, used before breeding. The comparison below copies the
    // candidate when it is the best so far.
    const EvolveCandidate& top = population[0];
    if (top.fitness > best.fitness) best = top;
    if (g % kEvolveReportEvery == 0 || g + 1 == gens) {
      eprint("Gen {:>4}: best={} split={}/{} dirs={},{} split={}\n", g, top.fitness, top.weight_a,
             top.weight_b, top.dir0, top.dir1, true_false(top.use_split != 0));
    }
    evolve_breed(population, rng);
  }

  eprint(
      "\n=== Best Strategy ===\nFitness: {} lamports\nSplit: {}/{} ({:.1f}%/{:.1f}%)\n"
      "Dirs: {},{}  Use split: {}\n\n",
      best.fitness, best.weight_a, best.weight_b, best.weight_a / 100.0, best.weight_b / 100.0,
      best.dir0, best.dir1, true_false(best.use_split != 0));
  // The program is built again from the winning candidate by the function that scoring uses, so
  // the printed bytes are those that earned the fitness. total_in is set before the trace because
  // the listing shows it.
  StrategyProgram program;
  program.total_in = amount;
  build_split_program(program, best);
  strategy_print_trace(program);
  eprint("\nHex bytecode (for disasm/exec):\n  {}\n",
         hex_bytes(std::span(program.code.data(), program.len)));
  return {};
}

// ---- fuzz

uint32_t fuzz_compute_units(const FuzzCandidate& candidate) {
  // The subtraction cannot go below zero for a scored candidate, because scoring adds the bonus
  // whenever it sets `succeeded`. For example, 250,000 with success means 150,000 units.
  return candidate.succeeded != 0 ? candidate.fitness - kFuzzSuccessBonus : candidate.fitness;
}

// The code's number is the index into the table, so the table must keep the order of the error
// codes. A number beyond its end yields "unknown".
std::string_view fuzz_error_name(VmErrorCode code) {
  const auto index = static_cast<uint8_t>(code);
  return index < kFuzzErrorNames.size() ? kFuzzErrorNames[index] : std::string_view("unknown");
}

FuzzCandidate random_fuzz_candidate(uint64_t& rng) {
  FuzzCandidate c;
  // The low byte modulo 48 is 0..47, and adding 8 gives 8..55, which fits the 64-byte buffer.
  c.length = static_cast<uint8_t>(low_byte(xorshift_next(rng)) % 48 + 8);
  for (uint8_t i = 0; i < c.length; ++i) {
    // Each position uses two draws whichever way the choice falls. An odd first draw takes the low
    // byte of the second; an even one uses the second to pick an opcode.
    const uint64_t o = xorshift_next(rng);
    const uint64_t p = xorshift_next(rng);
    c.code[i] = low_bit(o) != 0 ? low_byte(p) : kAdversarialSeedOps[p % kAdversarialSeedOps.size()];
  }
  return c;
}

// Runs the candidate on a newly reset state and writes the score back. No clock is passed in, so
// scoring the same bytes again gives the same units, and a reported program can be replayed.
void evaluate_fuzz_candidate(FuzzCandidate& candidate) {
  const StrategyProgram program = fuzz_program(std::span(candidate.code.data(), candidate.length));
  VmState state;
  reset_synthetic_pool_state(state, kFuzzInput);
  const VmResult result = strategy_simulate(state, program);
  if (result.failed) {
    // A failed run has no success record, so the units are read from the state the run has worked
    // on.
    candidate.fitness = state.cu_total;
    candidate.succeeded = 0;
  } else {
    // The bonus becomes part of the stored fitness: a success at 1,200 units scores 101,200.
    // Reports have to go through fuzz_compute_units to take it off again.
    candidate.fitness = result.success.cu_total + kFuzzSuccessBonus;
    candidate.succeeded = 1;
  }
}

void fuzz_breed(std::span<FuzzCandidate, kFuzzPopulation> population, uint64_t& rng) {
  for (size_t i = kFuzzSurvivors; i < population.size(); ++i) {
    // The mask gives 0..15, the indices of the 16 survivors. It is not derived from
    // kFuzzSurvivors, so the two must change together.
    const FuzzCandidate& a = population[xorshift_next(rng) & 0x0F];
    const FuzzCandidate& b = population[xorshift_next(rng) & 0x0F];
    FuzzCandidate child = a;
    // Crossover takes the second half of the range that both parents cover. With lengths 10 and
    // 20, bytes 5 to 9 come from b and the others from a. Below three bytes there is no crossover.
    const uint8_t shorter = std::min(a.length, b.length);
    if (shorter >= 3) {
      std::copy(b.code.begin() + shorter / 2, b.code.begin() + shorter,
                child.code.begin() + shorter / 2);
    }
    child.length = std::max(a.length, b.length);
    for (uint8_t p = 0; p < child.length; ++p) {
      // Whether to mutate and the new value are separate draws. 52 of the 256 byte values are
      // multiples of 5, so about one position in five is replaced.
      if (low_byte(xorshift_next(rng)) % 5 == 0) child.code[p] = low_byte(xorshift_next(rng));
    }
    // Happens for about one child in ten. An odd draw shortens the child unless it is at 4
    // already. An even one appends a random byte, or shortens the child when it is full at 60, so
    // the index written is at most 59.
    if (low_byte(xorshift_next(rng)) % 10 == 0) {
      if (low_bit(xorshift_next(rng)) != 0) {
        if (child.length > kFuzzMinLength) --child.length;
      } else if (child.length < kFuzzMaxLength) {
        child.code[child.length++] = low_byte(xorshift_next(rng));
      } else {
        --child.length;
      }
    }
    // The stored child still carries the fitness and success flag of its first parent until it is
    // evaluated.
    population[i] = child;
  }
}

// Collects the rows in one string and writes it once. Names are padded to 18 characters, the
// length of the longest one, so the counts line up.
void print_fuzz_breakdown(std::span<const uint64_t, kVmErrorCodeCount> counts) {
  std::string text = "\n  Error breakdown:\n";
  for (uint8_t code = 0; code < kVmErrorCodeCount; ++code) {
    if (counts[code] == 0) continue;
    fmt::format_to(std::back_inserter(text), "    {:<18} {}\n",
                   fuzz_error_name(static_cast<VmErrorCode>(code)), counts[code]);
  }
  stderr_write(text);
}

// The percentage is units / 2000, as one percent of 200,000 is 2,000: 150,000 units print as
// 75.0%.
void print_worst_case_report(const FuzzCandidate& best) {
  const uint32_t units = fuzz_compute_units(best);
  eprint(
      "\n=== Worst-Case Strategy (max CU) ===\n"
      "  CU consumed: {}\n"
      "  Succeeded:   {}\n"
      "  Length:       {} bytes\n"
      "  Budget used:  {:.1f}% of 200K\n\n",
      units, true_false(best.succeeded != 0), best.length, units / 2000.0);
  const StrategyProgram program = fuzz_program(std::span(best.code.data(), best.length));
  strategy_print_trace(program);
  print_hex_label();
  eprint("{}\n", hex_bytes(std::span(best.code.data(), best.length)));
  // Using exactly the budget still counts as staying within it. The check uses the exact units, so
  // a total just above the limit warns although the percentage may round to 100.0.
  if (units <= kVmComputeBudget) {
    stderr_write("\nStrategy stays within 200K CU budget.\n");
  } else {
    stderr_write("\n⚠ WARNING: Strategy exceeds 200K CU budget!\n");
  }
}

CommandResult strategy_fuzz(const Context& ctx, Args words) {
  auto scanned = scan_options(words, 0, kFuzzOptions);
  if (!scanned) return fail(scanned.error());
  const uint64_t iters =
      scanned->number_as<uint64_t>(kItersOption.name).value_or(kFuzzDefaultIterations);
  // Without a usable seed the current time in milliseconds is taken. Both modes print enough to
  // repeat a case only when the seed is given or, for the random mode, copied from its header.
  const uint64_t seed =
      scanned->number_as<uint64_t>(kSeedOption.name).value_or(static_cast<uint64_t>(ctx.now_ms()));
  if (scanned->has(kAdversarialOption.name)) return run_adversarial_fuzz(iters, seed);
  return run_random_fuzz(ctx, iters, seed);
}

}  // namespace vmr
