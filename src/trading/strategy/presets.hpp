// The named strategy presets: thirteen fixed programs that the simulating, sending, registering
// and comparing subcommands build by name. A builder appends its instructions to a program and
// leaves total_in, min_out and the exec flag as the caller set them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "trading/strategy/program.hpp"

namespace vmr {

using StrategyBuilder = void (*)(StrategyProgram& program);

struct StrategyPreset {
  std::string_view name;
  std::string_view description;
  StrategyBuilder builder;
  uint64_t pools_needed;  // the --pool accounts the program reads
};

void build_preset_2hop(StrategyProgram& program);
void build_preset_split_50_50(StrategyProgram& program);
void build_preset_split_60_40(StrategyProgram& program);
void build_preset_roundtrip(StrategyProgram& program);
void build_preset_flash_arb(StrategyProgram& program);
void build_preset_compound(StrategyProgram& program);
void build_preset_adaptive(StrategyProgram& program);
void build_preset_auto_arb(StrategyProgram& program);
void build_preset_guarded(StrategyProgram& program);
void build_preset_grad_arb(StrategyProgram& program);
void build_preset_cross_dex(StrategyProgram& program);
void build_preset_tamsel_arb(StrategyProgram& program);
void build_preset_dlmm_arb(StrategyProgram& program);

inline constexpr size_t kStrategyPresetCount = 13;

// The presets in the order they are listed.
extern const std::array<StrategyPreset, kStrategyPresetCount> kStrategyPresets;

// A program for `total_in` and `min_out` with the exec flag `exec`, holding the preset's code.
StrategyProgram preset_program(const StrategyPreset& preset, uint64_t total_in, uint64_t min_out,
                               uint8_t exec);

// The first preset whose name equals `name` exactly.
std::optional<StrategyPreset> find_preset(std::string_view name);

// The preset that `name` names, for a subcommand that needs one: no name prints "Error: --preset
// <name> required.", a name that is no preset "Unknown preset: <name>"; both give InvalidArgument.
Result<StrategyPreset> required_preset(std::optional<std::string_view> name);

// The preset table and the usage line of `sim`, as one message on standard error.
void print_preset_list();

}  // namespace vmr
