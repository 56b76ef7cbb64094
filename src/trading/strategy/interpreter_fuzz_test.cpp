// Whatever the bytes, a run ends in a result or in a VmError of a known code, and reads nothing
// at or past len: every one-byte program, every instruction cut after each operand byte and a
// seeded stream of random programs, each run twice with different bytes after its end (and,
// under AddressSanitizer, with those bytes poisoned).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <set>
#include <span>
#include <vector>

#include "core/hex.hpp"
#include "trading/strategy/interpreter.hpp"
#include "trading/strategy/interpreter_test_support.hpp"
#include "trading/strategy/opcodes.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace vmr {
namespace {

using testing::kU64Max;
using testing::place_pool;

// Pools where the strategy commands put them (slots 0, 3, 6, 9, 12 and 15), a DLMM reading,
// an external quote, a clock and a slot height, so that random programs reach the main paths.
void fill_state(VmState& state, uint64_t acc) {
  vm_reset_state(state, acc);
  place_pool(state, 0, {.r0 = 1000000000000, .r1 = 1000000000000, .lp = 2000000000000});
  place_pool(state, 3, {.r0 = 2000000000, .r1 = 1000000000, .lp = 3000000000, .amp = 1});
  place_pool(state, 6,
             {.r0 = 5,
              .r1 = kU64Max,
              .lp = 1,
              .amp = 0,
              .high = 2000000,
              .low = 1000000,
              .fee_bps = 10000,
              .admin_pct = 100});
  place_pool(state, 9, {.r0 = 1000000, .r1 = 3000000, .paused = 1});
  place_pool(state, 12, {.r0 = 0, .r1 = 0});
  place_pool(state, 15, {.r0 = kU64Max, .r1 = kU64Max, .lp = kU64Max, .amp = kU64Max});
  state.dlmm[0] = {.value = -7, .second = 5, .stale = 1, .present = 1};
  state.dlmm[4] = {.value = 8388608, .second = 100, .present = 1};
  state.ext_quote = 777;
  state.ext_quote2 = 888;
  state.clock = 1700000000;
  state.slot_height = 250000000;
}

// Runs `bytes` twice, with 0x00 and then 0xff after them; both runs must agree. Under
// AddressSanitizer the bytes after them are poisoned during the run.
VmResult run_guarded(std::span<const uint8_t> bytes, uint64_t acc) {
  VmResult results[2];
  VmState states[2];
  const uint8_t fillers[2] = {0x00, 0xFF};
  for (int i = 0; i < 2; ++i) {
    StrategyProgram program;
    program.code.fill(fillers[i]);
    std::copy(bytes.begin(), bytes.end(), program.code.begin());
    program.len = bytes.size();
    fill_state(states[i], acc);
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(program.code.data() + bytes.size(),
                              program.code.size() - bytes.size());
#endif
    results[i] = run_strategy_vm(states[i], program);
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(program.code.data(), program.code.size());
#endif
  }
  EXPECT_EQ(results[0], results[1]);
  EXPECT_TRUE(states[0] == states[1]);
  const VmResult& r = results[0];
  if (r.failed) {
    EXPECT_LT(static_cast<uint8_t>(r.error.code), kVmErrorCodeCount);
  } else {
    EXPECT_LE(r.success.cu_total, kVmComputeBudget);
  }
  return r;
}

TEST(StrategyVmFuzz, EveryOneByteProgram) {
  for (unsigned b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const uint8_t byte = static_cast<uint8_t>(b);
    for (uint64_t acc : {uint64_t{0}, uint64_t{1000000000}, kU64Max}) {
      run_guarded(std::span(&byte, 1), acc);
    }
  }
}

// Whole instructions with operands that reach their main paths.
std::vector<std::vector<uint8_t>> whole_instructions() {
  std::vector<std::vector<uint8_t>> out = {
      {0x01, 0, 0, 0},
      {0x01, 1, 0, 1, 3},
      {0x01, 2, 0, 3},
      {0x01, 3, 1, 0, 1, 0, 0, 0},
      {0x01, 9, 1, 3},
      {0x02, 2, 0x88, 0x13, 0x88, 0x13},
      {0x02, 3, 0xD0, 0x07, 0xB8, 0x0B, 0x88, 0x13},
      {0x02, 4, 0xC4, 0x09, 0xC4, 0x09, 0xC4, 0x09, 0xC4, 0x09},
  };
  for (unsigned op = 0; op < 256; ++op) {
    const OpcodeInfo& info = kOpcodeTable[op];
    if (!info.is_opcode || info.length <= 1) continue;
    std::vector<uint8_t> ix(info.length, 0);
    ix[0] = static_cast<uint8_t>(op);
    out.push_back(ix);
  }
  return out;
}

TEST(StrategyVmFuzz, EveryInstructionCutAfterEachOperandByte) {
  for (const std::vector<uint8_t>& ix : whole_instructions()) {
    SCOPED_TRACE(hex_encode(ix));
    for (size_t cut = 1; cut < ix.size(); ++cut) {
      const VmResult r = run_guarded(std::span(ix).first(cut), 1000);
      EXPECT_TRUE(r.failed);
      EXPECT_EQ(r.error.code, VmErrorCode::bytecode_overrun) << "cut at " << cut;
      EXPECT_EQ(r.error.op_number, 1u);
      EXPECT_EQ(r.error.opcode, ix[0]);
    }
    run_guarded(ix, 1000);
  }
}

// Programs of random bytes, and programs assembled from opcodes with operands drawn from values
// that matter (registers around 8, slots with and without pools, targets around len).
class ProgramSource {
 public:
  explicit ProgramSource(uint64_t seed) : rng_(seed) {}

