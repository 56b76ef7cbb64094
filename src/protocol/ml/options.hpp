// How the `ml` subcommands read their options: the words after the positional ones, one at a
// time. An option that takes a value consumes the next word only when one follows (whatever that
// word looks like); a switch pair (--enable/--disable, ...) keeps the last one given; words that
// are no option are passed over.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/command.hpp"

namespace vmr {

struct MlOptions {
  std::optional<bool> stable;      // --stable (true) / --volatile (false)
  std::optional<bool> enabled;     // --enable / --disable
  std::optional<bool> auto_apply;  // --auto-apply / --manual
  bool dry_run = false;            // --dry-run
  // The last value of each value option that occurred with one.
  std::vector<std::pair<std::string_view, std::string_view>> values;
  // The first reward-weight option word (--w-stability, ...) met, with or without its value.
  std::optional<std::string_view> weight_option;

  std::optional<std::string_view> value(std::string_view name) const;
};

// Scans `words` from `start`. `value_options` names the options of the subcommand that take a
// value; the switches above are known to every subcommand, which reads only its own.
MlOptions scan_ml_options(Args words, size_t start,
                          std::span<const std::string_view> value_options);

// The five reward-weight option words.
inline constexpr std::string_view kMlWeightOptions[] = {"--w-stability", "--w-volume",
                                                        "--w-traders", "--w-tvl", "--w-fees"};

}  // namespace vmr
