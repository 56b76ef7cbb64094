/*
 * Turns interpreter results and preset messages into text on standard error. For a failed run,
 * print_sim_result has format_vm_error build one line in a local buffer, with the words looked up
 * by vm_error_name and opcode_name. A successful run is printed field by field, and optional
 * fields that are zero get no line. No state is kept between calls.
 */
#include "trading/strategy/printers.hpp"

#include <fmt/format.h>

#include <array>

#include "core/little_endian.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"
#include "trading/strategy/opcodes.hpp"

namespace vmr {
namespace {

// Indexed by the numeric value of VmErrorCode, so the order must follow the enum. A name left out
// at the end would compile and print as empty text.
constexpr std::array<std::string_view, kVmErrorCodeCount> kErrorNames = {
    "assert_gt_failed",
    "assert_lt_failed",
    "assert_nz_failed",
    "deadline_exceeded",
    "math_overflow",
    "underflow",
    "zero_swap_output",
    "no_pool_at_slot",
    "pool_paused",
    "invalid_opcode",
    "bytecode_overrun",
    "split_overflow",
    "split_underflow",
    "split_nested",
    "split_pct_sum",
    "split_zero_pct",
    "split_bad_legs",
    "flash_not_active",
    "flash_repay_insufficient",
    "infinite_loop",
    "cu_budget_exceeded",
    "dlmm_stale",
    "slippage",
};

}  // namespace

std::string_view vm_error_name(VmErrorCode code) {
  // For example, 54 & 0x1F is 22, the last name, "slippage".
  const uint8_t index = static_cast<uint8_t>(code) & 0x1F;
  return index < kErrorNames.size() ? kErrorNames[index] : kErrorNames[0];
}

std::string_view format_vm_error(const VmError& error, std::span<char> buffer) {
  const auto written =
      fmt::format_to_n(buffer.data(), buffer.size(), "{} at op {}: {} (acc={}, expected={})",
                       vm_error_name(error.code), error.op_number, opcode_name(error.opcode),
                       error.acc, error.expected);
  // format_to_n reports the full length of the text, even the part it cut, so a larger size means
  // truncation; an equal size still fits.
  if (written.size > buffer.size()) return "format error";
  return {buffer.data(), written.size};
}

void print_sim_result(const VmResult& result, uint64_t min_out) {
  if (result.failed) {
    stderr_write("Result: FAILED\n");
    // The view from format_vm_error may point into this array, so it is printed before the array
    // goes out of scope.
    std::array<char, kVmErrorTextSize> text;
    eprint("  {}\n", format_vm_error(result.error, text));
    return;
  }
  const VmSuccess& r = result.success;
  stderr_write("Result: OK\n");
  eprint("  Output:       {}\n", r.output);
  if (r.output2 != 0) eprint("  Output2:      {}\n", r.output2);
  eprint("  Ops executed: {}\n", r.ops_executed);
  eprint("  CU estimate:  ~{}\n", r.cu_total);
  if (r.admin_fees != 0 || r.lp_fees != 0) {
    // One operand is widened before the addition; a 64-bit sum could wrap.
    const u128 total = static_cast<u128>(r.admin_fees) + r.lp_fees;
    eprint("  Fees:         admin={} lp={} (total={})\n", r.admin_fees, r.lp_fees, total);
  }
  if (r.partial != 0) stderr_write("  WARNING: partial simulation (some ops skipped)\n");
  if (min_out != 0) {
    // An output equal to the minimum passes.
    if (r.output < min_out) {
      eprint("  Slippage:     FAIL (output {} < min {})\n", r.output, min_out);
    } else {
      eprint("  Slippage:     PASS (output {} >= min {})\n", r.output, min_out);
    }
  }
}

void print_strategy_input(uint64_t total_in, uint64_t min_out) {
  eprint("Input: {}, Min output: {}\n\n", total_in, min_out);
}

void print_preset_required() { stderr_write("Error: --preset <name> required.\n"); }

void print_unknown_preset(std::string_view name) {
  eprint("Unknown preset: {}\n", shown_word(name));
}

}  // namespace vmr
