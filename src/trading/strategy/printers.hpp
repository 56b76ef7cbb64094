// The texts of an interpreter run: the one-line form of a failure and the result block that the
// simulating commands print; and the short messages of the subcommands that run a preset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "trading/strategy/interpreter.hpp"

namespace vmr {

inline constexpr size_t kVmErrorTextSize = 256;

// The printed name of an error code, by its low five bits; 23..31 print as "assert_gt_failed".
std::string_view vm_error_name(VmErrorCode code);

// "<name> at op <n>: <opcode> (acc=<acc>, expected=<expected>)" written into `buffer`, or
// "format error" when the text does not fit in it.
std::string_view format_vm_error(const VmError& error, std::span<char> buffer);

// The result block on standard error, one line per message; min_out 0 prints no slippage line.
void print_sim_result(const VmResult& result, uint64_t min_out);

// "Input: <total_in>, Min output: <min_out>" and an empty line.
void print_strategy_input(uint64_t total_in, uint64_t min_out);
// "Error: --preset <name> required."
void print_preset_required();
// "Unknown preset: <name>"
void print_unknown_preset(std::string_view name);

}  // namespace vmr
