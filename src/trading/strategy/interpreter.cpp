#include "trading/strategy/interpreter.hpp"

#include <algorithm>
#include <limits>
#include <span>

#include "core/little_endian.hpp"
#include "core/saturating.hpp"
#include "core/stableswap.hpp"
#include "trading/strategy/opcodes.hpp"

namespace vmr {
namespace {

constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();
constexpr uint64_t kBpsDenominator = 10000;
constexpr uint64_t kPriceScale = 1000000;

// The flash-loan fee terms, and the quotes that stand in when no reading is known.
constexpr uint64_t kFlashFeeBaseBps = 9;
constexpr uint64_t kFlashFeeVolatileBps = 10;
constexpr uint64_t kFlashFeeMaxBps = 100;
constexpr uint64_t kFlashVolatileRangePct = 106;
constexpr uint64_t kDefaultDlmmQuote = 8388608;
constexpr uint64_t kDefaultDlmmQuote2 = 100000000000;
constexpr uint64_t kDefaultExtQuote = 1000000000;

// a x b / d, exact through a 128-bit product. A product that fits in 64 bits, the usual case,
// is divided in 64 bits: a 128-bit division is a library call and would dominate a swap.
u128 mul_div(uint64_t a, uint64_t b, uint64_t d) {
  uint64_t product;
  if (!__builtin_mul_overflow(a, b, &product)) return product / d;
  return static_cast<u128>(a) * b / d;
}

// min(a x b / D, 2^64 - 1) for a constant D. Returning 64 bits keeps the compiler from merging
// both paths into one 128-bit division, so the usual one is a multiplication.
template <uint64_t D>
uint64_t mul_div_capped(uint64_t a, uint64_t b) {
  uint64_t product;
  if (!__builtin_mul_overflow(a, b, &product)) [[likely]] {
    return product / D;
  }
  return clamp_to_u64(static_cast<u128>(a) * b / D);
}

// An instruction's outcome: no fault, or the error code and the value the check wanted.
struct Fault {
  bool failed = false;
  VmErrorCode code = VmErrorCode::assert_gt_failed;
  uint64_t expected = 0;
};
constexpr Fault kOk{};
constexpr Fault fault(VmErrorCode code, uint64_t expected) { return {true, code, expected}; }
constexpr Fault kOverrun = fault(VmErrorCode::bytecode_overrun, 0);
constexpr Fault bad_register(uint8_t reg) { return fault(VmErrorCode::invalid_opcode, reg); }

// One run over a state. Operands are read only after the instruction's length has been checked
// against len, through a reader that holds the bytes before len alone.
class Machine {
 public:
  Machine(VmState& state, const StrategyProgram& program)
      : s_(state),
        len_(std::min<uint64_t>(program.len, kStrategyCodeCapacity)),
        code_(std::span<const uint8_t>(program.code.data(), len_)) {}

  VmResult run();

 private:
  Fault execute(uint8_t op, uint64_t at);
  Fault swap();
  Fault split();
  Fault leg();
  Fault merge();
  Fault adapt_split(uint8_t slot_a, uint8_t slot_b);
  Fault flash_borrow(uint8_t slot, uint8_t dir);
  Fault add_liquidity(uint8_t slot, bool one_side, uint8_t side);
  Fault remove_liquidity(uint8_t slot);
  Fault price_guard(uint8_t slot, uint16_t threshold);
  Fault call(uint16_t target);
  Fault ret();
  Fault jump(uint16_t target);

  uint16_t u16_be(uint64_t at) const {
    return static_cast<uint16_t>(code_.u8(at) << 8 | code_.u8(at + 1));
  }
  VmPoolSlot* pool_at(uint8_t slot) {
    return slot < kVmSlotCount && s_.pools[slot].present != 0 ? &s_.pools[slot] : nullptr;
  }
  uint64_t depth_of(uint8_t slot) {
    const VmPoolSlot* pool = pool_at(slot);
    return pool == nullptr ? 0 : std::min(pool->reserve0, pool->reserve1);
  }
  void skip_next() { strategy_op_length(code_.data(), len_, p_); }
  void record_leg_output(SplitFrame& frame);
  void record_trace(uint32_t executed, uint8_t op);
  VmResult success() const;
  VmResult failure(uint64_t expected, uint8_t op_number, uint8_t opcode, VmErrorCode code) const;

