// Fixtures of the interpreter tests: pools placed in slots as the strategy commands place them
// (vaults at the two following account positions), programs written as hexadecimal, and readable
// failure output for results.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "core/hex.hpp"
#include "trading/strategy/interpreter.hpp"
#include "trading/strategy/program.hpp"

namespace vmr {

inline void PrintTo(const VmResult& r, std::ostream* os) {
  if (r.failed) {
    const VmError& e = r.error;
    *os << "failed{acc=" << e.acc << " expected=" << e.expected << " op=" << +e.op_number
        << " opcode=0x" << std::hex << +e.opcode << std::dec
        << " code=" << +static_cast<int>(e.code) << "}";
    return;
  }
  const VmSuccess& s = r.success;
  *os << "ok{output=" << s.output << " output2=" << s.output2 << " regs=[";
  for (uint64_t v : s.regs) *os << v << ' ';
  *os << "] admin=" << s.admin_fees << " lp=" << s.lp_fees << " cu=" << s.cu_total
      << " ops=" << +s.ops_executed << " partial=" << +s.partial << "}";
}

namespace testing {

inline constexpr uint64_t kU64Max = UINT64_MAX;

struct PoolFixture {
  uint64_t r0 = 0;
  uint64_t r1 = 0;
  uint64_t lp = 0;
  uint64_t amp = 100;
  uint64_t high = 0;
  uint64_t low = 0;
  uint16_t fee_bps = 30;
  uint8_t admin_pct = 50;
  uint8_t paused = 0;
};

struct PoolAt {
  uint8_t slot;
  PoolFixture pool;
};

// Pool slot s with its vaults at positions s + 1 and s + 2 (none past 15).
inline void place_pool(VmState& state, uint8_t slot, const PoolFixture& p) {
  VmPoolSlot& v = state.pools[slot];
  v = {p.r0,
       p.r1,
       p.lp,
       p.amp,
       p.high,
       p.low,
       p.fee_bps,
       p.admin_pct,
       static_cast<uint8_t>(slot + 1),
       static_cast<uint8_t>(slot + 2),
       p.paused,
       1};
  vm_sync_vault_balances(state, slot);
}

// Code bytes from hexadecimal digits; blanks between them are ignored.
inline StrategyProgram program_from_hex(std::string_view hex, uint64_t total_in = 0) {
  std::string digits(hex);
  std::erase(digits, ' ');
  StrategyProgram program;
  program.total_in = total_in;
  const auto bytes = hex_decode(digits);
  EXPECT_TRUE(bytes.has_value()) << hex;
  if (!bytes || bytes->size() > program.code.size()) return program;
  std::copy(bytes->begin(), bytes->end(), program.code.begin());
  program.len = bytes->size();
  return program;
}

inline VmResult ok(const VmSuccess& success) {
  VmResult r;
  r.success = success;
  return r;
}

inline VmResult failed(const VmError& error) {
  VmResult r;
  r.failed = true;
  r.error = error;
  return r;
}

}  // namespace testing
}  // namespace vmr
