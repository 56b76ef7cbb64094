// The strategy subcommands that build and run a program without sending it: `sim` runs a preset
// on live pools (the `--pool` accounts) or on the synthetic pools, with an optional execution
// trace; `disasm` lists a preset's program or bytecode given as hexadecimal text.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "core/command.hpp"
#include "trading/strategy/interpreter.hpp"

namespace vmr {

// The trace table is written into a buffer of this size; rows that no longer fit are dropped.
inline constexpr size_t kTraceTableBufferSize = 8192;
// Hexadecimal bytecode longer than this does not fit a program's code and is refused.
inline constexpr size_t kDisasmHexMax = 2 * kStrategyCodeCapacity;

// The words after `sim`.
CommandResult strategy_sim(const Context& ctx, Args words);

// The words after `disasm`.
CommandResult strategy_disasm(const Context& ctx, Args words);

// The trace table of `entries`: a header, a rule and one row per entry, cut before the first row
// that does not fit in kTraceTableBufferSize bytes.
std::string strategy_trace_table(std::span<const TraceEntry> entries);

}  // namespace vmr
