// `evolve` and `fuzz` in process with the clock fixed (it seeds them), their breeding steps, and
// the fuzzers' report texts.
#include "trading/strategy/evolution.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "core/hex.hpp"
#include "support/handler_run.hpp"
#include "trading/strategy/disassembler.hpp"
#include "trading/strategy/xorshift.hpp"

namespace vmr {
namespace {

using testing::contains_text;
using testing::HandlerRun;
using testing::run_handler;

// Disassembles a program to text. A failure is recorded in the calling test, and whatever text was
// written is still returned.
std::string split_listing(const StrategyProgram& program) {
  std::string text;
  StringWriter out(text);
  EXPECT_TRUE(disassemble_strategy(program, out).has_value());
  return text;
}

TEST(StrategyEvolution, SplitProgramOfACandidate) {
  // `legs` is not named here and keeps its default of 2, which the split form needs. The different
  // directions show which leg each one ends up in.
  EvolveCandidate c{.weight_a = 3000, .weight_b = 7000, .dir0 = 1, .dir1 = 0, .use_split = 1};
  StrategyProgram split;
  build_split_program(split, c);
  const std::string text = split_listing(split);
  EXPECT_TRUE(contains_text(text, "  op 1: SPLIT")) << text;
  EXPECT_TRUE(contains_text(text, "3000")) << text;
  EXPECT_TRUE(contains_text(text, "7000")) << text;
  EXPECT_TRUE(contains_text(text,
                            "LEG\n  op 3: SWAP pool dir=1 slot=0\n  op 4: LEG\n"
                            "  op 5: SWAP pool dir=0 slot=3\n  op 6: MERGE\n"))
      << text;

  // The same candidate without the switch gives two swaps of four bytes: 01000100 is direction 1
  // at slot 0, and 01000003 is direction 0 at slot 3.
  c.use_split = 0;
  StrategyProgram swaps;
  build_split_program(swaps, c);
  EXPECT_EQ(hex_encode(std::span(swaps.code.data(), swaps.len)), "0100010001000003");

  // One leg: no split, however the switch stands.
  c.use_split = 1;
  c.legs = 1;
  StrategyProgram one;
  build_split_program(one, c);
  EXPECT_EQ(hex_encode(std::span(one.code.data(), one.len)), "01000100");
}

// A generator of state 0 yields 0: both parents are candidate 0, no gene is taken from the second,
// and every mutation fires with value 0.
TEST(StrategyEvolution, BreedingKeepsAQuarterAndMutates) {
  // The smallest and the largest population that the command allows, with 2 and 32 survivors.
  for (const size_t size : {size_t{8}, size_t{128}}) {
    SCOPED_TRACE(size);
    std::vector<EvolveCandidate> population(size);
    for (size_t i = 0; i < size; ++i) {
      // Fitness falls with the index, so the population is sorted as breeding expects, and the
      // weights tell the candidates apart.
      population[i] = {.fitness = static_cast<int64_t>(size - i),
                       .weight_a = static_cast<uint16_t>(1000 + i),
                       .weight_b = static_cast<uint16_t>(9000 - i),
                       .dir0 = 1,
                       .dir1 = 1,
                       .use_split = 1};
    }
    const std::vector<EvolveCandidate> before = population;
    uint64_t rng = 0;
    evolve_breed(population, rng);
    const size_t keep = size / 4;
    for (size_t i = 0; i < size; ++i) {
      SCOPED_TRACE(i);
      if (i < keep) {
        EXPECT_EQ(population[i], before[i]);
        continue;
      }
      // The expected child keeps the fitness and leg count of candidate 0. A draw of 0 makes the
      // weights 500/9500 and both directions 0, and the mutation flips the split switch from 1 to
      // 0.
      EvolveCandidate child = before[0];
      child.weight_a = 500;
      child.weight_b = 9500;
      child.dir0 = 0;
      child.dir1 = 0;
      child.use_split = 0;
      EXPECT_EQ(population[i], child);
    }
  }
}

// The parents are drawn among the survivors only, and every gene of a child is a parent's or a
// mutation's.
TEST(StrategyEvolution, ChildrenComeFromTheSurvivors) {
  // Twenty candidates leave five survivors, hence the 5 in the checks below.
  std::vector<EvolveCandidate> population(20);
  for (size_t i = 0; i < population.size(); ++i) {
    population[i] = {.weight_a = static_cast<uint16_t>(1000 + i),
                     .weight_b = static_cast<uint16_t>(9000 - i)};
  }
  uint64_t rng = 12345;
  // Nothing is scored or sorted between rounds, so the same five survivors are the parents each
  // time while the generator moves on through new draws.
  for (int round = 0; round < 50; ++round) {
    std::vector<EvolveCandidate> before = population;
    evolve_breed(population, rng);
    for (size_t i = 5; i < population.size(); ++i) {
      const EvolveCandidate& c = population[i];
      const bool parental = std::any_of(before.begin(), before.begin() + 5, [&](const auto& p) {
        return p.weight_a == c.weight_a && p.weight_b == c.weight_b;
      });
      // A pair mixed from two parents, such as 1001/9000, adds up to 10001 and matches neither
      // condition, so this also proves that the weights travel together.
      const bool mutated =
          c.weight_a >= 500 && c.weight_a <= 9500 && c.weight_a + c.weight_b == 10000;
      EXPECT_TRUE(parental || mutated) << c.weight_a << "/" << c.weight_b;
      EXPECT_LE(c.dir0, 1);
      EXPECT_LE(c.use_split, 1);
      EXPECT_EQ(c.legs, 2);
    }
  }
}

// With zero generations the run prints its settings and the start value of the best strategy, so
// the option handling can be checked without any search.
TEST(StrategyEvolve, PopulationBoundsAndNoGenerations) {
  const Context still = testing::with_still_time(testing::command_context(), 1'700'000'000'000);
  struct Case {
    std::vector<std::string> words;
    std::string head;
  };
  // The rows cover a population below the minimum, one above the maximum, and a word that is no
  // number and falls back to the default of 32.
  const Case cases[] = {
      {{"--gens", "0", "--pop", "3"}, "Strategy Evolution: 0 generations, pop=8\n"},
      {{"--gens", "0", "--pop", "500"}, "Strategy Evolution: 0 generations, pop=128\n"},
      {{"--gens", "0", "--pop", "x", "-a", "5"}, "Strategy Evolution: 0 generations, pop=32\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    const HandlerRun r = run_handler(strategy_evolve, c.words, still);
    ASSERT_TRUE(r.result.has_value()) << r.err;
    EXPECT_TRUE(r.err.starts_with(c.head)) << r.err;
    EXPECT_FALSE(contains_text(r.err, "Gen ")) << r.err;
    // The fitness is the lowest 64-bit value, since no candidate was scored to replace it.
    EXPECT_TRUE(contains_text(r.err,
                              "\n\n=== Best Strategy ===\nFitness: -9223372036854775808 lamports\n"
                              "Split: 5000/5000 (50.0%/50.0%)\nDirs: 0,1  Use split: false\n\n"
                              "Strategy: total_in="))
        << r.err;
    // The start value has directions 0 and 1 and no split, which gives a swap at slot 0 and
    // another at slot 3.
    EXPECT_TRUE(r.err.ends_with("\nHex bytecode (for disasm/exec):\n  0100000001000103\n"))
        << r.err;
  }
  const HandlerRun amount = run_handler(strategy_evolve, {"--gens", "0", "-a", "5"}, still);
  EXPECT_TRUE(contains_text(amount.err, "\nInput: 5 lamports\n\n")) << amount.err;
  EXPECT_TRUE(contains_text(amount.err, "Strategy: total_in=5 ")) << amount.err;
  // A negative amount does not parse as an unsigned number, so the default of 1000000000 applies.
  const HandlerRun defaults =
      run_handler(strategy_evolve, {"--gens", "0", "--amount", "-1"}, still);
  EXPECT_TRUE(contains_text(defaults.err, "\nInput: 1000000000 lamports\n\n")) << defaults.err;
}

// A strategy as evolve prints it.
struct PrintedBest {
  // Holds the printed fitness. The one inside `candidate` stays 0, because the parser fills in
  // only the genes.
  int64_t fitness = 0;
  EvolveCandidate candidate;
};

// Reads the closing report back into a candidate. If the text does not match, the test is marked
// as failed and defaults are returned, so the caller carries on without reading empty matches.
PrintedBest printed_best(const std::string& err) {
  static const std::regex kBest(
      "Fitness: (-?[0-9]+) lamports\nSplit: ([0-9]+)/([0-9]+) \\([0-9.]+%/[0-9.]+%\\)\n"
      "Dirs: ([01]),([01])  Use split: (true|false)\n");
  std::smatch m;
  PrintedBest out;
  if (!std::regex_search(err, m, kBest)) {
    ADD_FAILURE() << "no best strategy in: " << err;
    return out;
  }
  out.fitness = std::stoll(m[1]);
  // The report does not print the number of legs; the default of 2 matches the candidates of the
  // search.
  out.candidate = {.weight_a = static_cast<uint16_t>(std::stoi(m[2])),
                   .weight_b = static_cast<uint16_t>(std::stoi(m[3])),
                   .dir0 = static_cast<uint8_t>(std::stoi(m[4])),
                   .dir1 = static_cast<uint8_t>(std::stoi(m[5])),
                   .use_split = static_cast<uint8_t>(m[6] == "true")};
  return out;
}

TEST(StrategyEvolve, GenerationsReportAndTheBestIsWhatItScores) {
  const std::vector<std::string> words = {"--gens", "12", "--pop", "8", "--amount", "2000000000"};
  HandlerRun first;
  {
    // The clock seeds the search, so holding it still makes the second run print the same text as
    // the first.
    const Context still = testing::with_still_time(testing::command_context(), 1'700'000'000'123);
    first = run_handler(strategy_evolve, words, still);
    const HandlerRun again = run_handler(strategy_evolve, words, still);
    EXPECT_EQ(again.err, first.err);
  }
  ASSERT_TRUE(first.result.has_value()) << first.err;
  // The lookahead leaves the line's newline unread. The next match needs it as its own first
  // character, and the lines of generations 10 and 11 follow each other directly.
  static const std::regex kGen(
      "\nGen +([0-9]+): best=(-?[0-9]+) split=[0-9]+/[0-9]+ dirs=[01],[01] "
      "split=(true|false)(?=\n)");
  std::vector<int> gens;
  int64_t best_line = std::numeric_limits<int64_t>::min();
  for (auto it = std::sregex_iterator(first.err.begin(), first.err.end(), kGen);
       it != std::sregex_iterator(); ++it) {
    gens.push_back(std::stoi((*it)[1]));
    best_line = std::max<int64_t>(best_line, std::stoll((*it)[2]));
  }
  // Of twelve generations, 0 and 10 are multiples of ten and 11 is the last.
  EXPECT_EQ(gens, (std::vector<int>{0, 10, 11})) << first.err;
  EXPECT_TRUE(contains_text(first.err, "\nGen    0: best=")) << first.err;

  // The best ever is the best generation line, and its program scores what is printed.
  const PrintedBest best = printed_best(first.err);
  // Comparing with printed lines is enough although most generations print none: the top candidate
  // survives breeding and scores the same again, so the last line holds the highest value.
  EXPECT_EQ(best.fitness, best_line);
  // Scoring depends only on the genes and the amount, so the strategy read from the report must
  // reach the printed fitness again.
  EXPECT_EQ(evolve_fitness(best.candidate, 2'000'000'000), best.fitness);
  StrategyProgram program;
  program.total_in = 2'000'000'000;
  build_split_program(program, best.candidate);
  EXPECT_TRUE(
      first.err.ends_with("  " + hex_encode(std::span(program.code.data(), program.len)) + "\n"))
      << first.err;
}

// A generator at state 0 keeps yielding 0, so each program has length 0 % 48 + 1 = 1 and holds the
// byte 0, which fails as an invalid operation. The fixed clock shows no elapsed time; it counts as
// one millisecond, so 5 iterations print as 5000/s.
TEST(StrategyFuzz, SeedZeroRunsTheSingleByteZero) {
  const Context still = testing::with_still_time(testing::command_context(), 1'700'000'000'000);
  const HandlerRun r = run_handler(strategy_fuzz, {"--iters", "5", "--seed", "0"}, still);
  ASSERT_TRUE(r.result.has_value()) << r.err;
  EXPECT_EQ(r.err,
            "Strategy VM Fuzzer\n  Iterations: 5\n  Seed: 0\n\n"
            "\r  [5/5] 5000/s  ok=0 err=5 max_cu=0"
            "\n\n=== Fuzz Results ===\n"
            "  Total:    5 iterations in 0.0s (5000/s)\n"
            "  OK:       0 (0.0%)\n"
            "  Errors:   5\n"
            "  Max CU:   0\n"
            "  Max ops:  0\n"
            "  Crashes:  0 (all inputs handled cleanly)\n"
            "\n  Error breakdown:\n"
            "    invalid_op         5\n");

  // The seed "x" does not parse, so the clock's value appears. Zero iterations must print zero
  // rates and shares instead of dividing by zero.
  const HandlerRun none = run_handler(strategy_fuzz, {"--iters", "0", "--seed", "x"}, still);
  EXPECT_TRUE(contains_text(none.err, "  Seed: 1700000000000\n")) << none.err;
  EXPECT_TRUE(
      contains_text(none.err, "  Total:    0 iterations in 0.0s (0/s)\n  OK:       0 (0.0%)\n"))
      << none.err;
}

// A random run counts every outcome once, and repeats itself under one seed.
TEST(StrategyFuzz, RandomRunsAreCountedAndRepeatable) {
  const Context still = testing::with_still_time(testing::command_context(), 1'700'000'000'000);
  const std::vector<std::string> words = {"--iters", "300", "--seed", "99"};
  const HandlerRun r = run_handler(strategy_fuzz, words, still);
  EXPECT_EQ(run_handler(strategy_fuzz, words, still).err, r.err);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      r.err, m, std::regex("\n  OK:       ([0-9]+) \\(.*\\)\n  Errors:   ([0-9]+)\n")))
      << r.err;
  // Each iteration ends as either a success or an error, so the two totals must add up to the 300
  // requested.
  EXPECT_EQ(std::stoull(m[1]) + std::stoull(m[2]), 300u);
  uint64_t counted = 0;
  // Only breakdown rows start with four spaces and a lower-case name; the summary lines are
  // indented by two. The lookahead again leaves the newline for the next row.
  static const std::regex kRow("\n    ([a-z_]+) +([0-9]+)(?=\n)");
  for (auto it = std::sregex_iterator(r.err.begin(), r.err.end(), kRow);
       it != std::sregex_iterator(); ++it) {
    counted += std::stoull((*it)[2]);
  }
  // The rows add up to the error total only if each failure had a code inside the table.
  EXPECT_EQ(counted, std::stoull(m[2])) << r.err;
}

TEST(StrategyFuzz, BreakdownNamesEveryCode) {
  std::array<uint64_t, kVmErrorCodeCount> counts{};
  // A different count for each code ties every name to its position: a swapped pair in the name
  // table would change the text. Code 5 is set to zero to show that its row, "underflow", is left
  // out.
  for (size_t i = 0; i < counts.size(); ++i) counts[i] = i + 1;
  counts[5] = 0;
  // The capture has to exist before the call, as the function writes straight to stderr.
  testing::CapturedStderr err;
  print_fuzz_breakdown(counts);
  EXPECT_EQ(err.text,
            "\n  Error breakdown:\n"
            "    assert_gt          1\n"
            "    assert_lt          2\n"
            "    assert_nz          3\n"
            "    deadline           4\n"
            "    math_overflow      5\n"
            "    zero_swap          7\n"
            "    no_pool            8\n"
            "    pool_paused        9\n"
            "    invalid_op         10\n"
            "    bc_overrun         11\n"
            "    split_overflow     12\n"
            "    split_underflow    13\n"
            "    split_nested       14\n"
            "    split_pct          15\n"
            "    split_zero         16\n"
            "    split_legs         17\n"
            "    flash_inactive     18\n"
            "    flash_repay        19\n"
            "    infinite_loop      20\n"
            "    cu_budget_exceeded 21\n"
            "    dlmm_stale         22\n"
            "    slippage           23\n");
}

// Checks the length limits where they matter most: the candidates alternate between the shortest
// and the longest length, so breeding tries both to shrink at 4 and to grow at 60.
TEST(StrategyFuzz, AdversarialChildrenStayWithinTheirLengths) {
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::array<FuzzCandidate, kFuzzPopulation> population{};
    for (size_t i = 0; i < population.size(); ++i) {
      population[i].length = i % 2 == 0 ? kFuzzMinLength : kFuzzMaxLength;
      population[i].code.fill(static_cast<uint8_t>(i));
    }
    // The multiplier is odd, so a seed from 1 to 40 cannot give 0, a state from which the
    // generator would yield only zeros.
    uint64_t rng = seed * 0x9E3779B97F4A7C15ull;
    for (int generation = 0; generation < 30; ++generation) {
      const auto survivors = std::vector(population.begin(), population.begin() + kFuzzSurvivors);
      fuzz_breed(population, rng);
      // Compares whole candidates, so a changed byte, length or score in one of the 16 survivors
      // would show.
      EXPECT_TRUE(std::equal(survivors.begin(), survivors.end(), population.begin()));
      for (const FuzzCandidate& c : population) {
        ASSERT_GE(c.length, kFuzzMinLength);
        ASSERT_LE(c.length, kFuzzMaxLength);
      }
    }
  }
  // Samples the random candidates against the ends of their length range, 55 being 47 + 8.
  uint64_t rng = 5;
  for (int i = 0; i < 200; ++i) {
    const FuzzCandidate c = random_fuzz_candidate(rng);
    ASSERT_GE(c.length, 8);
    ASSERT_LE(c.length, 55);
  }
}

TEST(StrategyFuzz, WorstCaseReport) {
  // The fitness includes the success bonus: 250,000 - 100,000 leaves 150,000 units, which is 75.0%
  // of 200,000.
  FuzzCandidate best{.fitness = 250'000, .code = {}, .length = 2, .succeeded = 1};
  best.code[0] = best.code[1] = 0x07;
  {
    // The inner scope ends this capture before the next one starts, so the two reports stay apart.
    testing::CapturedStderr err;
    print_worst_case_report(best);
    EXPECT_TRUE(
        err.text.starts_with("\n=== Worst-Case Strategy (max CU) ===\n"
                             "  CU consumed: 150000\n"
                             "  Succeeded:   true\n"
                             "  Length:       2 bytes\n"
                             "  Budget used:  75.0% of 200K\n\n"
                             "Strategy: total_in=1000000000 min_out=0 n_ops=0 mode=quote\n"
                             "  op 1: NOP\n  op 2: NOP\n"))
        << err.text;
    EXPECT_TRUE(err.text.ends_with("\nHex: 0707\n\nStrategy stays within 200K CU budget.\n"))
        << err.text;
  }
  // A failed candidate has no bonus to take off, so all 200,001 units count. The share is
  // 100.0005% and prints as 100.0%, yet the report must warn.
  best = {.fitness = 200'001, .code = {}, .length = 0, .succeeded = 0};
  testing::CapturedStderr err;
  print_worst_case_report(best);
  EXPECT_TRUE(contains_text(err.text,
                            "  CU consumed: 200001\n  Succeeded:   false\n"
                            "  Length:       0 bytes\n  Budget used:  100.0% of 200K\n"))
      << err.text;
  EXPECT_TRUE(err.text.ends_with("\nHex: \n\n⚠ WARNING: Strategy exceeds 200K CU budget!\n"))
      << err.text;
}

TEST(StrategyFuzz, Adversarial) {
  const Context still = testing::with_still_time(testing::command_context(), 1'700'000'000'000);
  // Without generations the report describes an empty candidate, and neither the zero length nor
  // the zero units may upset it.
  const HandlerRun none = run_handler(strategy_fuzz, {"--adversarial", "--iters", "0"}, still);
  ASSERT_TRUE(none.result.has_value()) << none.err;
  EXPECT_TRUE(none.err.starts_with(
      "Adversarial CU Fuzzer (GA)\n  Generations: 0\n"
      "  Objective: maximize CU usage (find worst-case compute paths)\n"
      "\n=== Worst-Case Strategy (max CU) ===\n  CU consumed: 0\n  Succeeded:   false\n"
      "  Length:       0 bytes\n  Budget used:  0.0% of 200K\n"))
      << none.err;

  // Three generations print lines for 0, a multiple of the reporting interval, and for 2, the last
  // one, but not for 1.
  const std::vector<std::string> words = {"--adversarial", "--iters", "3", "--seed", "7"};
  const HandlerRun r = run_handler(strategy_fuzz, words, still);
  EXPECT_EQ(run_handler(strategy_fuzz, words, still).err, r.err);
  EXPECT_TRUE(contains_text(r.err, "\n  Gen     0: max_cu=")) << r.err;
  EXPECT_TRUE(contains_text(r.err, "\n  Gen     2: max_cu=")) << r.err;
  EXPECT_FALSE(contains_text(r.err, "\n  Gen     1:")) << r.err;
  // The program reported consumes what the report says.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m, std::regex("  CU consumed: ([0-9]+)\n")));
  const uint64_t units = std::stoull(m[1]);
  // The group may be empty, so that a report on a program without code would still match and fail
  // at the later checks.
  ASSERT_TRUE(std::regex_search(r.err, m, std::regex("\nHex: ([0-9a-f]*)\n")));
  const std::string hex = m[1];
  FuzzCandidate replay;
  // Two digits make one byte. A bred program has at most 60 bytes, so the length fits the field
  // and the buffer.
  replay.length = static_cast<uint8_t>(hex.size() / 2);
  ASSERT_TRUE(hex_decode_exact(hex, std::span(replay.code.data(), replay.length)));
  // The replay starts from the same reset state as the search did, so the printed bytes alone must
  // reproduce the printed units.
  evaluate_fuzz_candidate(replay);
  EXPECT_EQ(fuzz_compute_units(replay), units);
  // Equality alone would also hold for an empty program at zero units, so this makes sure that the
  // search found something.
  EXPECT_GT(units, 0u);
}

}  // namespace
}  // namespace vmr
