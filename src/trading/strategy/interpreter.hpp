// The local interpreter of strategy programs: runs a program over an in-memory model of up to
// sixteen pools and token accounts and predicts what the on-chain execution produces (output,
// second output, registers, fees, compute units, and whether every instruction was modelled).
// Deterministic, allocation-free and side-effect free apart from the state it is handed, so
// route searches and sweeps run it thousands of times, each run on a state reset from a zeroed
// template. A run is bounded by 1,000 instructions and 200,000 compute units.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "trading/strategy/program.hpp"

namespace vmr {

inline constexpr size_t kVmRegisterCount = 8;
inline constexpr size_t kVmSlotCount = 16;
inline constexpr size_t kVmTraceCapacity = 48;
inline constexpr size_t kVmReturnStackDepth = 4;
inline constexpr size_t kSplitLegsMax = 4;
inline constexpr uint32_t kVmInstructionLimit = 1000;
inline constexpr uint32_t kVmComputeBudget = 200000;

using VmRegisters = std::array<uint64_t, kVmRegisterCount>;

enum class VmErrorCode : uint8_t {
  assert_gt_failed = 0,
  assert_lt_failed = 1,
  assert_nz_failed = 2,
  deadline_exceeded = 3,
  math_overflow = 4,
  underflow = 5,
  zero_swap_output = 6,
  no_pool_at_slot = 7,
  pool_paused = 8,
  invalid_opcode = 9,
  bytecode_overrun = 10,
  split_overflow = 11,
  split_underflow = 12,
  split_nested = 13,
  split_pct_sum = 14,
  split_zero_pct = 15,
  split_bad_legs = 16,
  flash_not_active = 17,
  flash_repay_insufficient = 18,
  infinite_loop = 19,
  cu_budget_exceeded = 20,
  dlmm_stale = 21,
  slippage = 22,
};
inline constexpr uint8_t kVmErrorCodeCount = 23;

// One pool as the interpreter models it.
struct VmPoolSlot {
  uint64_t reserve0 = 0;
  uint64_t reserve1 = 0;
  uint64_t lp_supply = 0;
  uint64_t amp = 0;
  uint64_t high = 0;  // 24-hour high price scaled by 1,000,000; 0 = unknown
  uint64_t low = 0;   // 24-hour low price, same scale; 0 = unknown
  uint16_t fee_bps = 0;
  uint8_t admin_pct = 0;  // admin share of the fee in percent
  uint8_t vault_a = 0;    // account positions mirroring reserve0 / reserve1; 16 and above: none
  uint8_t vault_b = 0;
  uint8_t paused = 0;  // bit 0
  uint8_t present = 0;
  bool operator==(const VmPoolSlot&) const = default;
};

// A DLMM pair's reading.
struct DlmmSlot {
  int64_t value = 0;  // the active bin id
  uint64_t second = 0;
  uint8_t stale = 0;  // bit 0
  uint8_t present = 0;
  bool operator==(const DlmmSlot&) const = default;
};

// An open SPLIT.
struct SplitFrame {
  uint64_t total = 0;
  std::array<uint64_t, kSplitLegsMax> outputs{};
  std::array<uint64_t, kSplitLegsMax> outputs2{};
  std::array<uint64_t, kSplitLegsMax> amounts{};
  std::array<uint16_t, kSplitLegsMax> pcts{};
  uint8_t legs = 0;     // 2..4
  uint8_t current = 0;  // legs started so far
  bool operator==(const SplitFrame&) const = default;
};

struct TraceEntry {
  uint64_t acc = 0;
  uint64_t acc2 = 0;
  VmRegisters regs{};
  uint8_t op_number = 0;
  uint8_t opcode = 0;
  uint8_t split_depth = 0;
  bool operator==(const TraceEntry&) const = default;
};

// Everything a run reads and writes. Before a run the caller resets it (vm_reset_state), fills
// the pool and DLMM slots, sets clock and slot height where known and chooses trace_enabled.
struct VmState {
  uint64_t flash_fee = 0;  // owed on the open flash loan
  std::array<DlmmSlot, kVmSlotCount> dlmm{};
  VmRegisters regs{};
  std::array<SplitFrame, 1> splits{};  // at most one split is ever open
  std::array<TraceEntry, kVmTraceCapacity> trace{};
  std::array<VmPoolSlot, kVmSlotCount> pools{};
  std::array<uint64_t, kVmSlotCount> balances{};  // token balance by account position
  int64_t clock = 0;                              // Unix seconds
  uint64_t slot_height = 0;
  uint64_t admin_fees = 0;
  uint64_t lp_fees = 0;
  uint64_t flash_amount = 0;
  uint64_t acc2 = 0;
  uint64_t acc = 0;
  uint64_t ext_quote2 = 0;
  std::array<uint64_t, kVmReturnStackDepth> return_stack{};
  uint64_t ext_quote = 0;  // 0 = none
  uint32_t cu_total = 0;
  uint8_t return_depth = 0;
  uint8_t partial = 0;  // 1 once an instruction was stepped over without being modelled
  uint8_t ops_executed = 0;
  uint8_t flash_active = 0;
  uint8_t split_depth = 0;
  uint8_t trace_count = 0;
  uint8_t trace_enabled = 0;
  bool operator==(const VmState&) const = default;
};

struct VmSuccess {
  uint64_t output = 0;
  uint64_t output2 = 0;
  VmRegisters regs{};
  uint64_t admin_fees = 0;
  uint64_t lp_fees = 0;
  uint32_t cu_total = 0;
  uint8_t ops_executed = 0;
  uint8_t partial = 0;
  bool operator==(const VmSuccess&) const = default;
};

struct VmError {
  uint64_t acc = 0;       // the accumulator at the failure
  uint64_t expected = 0;  // what the failing check wanted
  uint8_t op_number = 0;  // 1-based count of the failing instruction, low 8 bits
  uint8_t opcode = 0;
  VmErrorCode code = VmErrorCode::assert_gt_failed;
  bool operator==(const VmError&) const = default;
};

// By `failed`, either `success` or `error` holds the outcome; the other part stays zero.
struct VmResult {
  bool failed = false;
  VmSuccess success{};
  VmError error{};
  bool operator==(const VmResult&) const = default;
};

// The zeroed state every reset copies.
inline constexpr VmState kZeroVmState{};

// Copies the zeroed template over the state and puts `total_in` in the accumulator.
void vm_reset_state(VmState& state, uint64_t total_in);

// Runs the program's code bytes 0..len-1 over the state (a len above 256 counts as 256). Nothing
// is printed; a failure is the returned VmError, and the state keeps every change made up to it.
// An instruction whose operands do not all lie before len fails with bytecode_overrun before it
// does anything else (only SPLIT first refuses to nest).
VmResult run_strategy_vm(VmState& state, const StrategyProgram& program);

// run_strategy_vm with the trace switched off.
VmResult strategy_simulate(VmState& state, const StrategyProgram& program);

// LP tokens minted for adding add0 / add1 to a pool, from the growth of its StableSwap invariant.
uint64_t compute_stableswap_lp_mint(uint64_t reserve0, uint64_t reserve1, uint64_t add0,
                                    uint64_t add1, uint64_t lp_supply, uint64_t amp);

// Mirrors pool slot `slot`'s reserves into the balances of its vault positions below 16.
void vm_sync_vault_balances(VmState& state, uint8_t slot);

}  // namespace vmr
