// Two searches that drive the interpreter with generated programs, nothing sent on chain.
// `evolve` is a genetic search over two-pool split strategies (two split weights, two swap
// directions, a split on/off switch) against a fixed pair of synthetic pools that hold a price
// difference. `fuzz` runs random byte strings through the interpreter and counts how they fail,
// or with `--adversarial` breeds programs that consume the most compute units. Both draw from the
// xorshift generator, seeded from the clock (or `--seed`), so a seed repeats a run exactly.
// Candidates and programs are fixed-size values: a generation allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/command.hpp"
#include "trading/strategy/interpreter.hpp"
#include "trading/strategy/program.hpp"

namespace vmr {

// ---- evolve

struct EvolveCandidate {
  int64_t fitness = 0;    // output less the input; a failed run counts as output 0
  uint16_t weight_a = 0;  // basis points of the first leg
  uint16_t weight_b = 0;
  uint8_t dir0 = 0;
  uint8_t dir1 = 0;
  uint8_t legs = 2;
  uint8_t use_split = 0;  // 0 or 1
  bool operator==(const EvolveCandidate&) const = default;
};

inline constexpr uint32_t kEvolveDefaultGenerations = 100;
inline constexpr uint32_t kEvolveDefaultPopulation = 32;
inline constexpr uint32_t kEvolveMinPopulation = 8;
inline constexpr uint32_t kEvolveMaxPopulation = 128;

// With use_split and more than one leg: SPLIT over the two weights, a leg swapping in direction
// dir0 at slot 0, a leg swapping in dir1 at slot 3, MERGE. Otherwise one swap per leg i, in
// direction dir i at slot 3i.
void build_split_program(StrategyProgram& program, const EvolveCandidate& candidate);

// Resets `state` for `amount` with the evolution pools: pool A (1T against 1.02T) in slots 0, 6, 9
// and 12, pool B (0.98T against 1T) in slot 3.
void reset_evolution_state(VmState& state, uint64_t amount);

// A candidate drawn from `rng`: weights 1000 + a and 9000 - a (a below 8001), random directions
// and switch, fitness 0.
EvolveCandidate random_evolve_candidate(uint64_t& rng);

// The candidate's fitness: its program run for `amount` on the evolution pools.
int64_t evolve_fitness(const EvolveCandidate& candidate, uint64_t amount);

// Breeds a population sorted best first: its first size / 4 candidates stay, every later one is
// replaced by a child of two of them, crossed over and mutated.
void evolve_breed(std::span<EvolveCandidate> population, uint64_t& rng);

// ---- fuzz

inline constexpr size_t kFuzzCodeCapacity = 64;
inline constexpr size_t kFuzzPopulation = 64;
inline constexpr size_t kFuzzSurvivors = 16;
inline constexpr uint8_t kFuzzMinLength = 4;
inline constexpr uint8_t kFuzzMaxLength = 60;
inline constexpr uint64_t kFuzzDefaultIterations = 10'000;
// Added to the compute units of a program that succeeded, so that it ranks above every failure.
inline constexpr uint32_t kFuzzSuccessBonus = 100'000;

struct FuzzCandidate {
  uint32_t fitness = 0;
  std::array<uint8_t, kFuzzCodeCapacity> code{};
  uint8_t length = 0;
  uint8_t succeeded = 0;
  bool operator==(const FuzzCandidate&) const = default;
};

// The compute units a candidate consumed: its fitness less the success bonus.
uint32_t fuzz_compute_units(const FuzzCandidate& candidate);

// The names of the fuzz breakdown, one per interpreter error code.
std::string_view fuzz_error_name(VmErrorCode code);

// A candidate of 8..55 bytes, each a random byte or one of the eight seed opcodes.
FuzzCandidate random_fuzz_candidate(uint64_t& rng);

// Evaluates the candidate's program on the synthetic pool state: fitness and succeeded.
void evaluate_fuzz_candidate(FuzzCandidate& candidate);

// Breeds a population sorted best first: the first kFuzzSurvivors stay, every later one becomes
// a child of two of them with crossover, point mutations and at most one length change. A child
// never grows past kFuzzMaxLength and never shrinks below kFuzzMinLength.
void fuzz_breed(std::span<FuzzCandidate, kFuzzPopulation> population, uint64_t& rng);

// The error breakdown of the random fuzzer: a line per code with a count.
void print_fuzz_breakdown(std::span<const uint64_t, kVmErrorCodeCount> counts);

// The closing report of the adversarial fuzzer for its best candidate.
void print_worst_case_report(const FuzzCandidate& best);

// The words after `evolve` and after `fuzz`.
CommandResult strategy_evolve(const Context& ctx, Args words);
CommandResult strategy_fuzz(const Context& ctx, Args words);

}  // namespace vmr
