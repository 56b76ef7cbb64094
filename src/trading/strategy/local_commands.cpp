/*
 * Turns the words after `sim` or `disasm` into a program and prints its listing; `sim` then also
 * runs it. For a run, a VmState is filled from fetched or synthetic pools, given the current time
 * and passed to the interpreter, and the result is printed with the trace if one was asked for. A
 * simulation that ends in failure is a result to show, not an error of the command: `sim` fails
 * only for unusable words or configuration, or for a requested pool that did not load.
 */
#include "trading/strategy/local_commands.hpp"

#include <fmt/format.h>

#include <array>
#include <iterator>
#include <vector>

#include "core/clock.hpp"
#include "core/config.hpp"
#include "core/console.hpp"
#include "core/hex.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"
#include "trading/strategy/disassembler.hpp"
#include "trading/strategy/opcodes.hpp"
#include "trading/strategy/options.hpp"
#include "trading/strategy/pool_slots.hpp"
#include "trading/strategy/presets.hpp"
#include "trading/strategy/printers.hpp"

namespace vmr {
namespace {

// "<word> is not a known preset or valid hex string"
void print_not_preset_or_hex(std::string_view word) {
  eprint("Error: '{}' is not a known preset or valid hex string.\n", shown_word(word));
}

// One table line with its newline, so that it can be written or dropped as a unit. Registers
// holding zero are left out, so a missing register reads as 0. With r1=5, r7=9 and split depth 1
// the tail is `r1=5 r7=9 [split:1]`; `any_register` keeps a separating blank from appearing before
// the first item.
std::string trace_row(const TraceEntry& entry) {
  std::string row = fmt::format("{:>3}  {:<12} {:>16} {:>16}  ", entry.op_number,
                                opcode_name(entry.opcode), entry.acc, entry.acc2);
  bool any_register = false;
  for (size_t r = 0; r < entry.regs.size(); ++r) {
    if (entry.regs[r] == 0) continue;
    if (any_register) row += ' ';
    fmt::format_to(std::back_inserter(row), "r{}={}", r, entry.regs[r]);
    any_register = true;
  }
  if (entry.split_depth != 0) {
    if (any_register) row += ' ';
    fmt::format_to(std::back_inserter(row), "[split:{}]", entry.split_depth);
  }
  row += '\n';
  return row;
}

}  // namespace

// `fits` turns false at the first write that fails and ends the loop, so a shorter later row can
// never follow a dropped one. The text is copied into the returned string because the buffer is
// local.
std::string strategy_trace_table(std::span<const TraceEntry> entries) {
  std::array<char, kTraceTableBufferSize> buffer;
  FixedBufferWriter out(buffer);
  const std::string header =
      fmt::format("{:>3}  {:<12} {:>16} {:>16}  regs (non-zero)\n", "op#", "opcode", "acc", "acc2");
  const std::string rule =
      fmt::format("{}  {} {} {}  {}\n", std::string(3, '-'), std::string(12, '-'),
                  std::string(16, '-'), std::string(16, '-'), std::string(20, '-'));
  bool fits = out.write(header).has_value() && out.write(rule).has_value();
  for (size_t i = 0; fits && i < entries.size(); ++i) {
    fits = out.write(trace_row(entries[i])).has_value();
  }
  return std::string(out.text());
}

CommandResult strategy_sim(const Context& ctx, Args words) {
  auto options = strategy_parse_options(words);
  if (!options) {
    // Asking for help arrives as an error value but counts as success. For other option errors
    // nothing is printed here; only the error is passed on.
    if (options.error() == Error::HelpRequested) return {};
    return fail(options.error());
  }
  const StrategyOptions& o = *options;
  if (!o.preset) {
    stderr_write("Error: --preset <name> required. Use 'vmr strategy list' to see presets.\n");
    return fail(Error::InvalidArgument);
  }
  const auto preset = find_preset(*o.preset);
  if (!preset) {
    eprint("Unknown preset: {}\n\nAvailable presets:\n", shown_word(*o.preset));
    print_preset_list();
    return fail(Error::InvalidArgument);
  }

  const StrategyProgram program = preset_program(*preset, o.amount, o.min_out, 0);
  eprint("Strategy: {} — {}\n", preset->name, preset->description);
  print_strategy_input(program.total_in, program.min_out);
  // Listed before any pool is loaded, so the program is seen even when the configuration or a pool
  // then fails.
  strategy_print_trace(program);

  VmState state;
  // A pool named but not loaded has said why; the simulation still runs, and the run then fails.
  CommandResult left_out;
  if (o.pool_count > 0) {
    eprint("\nFetching {} pool(s) from RPC...\n", o.pool_count);
    const Result<Config>& config = ctx.config();
    if (!config) return fail(config.error());
    vm_reset_state(state, o.amount);
    // The count loaded is not held against the preset's need: a missing slot is the
    // simulation's own failure to show.
    std::vector<FetchedPool> fetched;
    // A starting value, so that the failure below carries a definite error even if the fetch sets
    // none.
    Error why = Error::InvalidAccountData;
    const uint8_t loaded = strategy_fetch_pools(ctx.rpc_client(*config), config->program_id, state,
                                                o.pool_texts(), fetched, &why);
    if (loaded < o.pool_count) left_out = fail(why);
  } else {
    stderr_write(
        "\nNo --pool flags. Using synthetic pool state (1T:1T, amp=100, 30bps) at all slots.\n");
    reset_synthetic_pool_state(state, o.amount);
  }
  // Set after both branches, so fetched and synthetic pools alike run at the current time.
  state.clock = ctx.now_unix_seconds();
  state.slot_height = 0;
  print_newline();

  VmResult result;
  if (o.trace) {
    // The run records its entries in `state`, which is where the table below reads them from.
    state.trace_enabled = 1;
    result = run_strategy_vm(state, program);
  } else {
    result = strategy_simulate(state, program);
  }
  print_sim_result(result, o.min_out);
  // Also reached when the run failed, so the trace can show the steps that led there. Only the
  // first `trace_count` entries of the array are passed on.
  if (o.trace && state.trace_count > 0) {
    std::string text = "\nExecution trace:\n";
    text += strategy_trace_table(std::span(state.trace.data(), state.trace_count));
    stderr_write(text);
  }
  return left_out;
}

// Only the first word is read. It is tried as a preset name before it is tried as hexadecimal, so
// a preset name wins if a word could be both.
CommandResult strategy_disasm(const Context&, Args words) {
  if (words.empty()) {
    stderr_write("Usage: vmr strategy disasm <preset|hex>\n");
    return fail(Error::InvalidArgument);
  }
  const std::string_view word = words[0];
  StrategyProgram program;
  if (const auto preset = find_preset(word)) {
    program = preset_program(*preset, 0, 0, 0);
    eprint("Preset: {} — {}\n\n", preset->name, preset->description);
  } else {
    // These limits make the loop below stay in bounds: an even length means `word[i + 1]` exists,
    // and the maximum keeps `i / 2` inside the program's code.
    if (word.size() < 2 || word.size() % 2 != 0 || word.size() > kDisasmHexMax) {
      print_not_preset_or_hex(word);
      return fail(Error::InvalidArgument);
    }
    for (size_t i = 0; i < word.size(); i += 2) {
      const int high = hex_digit_value(word[i]);
      const int low = hex_digit_value(word[i + 1]);
      if (high < 0 || low < 0) {
        // The position is that of the pair's first character: `00+1` is reported at 2.
        eprint("Error: invalid hex at position {}\n", i);
        return fail(Error::InvalidArgument);
      }
      program.code[i / 2] = static_cast<uint8_t>(high * 16 + low);
    }
    // `n_ops` stays 0, since the bytes carry no count; the listing shows that 0 and still lists
    // the instructions found in the bytes.
    program.len = word.size() / 2;
    eprint("Bytecode: {} bytes\n\n", program.len);
  }
  strategy_print_trace(program);
  return {};
}

}  // namespace vmr