  std::vector<uint8_t> next() {
    const size_t len = pick(1, 256);
    std::vector<uint8_t> code;
    if (pick(0, 3) == 0) {
      while (code.size() < len) code.push_back(static_cast<uint8_t>(rng_()));
      return code;
    }
    while (code.size() < len) append_instruction(code, len);
    code.resize(len);  // the last instruction may be cut
    return code;
  }

  uint64_t amount() {
    static constexpr uint64_t kAmounts[] = {0, 1, 1000, 1000000000, 1ull << 63, kU64Max};
    return kAmounts[pick(0, std::size(kAmounts) - 1)];
  }

 private:
  size_t pick(size_t lo, size_t hi) { return lo + rng_() % (hi - lo + 1); }

  uint8_t operand_byte(size_t len) {
    switch (pick(0, 5)) {
      case 0:
        return static_cast<uint8_t>(pick(0, 9));  // registers and kinds, some invalid
      case 1: {
        static constexpr uint8_t kSlots[] = {0, 1, 3, 6, 9, 12, 15, 16, 255};
        return kSlots[pick(0, std::size(kSlots) - 1)];
      }
      case 2:
        return static_cast<uint8_t>(pick(0, len + 2));  // near the code's end
      default:
        return static_cast<uint8_t>(rng_());
    }
  }

  void append_value(std::vector<uint8_t>& code, size_t bytes) {
    static constexpr uint64_t kValues[] = {0,          1,      5000, 10000, 1000000, 1000000000000,
                                           1ull << 63, kU64Max};
    const uint64_t v = pick(0, 2) == 0 ? rng_() : kValues[pick(0, std::size(kValues) - 1)];
    for (size_t i = 0; i < bytes; ++i) code.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }

  void append_instruction(std::vector<uint8_t>& code, size_t len) {
    uint8_t op;
    do {
      op = static_cast<uint8_t>(rng_());
    } while (!kOpcodeTable[op].is_opcode && pick(0, 255) != 0);
    code.push_back(op);
    if (op == kOpSplit) {
      const size_t legs = pick(0, 5);
      code.push_back(static_cast<uint8_t>(legs));
      // Mostly percentages that sum to 10,000, some that do not.
      size_t left = pick(0, 3) == 0 ? pick(0, 20000) : 10000;
      for (size_t i = 0; i < legs; ++i) {
        const size_t pct = i + 1 == legs ? left : pick(0, left);
        left -= pct;
        code.push_back(static_cast<uint8_t>(pct));
        code.push_back(static_cast<uint8_t>(pct >> 8));
      }
      return;
    }
    if (op == kOpSwap) {
      const uint8_t kind = static_cast<uint8_t>(pick(0, 4));
      code.push_back(kind);
      const size_t more = kind == 1 ? 3 : kind == 3 ? 6 : 2;
      for (size_t i = 0; i < more; ++i) code.push_back(operand_byte(len));
      return;
    }
    const size_t operands = kOpcodeTable[op].length - 1u;
    if (operands >= 8) {
      append_value(code, 8);
      for (size_t i = 8; i < operands; ++i) code.push_back(operand_byte(len));
    } else {
      for (size_t i = 0; i < operands; ++i) code.push_back(operand_byte(len));
    }
  }

  std::mt19937_64 rng_;
};

TEST(StrategyVmFuzz, SeededRandomPrograms) {
  ProgramSource source(0x5EED5EEDu);
  std::set<VmErrorCode> codes;
  size_t successes = 0;
  for (int i = 0; i < 40000; ++i) {
    const std::vector<uint8_t> code = source.next();
    SCOPED_TRACE(hex_encode(code));
    const VmResult r = run_guarded(code, source.amount());
    if (r.failed) {
      codes.insert(r.error.code);
    } else {
      ++successes;
    }
    if (::testing::Test::HasFailure()) break;
  }
  // The stream is varied enough to end in many ways.
  EXPECT_GT(successes, 100u);
  EXPECT_GE(codes.size(), 18u);
}

}  // namespace
}  // namespace vmr
