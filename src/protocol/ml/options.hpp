// How the `ml` subcommands read their options: the words after the positional ones, scanned
// strictly against the subcommand's own table (core/args.hpp), with the switch pairs
// (--stable/--volatile, --enable/--disable, --auto-apply/--manual) each keeping the last one given.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "core/args.hpp"
#include "core/command.hpp"
#include "core/error.hpp"

namespace vmr {

// The switches; a subcommand lists in its table only the ones it reads.
inline constexpr OptionSpec kMlStableOption{"--stable", OptionKind::Flag};
inline constexpr OptionSpec kMlVolatileOption{"--volatile", OptionKind::Flag};
inline constexpr OptionSpec kMlEnableOption{"--enable", OptionKind::Flag};
inline constexpr OptionSpec kMlDisableOption{"--disable", OptionKind::Flag};
inline constexpr OptionSpec kMlAutoApplyOption{"--auto-apply", OptionKind::Flag};
inline constexpr OptionSpec kMlManualOption{"--manual", OptionKind::Flag};

// The five reward-weight options.
inline constexpr OptionSpec kMlWeightOptions[] = {
    {"--w-stability", OptionKind::Value}, {"--w-volume", OptionKind::Value},
    {"--w-traders", OptionKind::Value},   {"--w-tvl", OptionKind::Value},
    {"--w-fees", OptionKind::Value},
};

struct MlOptions {
  ScannedOptions scanned;
  std::optional<bool> stable;      // --stable (true) / --volatile (false)
  std::optional<bool> enabled;     // --enable / --disable
  std::optional<bool> auto_apply;  // --auto-apply / --manual
  bool dry_run = false;            // --dry-run
  bool weight_given = false;       // any of the reward-weight options

  // The last value of a value option that occurred with one.
  std::optional<std::string_view> value(std::string_view name) const { return scanned.value(name); }
};

// Scans `words` from `start` against `specs` for the subcommand `command` (scan_send_options).
Result<MlOptions> scan_ml_options(Args words, size_t start, std::span<const OptionSpec> specs,
                                  std::string_view command);

}  // namespace vmr