  VmState& s_;
  const uint64_t len_;
  const ByteReader code_;
  uint64_t p_ = 0;
};

VmResult Machine::run() {
  uint32_t executed = 0;
  // No instruction switches the trace, so it is read once.
  const bool tracing = s_.trace_enabled != 0;
  for (;;) {
    if (p_ >= len_) return success();
    // A backward jump can loop for ever: the limit ends the run before the next op is read.
    if (executed == kVmInstructionLimit) {
      const uint8_t before = code_.u8(p_ == 0 ? 0 : p_ - 1);
      return failure(kVmInstructionLimit, static_cast<uint8_t>(executed + 1), before,
                     VmErrorCode::infinite_loop);
    }
    const uint8_t op = code_.u8(p_++);
    const OpcodeInfo& info = kOpcodeTable[op];
    // Charged before the op runs, so the op that crosses the budget is the one that fails.
    s_.cu_total += info.cost;
    ++executed;
    Fault outcome;
    if (s_.cu_total > kVmComputeBudget) {
      outcome = fault(VmErrorCode::cu_budget_exceeded, s_.cu_total);
    } else if (info.length > 1 && len_ - p_ < info.length - 1u) {
      // A program cut inside an op's operands faults here rather than reading past its end.
      outcome = kOverrun;
    } else {
      const uint64_t at = p_;
      // Past the operands before the op runs: a jump or a call then sets p_ freely, and a call's
      // return address is the op after it.
      if (info.length > 1) p_ += info.length - 1u;
      outcome = execute(op, at);
    }
    if (tracing) record_trace(executed, op);
    if (outcome.failed) {
      return failure(outcome.expected, static_cast<uint8_t>(executed), op, outcome.code);
    }
    // Only ops that completed count: a failure reports its own number instead.
    s_.ops_executed = static_cast<uint8_t>(executed);
  }
}

// `at` is the first operand byte; fixed-length instructions have p_ past their operands already.
Fault Machine::execute(uint8_t op, uint64_t at) {
  VmState& s = s_;
  switch (op) {
    case kOpSwap:
      return swap();
    case kOpSplit:
      return split();
    case kOpLeg:
      return leg();
    case kOpMerge:
      return merge();
    // A skip steps over exactly one op, whatever its length (a SWAP's depends on its pool kind).
    case kOpSkipLt:
      if (s.acc < code_.u64(at)) skip_next();
      return kOk;
    case kOpSkipGt:
      if (s.acc > code_.u64(at)) skip_next();
      return kOk;
    case kOpSkipEq: {
      const uint8_t r = code_.u8(at);
      if (r >= kVmRegisterCount) return bad_register(r);
      if (s.acc == s.regs[r]) skip_next();
      return kOk;
    }
    case kOpNop:
      return kOk;
    case kOpStore:
    case kOpLoad:
    case kOpSwapReg:
    case kOpStore2:
    case kOpAdd:
    case kOpSub:
    case kOpMin:
    case kOpMax: {
      const uint8_t r = code_.u8(at);
      if (r >= kVmRegisterCount) return bad_register(r);
      uint64_t& reg = s.regs[r];
      switch (op) {
        case kOpStore:
          reg = s.acc;
          break;
        case kOpLoad:
          s.acc = reg;
          break;
        case kOpSwapReg:
          std::swap(s.acc, reg);
          break;
        case kOpStore2:
          reg = s.acc2;
          break;
        case kOpAdd: {
          uint64_t sum;
          if (__builtin_add_overflow(s.acc, reg, &sum)) {
            return fault(VmErrorCode::math_overflow, reg);
          }
          s.acc = sum;
          break;
        }
        case kOpSub:
          // No wrap: a subtraction below zero is the program's error, not a huge amount.
          if (s.acc < reg) return fault(VmErrorCode::underflow, reg);
          s.acc -= reg;
          break;
        case kOpMin:
          s.acc = std::min(s.acc, reg);
          break;
        default:
          s.acc = std::max(s.acc, reg);
          break;
      }
      return kOk;
    }
    case kOpSet:
      s.acc = code_.u64(at);
      return kOk;
    case kOpPct:
      s.acc = mul_div_capped<kBpsDenominator>(s.acc, code_.u16(at));
      return kOk;
    case kOpBal: {
      const uint8_t slot = code_.u8(at);
      s.acc = slot < kVmSlotCount ? s.balances[slot] : 0;
      return kOk;
    }
    case kOpLpSupply:
    case kOpPoolBal: {
      const uint8_t slot = code_.u8(at);
      const VmPoolSlot* pool = pool_at(slot);
      if (pool == nullptr) return fault(VmErrorCode::no_pool_at_slot, slot);
      if (op == kOpLpSupply) {
        s.acc = pool->lp_supply;
      } else {
        s.acc = code_.u8(at + 1) == 0 ? pool->reserve0 : pool->reserve1;
      }
      return kOk;
    }
    case kOpClock:
      s.acc =
          code_.u8(at) != 0 ? s.slot_height : static_cast<uint64_t>(std::max<int64_t>(s.clock, 0));
      return kOk;
    case kOpAssertGt: {
      const uint64_t v = code_.u64(at);
      return s.acc > v ? kOk : fault(VmErrorCode::assert_gt_failed, v);
    }
    case kOpAssertLt: {
      const uint64_t v = code_.u64(at);
      return s.acc < v ? kOk : fault(VmErrorCode::assert_lt_failed, v);
    }
    case kOpAssertNz:
      return s.acc != 0 ? kOk : fault(VmErrorCode::assert_nz_failed, 0);
    case kOpAssertDeadline: {
      const int64_t ts = code_.i64(at);
      if (ts >= s.clock) return kOk;
      return fault(VmErrorCode::deadline_exceeded, ts < 0 ? 0 : static_cast<uint64_t>(ts));
    }
    case kOpAssertSgt: {
      const int64_t v = code_.i64(at);
      return static_cast<int64_t>(s.acc) > v
                 ? kOk
                 : fault(VmErrorCode::assert_gt_failed, static_cast<uint64_t>(v));
    }
    case kOpAssertSlt: {
      const int64_t v = code_.i64(at);
      return static_cast<int64_t>(s.acc) < v
                 ? kOk
                 : fault(VmErrorCode::assert_lt_failed, static_cast<uint64_t>(v));
    }
    case kOpAddLiq:
      return add_liquidity(code_.u8(at + 1), false, 0);
    case kOpAddLiq1:
      return add_liquidity(code_.u8(at + 2), true, code_.u8(at + 1));
    case kOpRemLiq:
      return remove_liquidity(code_.u8(at + 1));
    case kOpFarmStake:
    case kOpFarmUnstake:
    case kOpFarmClaim:
    case kOpVpBuy:
    case kOpVpSell:
    case kOpVpClaim:
    case kOpVeStake:
    case kOpVeUnstake:
    case kOpVeClmFee:
    case kOpPlaceOrd:
    case kOpCancelOrd:
    case kOpFillOrd:
      // No model of these accounts exists here: the op is stepped over and the run marked
      // partial, so that its output is not taken for what the chain would produce.
      s.partial = 1;
      return kOk;
    case kOpWrap:
    case kOpUnwrap:
    case kOpEmit:
    case kOpEmit2:
      return kOk;  // no effect on amounts
    case kOpFBorrow:
      return flash_borrow(code_.u8(at), code_.u8(at + 1));
    case kOpFRepay: {
      // The loan and its fee come out of the accumulator: what is left is the route's profit, and
      // a route that cannot pay back fails here rather than reporting a loss as an amount.
      if (s.flash_active == 0) return fault(VmErrorCode::flash_not_active, 0);
      const uint64_t owed = saturating_add(s.flash_amount, s.flash_fee);
      if (s.acc < owed) return fault(VmErrorCode::flash_repay_insufficient, owed);
      s.acc -= owed;
      s.flash_active = 0;
      s.flash_amount = 0;
      s.flash_fee = 0;
      return kOk;
    }
    case kOpJump:
      return jump(u16_be(at));
    case kOpJumpGt:
    case kOpJumpLt:
    case kOpJumpIfSgt:
    case kOpJumpIfSlt: {
      const uint64_t t = code_.u64(at);
      bool taken;
      switch (op) {
        case kOpJumpGt:
          taken = s.acc > t;
          break;
        case kOpJumpLt:
          taken = s.acc < t;
          break;
        case kOpJumpIfSgt:
          // The signed forms read the same 64 bits as two's complement, so a program can compare
          // against a negative limit it SET (a loss it tolerates).
          taken = static_cast<int64_t>(s.acc) > static_cast<int64_t>(t);
          break;
        default:
          taken = static_cast<int64_t>(s.acc) < static_cast<int64_t>(t);
          break;
      }
      return taken ? jump(u16_be(at + 8)) : kOk;
    }
    case kOpAdaptSpl:
      return adapt_split(code_.u8(at), code_.u8(at + 1));
    case kOpAutoDir: {
      const uint8_t r = code_.u8(at + 1);
      if (r >= kVmRegisterCount) return bad_register(r);
      // Direction 1 (token 1 in) when token 0 is the scarcer side: the program then buys the
      // side that is short. An empty slot leaves the register as it was.
      if (const VmPoolSlot* pool = pool_at(code_.u8(at))) {
        s.regs[r] = pool->reserve0 < pool->reserve1 ? 1 : 0;
      }
      return kOk;
    }
    case kOpPrcGuard:
      return price_guard(code_.u8(at), u16_be(at + 1));
    case kOpScaleD: {
      const uint8_t slot = code_.u8(at);
      const uint64_t ref = code_.u64(at + 1);
      // The amount scales with the pool's thinner side against the reference depth, so a shallow
      // pool is traded smaller; a missing pool or reference leaves the amount as it is.
      if (slot < kVmSlotCount && ref != 0 && s.pools[slot].present != 0) {
        const VmPoolSlot& pool = s.pools[slot];
        const uint64_t depth = std::min(pool.reserve0, pool.reserve1);
        s.acc = clamp_to_u64(mul_div(s.acc, depth, ref));
      }
      return kOk;
    }
    case kOpCall:
      return call(u16_be(at));
    case kOpRet:
      return ret();
    case kOpHalt:
      // Inside a subroutine a halt ends only the subroutine.
      if (s.return_depth > 0) return ret();
      p_ = len_;
      return kOk;
    case kOpExtSwap: {
      const uint8_t dex = code_.u8(at);
      if (dex >= kDexNames.size()) return fault(VmErrorCode::invalid_opcode, dex);
      const uint8_t est = code_.u8(at + 3);
      if (est >= kVmRegisterCount) return bad_register(est);
      // Another DEX's pool is not read here: its output is modelled as the program's own estimate
      // less 5%, and the minimum-output register is left to the chain.
      s.acc = s.regs[est] - s.regs[est] / 20;
      return kOk;
    }
    case kOpExtQuote: {
      const uint8_t dex = code_.u8(at);
      const uint8_t slot = code_.u8(at + 1);
      if (dex >= kDexNames.size()) return fault(VmErrorCode::invalid_opcode, dex);
      if (dex == kDexDlmm) {
        if (slot < kVmSlotCount && s.dlmm[slot].present != 0) {
          s.acc = static_cast<uint64_t>(s.dlmm[slot].value);
          s.acc2 = s.dlmm[slot].second;
        } else {
          s.acc = kDefaultDlmmQuote;
          s.acc2 = kDefaultDlmmQuote2;
        }
      } else if (s.ext_quote != 0) {
        // A quote the caller read stands in for every other DEX; without one, the fixed default.
        s.acc = s.ext_quote;
        s.acc2 = s.ext_quote2;
      } else {
        s.acc = kDefaultExtQuote;
        s.acc2 = kDefaultExtQuote;
      }
      return kOk;
    }
    case kOpDlmmRfne: {
      const uint8_t slot = code_.u8(at + 1);
      const uint8_t est = code_.u8(at + 2);
      const uint8_t mo = code_.u8(at + 3);
      if (est >= kVmRegisterCount) return bad_register(est);
      if (mo >= kVmRegisterCount) return bad_register(mo);
      if (slot < kVmSlotCount && s.dlmm[slot].present != 0 && (s.dlmm[slot].stale & 1) != 0) {
        return fault(VmErrorCode::dlmm_stale, 0);
      }
      // The same 5% haircut as EXT_SWAP, but this op checks the minimum itself, so the simulation
      // fails where the chain would.
      const uint64_t out = s.regs[est] - s.regs[est] / 20;
      if (out < s.regs[mo]) return fault(VmErrorCode::slippage, s.regs[mo]);
      s.acc = out;
      return kOk;
    }
    default:
      return fault(VmErrorCode::invalid_opcode, 0);
  }
}

Fault Machine::swap() {
  if (p_ >= len_) return kOverrun;
  const uint8_t kind = code_.u8(p_);
  // The pool kind decides how many operand bytes follow; they are stepped over even for the
  // kinds that are not modelled, so that the next op is read where it stands.
  const uint64_t operands = strategy_swap_operands(kind);
  if (len_ - p_ < operands) return kOverrun;
  const uint8_t dir = code_.u8(p_ + 1);
  const uint8_t slot = code_.u8(p_ + 2);
  p_ += operands;
  if (kind >= 1 && kind <= 3) {  // npool, cl and vpool swaps run on chain only
    s_.partial = 1;
    return kOk;
  }
  VmPoolSlot* pool = pool_at(slot);
  if (pool == nullptr) return fault(VmErrorCode::no_pool_at_slot, slot);
  if ((pool->paused & 1) != 0) return fault(VmErrorCode::pool_paused, slot);
  uint64_t& in = dir == 0 ? pool->reserve0 : pool->reserve1;
  uint64_t& out = dir == 0 ? pool->reserve1 : pool->reserve0;
  const uint64_t a = s_.acc;
  const uint64_t gross = compute_stableswap_amount_out(in, out, a, pool->amp);
  // fee_bps above 10,000 or admin_pct above 100 lie outside a pool's range; the floored
  // subtractions keep such a slot from wrapping the amounts.
  const uint64_t fee = mul_div_capped<kBpsDenominator>(gross, pool->fee_bps);
  const uint64_t net = saturating_sub(gross, fee);
  if (net == 0 && a != 0) return fault(VmErrorCode::zero_swap_output, slot);
  const uint64_t admin = mul_div_capped<100>(fee, pool->admin_pct);
  s_.admin_fees = saturating_add(s_.admin_fees, admin);
  s_.lp_fees = saturating_add(s_.lp_fees, saturating_sub(fee, admin));
  // The output side loses what the trader gets and the admin's share; the LP's share of the fee
  // stays in the pool, which is how liquidity providers earn it.
  in = saturating_add(in, a);
  out = saturating_sub(out, saturating_add(net, admin));
  // Later BAL ops read the vaults: they follow the reserves.
  vm_sync_vault_balances(s_, slot);
  s_.acc = net;
  return kOk;
}

Fault Machine::split() {
  if (s_.split_depth != 0) return fault(VmErrorCode::split_nested, 0);
  if (p_ >= len_) return kOverrun;
  const uint8_t legs = code_.u8(p_++);
  if (legs < 2 || legs > kSplitLegsMax) return fault(VmErrorCode::split_bad_legs, legs);
  if (len_ - p_ < 2u * legs) return kOverrun;
  std::array<uint16_t, kSplitLegsMax> pcts{};
  uint64_t sum = 0;
  bool zero = false;
  for (size_t i = 0; i < legs; ++i) {
    pcts[i] = code_.u16(p_ + 2 * i);
    zero = zero || pcts[i] == 0;
    sum += pcts[i];
  }
  p_ += 2u * legs;
  if (zero) return fault(VmErrorCode::split_zero_pct, 0);
  if (sum != kBpsDenominator) return fault(VmErrorCode::split_pct_sum, sum);
  SplitFrame& frame = s_.splits[0];
  frame = SplitFrame{};
  frame.total = s_.acc;
  frame.legs = legs;
  frame.pcts = pcts;
  uint64_t assigned = 0;
  for (size_t i = 0; i < legs; ++i) {
    frame.amounts[i] = mul_div_capped<kBpsDenominator>(frame.total, pcts[i]);
    assigned += frame.amounts[i];
  }
  // Each share rounds down: the last leg takes the remainder, so the legs spend the whole total.
  frame.amounts[legs - 1] += frame.total - assigned;
  s_.split_depth = 1;
  return kOk;
}

void Machine::record_leg_output(SplitFrame& frame) {
  if (frame.current == 0 || frame.current > kSplitLegsMax) return;
  frame.outputs[frame.current - 1] = s_.acc;
  frame.outputs2[frame.current - 1] = s_.acc2;
}

Fault Machine::leg() {
  if (s_.split_depth == 0) return fault(VmErrorCode::split_underflow, 0);
  SplitFrame& frame = s_.splits[0];
  // A LEG ends the leg before it: its output is what the accumulator holds now.
  record_leg_output(frame);
  if (frame.current >= frame.legs || frame.current >= kSplitLegsMax) {
    return fault(VmErrorCode::split_overflow, 0);
  }
  s_.acc = frame.amounts[frame.current];
  s_.acc2 = 0;
  ++frame.current;
  return kOk;
}

Fault Machine::merge() {
  if (s_.split_depth == 0) return fault(VmErrorCode::split_underflow, 0);
  s_.split_depth = 0;
  SplitFrame& frame = s_.splits[0];
  record_leg_output(frame);
  const size_t legs = std::min<size_t>(frame.legs, kSplitLegsMax);
  uint64_t sum = 0;
  uint64_t sum2 = 0;
  // The merged output is the amount the program carries on with, so an overflow is a fault; the
  // secondary outputs only saturate.
  for (size_t i = 0; i < legs; ++i) {
    if (__builtin_add_overflow(sum, frame.outputs[i], &sum)) {
      return fault(VmErrorCode::math_overflow, 0);
    }
    sum2 = saturating_add(sum2, frame.outputs2[i]);
  }
  s_.acc = sum;
  s_.acc2 = sum2;
  return kOk;
}

Fault Machine::adapt_split(uint8_t slot_a, uint8_t slot_b) {
  if (s_.split_depth == 0) return fault(VmErrorCode::split_underflow, 0);
  SplitFrame& frame = s_.splits[0];
  const uint64_t depth_a = depth_of(slot_a);
  const uint64_t depth_b = depth_of(slot_b);
  const uint64_t depth_sum = saturating_add(depth_a, depth_b);
  if (depth_sum == 0 || frame.legs < 2) return kOk;
  // The deeper pool takes the larger share, but each keeps between 5% and 95%. The on-chain rule
  // multiplies in 64 bits, so its products wrap; so do these.
  const uint64_t pct0 = std::clamp<uint64_t>(depth_a * kBpsDenominator / depth_sum, 500, 9500);
  frame.pcts[0] = static_cast<uint16_t>(pct0);
  frame.pcts[1] = static_cast<uint16_t>(kBpsDenominator - pct0);
  frame.amounts[0] = pct0 * frame.total / kBpsDenominator;
  frame.amounts[1] = frame.total - frame.amounts[0];
  // No leg has begun: the accumulator takes leg 0's new amount, as the on-chain rule does.
  if (frame.current == 0) s_.acc = frame.amounts[0];
  return kOk;
}

Fault Machine::flash_borrow(uint8_t slot, uint8_t dir) {
  const VmPoolSlot* pool = pool_at(slot);
  if (pool == nullptr) return fault(VmErrorCode::no_pool_at_slot, slot);
  const uint64_t reserve = dir == 0 ? pool->reserve0 : pool->reserve1;
  // An amount of 0, or more than the pool holds, borrows the whole reserve.
  const uint64_t amount = s_.acc > 0 && s_.acc < reserve ? s_.acc : reserve;
  // The fee grows with the share of the reserve borrowed and with a wide 24-hour range (a
  // volatile pool), and never passes 1%.
  uint64_t fee_bps = kFlashFeeBaseBps;
  if (reserve != 0) fee_bps += static_cast<uint64_t>(mul_div(amount, 100, reserve));
  if (pool->high != 0 && pool->low != 0 &&
      mul_div(pool->high, 100, pool->low) >= kFlashVolatileRangePct) {
    fee_bps += kFlashFeeVolatileBps;
  }
  fee_bps = std::min(fee_bps, kFlashFeeMaxBps);
  s_.flash_fee = mul_div_capped<kBpsDenominator>(amount, fee_bps);
  s_.flash_amount = amount;
  s_.flash_active = 1;
  s_.acc = amount;
  return kOk;
}

// ADD_LIQ splits acc by the pool's reserves; ADD_LIQ1 puts all of it on one side.
Fault Machine::add_liquidity(uint8_t slot, bool one_side, uint8_t side) {
  VmPoolSlot* pool = pool_at(slot);
  if (pool == nullptr) return fault(VmErrorCode::no_pool_at_slot, slot);
  const uint64_t a = s_.acc;
  uint64_t add0;
  uint64_t add1;
  if (one_side) {
    add0 = side == 0 ? a : 0;
    add1 = side == 0 ? 0 : a;
  } else {
    const u128 reserves = static_cast<u128>(pool->reserve0) + pool->reserve1;
    add0 = reserves == 0 ? a / 2
                         : static_cast<uint64_t>(static_cast<u128>(pool->reserve0) * a / reserves);
    add1 = saturating_sub(a, add0);
  }
  const uint64_t minted = compute_stableswap_lp_mint(pool->reserve0, pool->reserve1, add0, add1,
                                                     pool->lp_supply, pool->amp);
  pool->reserve0 = saturating_add(pool->reserve0, add0);
  pool->reserve1 = saturating_add(pool->reserve1, add1);
  pool->lp_supply = saturating_add(pool->lp_supply, minted);
  vm_sync_vault_balances(s_, slot);
  s_.acc = minted;
  return kOk;
}

Fault Machine::remove_liquidity(uint8_t slot) {
  VmPoolSlot* pool = pool_at(slot);
  if (pool == nullptr) return fault(VmErrorCode::no_pool_at_slot, slot);
  const uint64_t a = s_.acc;
  const uint64_t lp = pool->lp_supply;
  // An amount above the supply gives shares beyond 64 bits; the rule keeps their low 64 bits.
  const uint64_t out0 = lp == 0 ? 0 : static_cast<uint64_t>(mul_div(a, pool->reserve0, lp));
  const uint64_t out1 = lp == 0 ? 0 : static_cast<uint64_t>(mul_div(a, pool->reserve1, lp));
  pool->reserve0 = saturating_sub(pool->reserve0, out0);
  pool->reserve1 = saturating_sub(pool->reserve1, out1);
  pool->lp_supply = saturating_sub(lp, a);
  vm_sync_vault_balances(s_, slot);
  s_.acc = out0;
  s_.acc2 = out1;
  return kOk;
}

Fault Machine::price_guard(uint8_t slot, uint16_t threshold) {
  const VmPoolSlot* pool = pool_at(slot);
  const uint64_t a = s_.acc;
  if (pool == nullptr || pool->reserve0 == 0 || a == 0) return kOk;
  // The accumulator holds the price the program expects (reserve1 per reserve0, scaled by 10^6);
  // the guard fails when the pool's own price is further from it than `threshold` bps of it.
  const u128 price = mul_div(pool->reserve1, kPriceScale, pool->reserve0);
  const u128 gap = a > price ? a - price : price - a;
  const u128 deviation = gap * kBpsDenominator / a;
  if (deviation > threshold) return fault(VmErrorCode::assert_gt_failed, clamp_to_u64(deviation));
  return kOk;
}

// A target at or past the end is refused rather than taken as "halt": a jump out of the program
// means a broken program, not a finished one.
Fault Machine::jump(uint16_t target) {
  if (target >= len_) return kOverrun;
  p_ = target;
  return kOk;
}

Fault Machine::call(uint16_t target) {
  if (target >= len_) return kOverrun;
  // The return stack has no codes of its own: it reports as the chain does, with the split's.
  if (s_.return_depth >= kVmReturnStackDepth) {
    return fault(VmErrorCode::split_overflow, kVmReturnStackDepth);
  }
  s_.return_stack[s_.return_depth++] = p_;
  p_ = target;
  return kOk;
}

Fault Machine::ret() {
  if (s_.return_depth == 0) return fault(VmErrorCode::split_underflow, 0);
  p_ = s_.return_stack[--s_.return_depth];
  return kOk;
}

void Machine::record_trace(uint32_t executed, uint8_t op) {
  if (s_.trace_count >= kVmTraceCapacity) return;
  s_.trace[s_.trace_count++] = {s_.acc, s_.acc2,       s_.regs, static_cast<uint8_t>(executed),
                                op,     s_.split_depth};
}

VmResult Machine::success() const {
  VmResult result;
  result.success = {s_.acc,     s_.acc2,     s_.regs,         s_.admin_fees,
                    s_.lp_fees, s_.cu_total, s_.ops_executed, s_.partial};
  return result;
}

VmResult Machine::failure(uint64_t expected, uint8_t op_number, uint8_t opcode,
                          VmErrorCode code) const {
  VmResult result;
  result.failed = true;
  result.error = {s_.acc, expected, op_number, opcode, code};
  return result;
}

}  // namespace

// From the zeroed template every time: a scan runs thousands of programs on one state, and none
// may see a register, a flash loan or a pool slot the previous one left behind.
void vm_reset_state(VmState& state, uint64_t total_in) {
  state = kZeroVmState;
  state.acc = total_in;
}

VmResult run_strategy_vm(VmState& state, const StrategyProgram& program) {
  return Machine(state, program).run();
}

VmResult strategy_simulate(VmState& state, const StrategyProgram& program) {
  state.trace_enabled = 0;
  return run_strategy_vm(state, program);
}

uint64_t compute_stableswap_lp_mint(uint64_t reserve0, uint64_t reserve1, uint64_t add0,
                                    uint64_t add1, uint64_t lp_supply, uint64_t amp) {
  // LP tokens measure the invariant D: the first deposit mints D itself, a later one the supply's
  // share of the growth in D.
  if (lp_supply == 0) return clamp_to_u64(compute_stableswap_d(add0, add1, amp));
  const u128 d0 = compute_stableswap_d(reserve0, reserve1, amp);
  const u128 d1 =
      compute_stableswap_d(saturating_add(reserve0, add0), saturating_add(reserve1, add1), amp);
  if (d0 == 0 || d1 <= d0) return 0;
  u128 product;
  if (__builtin_mul_overflow(static_cast<u128>(lp_supply), d1 - d0, &product)) return kU64Max;
  return clamp_to_u64(product / d0);
}

void vm_sync_vault_balances(VmState& state, uint8_t slot) {
  if (slot >= kVmSlotCount) return;
  const VmPoolSlot& pool = state.pools[slot];
  if (pool.vault_a < kVmSlotCount) state.balances[pool.vault_a] = pool.reserve0;
  if (pool.vault_b < kVmSlotCount) state.balances[pool.vault_b] = pool.reserve1;
}

}  // namespace vmr
