/*
 * Turns the words after a subcommand's positional ones into an MlOptions. The shared scan runs
 * first; switch_value then reduces each switch pair to one optional, and the dry-run and weight
 * flags are noted.
 */
#include "protocol/ml/options.hpp"

#include <utility>

namespace vmr {
namespace {

// Of a switch pair, which one was given last: true for `on`, false for `off`.
std::optional<bool> switch_value(const ScannedOptions& scanned, const OptionSpec& on,
                                 const OptionSpec& off) {
  auto last = scanned.last_of({on.name, off.name});
  // Unset differs from false: the caller can tell "not given" from "switched off".
  if (!last) return std::nullopt;
  return *last == on.name;
}

}  // namespace

Result<MlOptions> scan_ml_options(Args words, size_t start, std::span<const OptionSpec> specs,
                                  std::string_view command) {
  auto scanned = scan_send_options(words, start, specs, {command});
  if (!scanned) return fail(scanned.error());
  MlOptions out;
  out.stable = switch_value(*scanned, kMlStableOption, kMlVolatileOption);
  out.enabled = switch_value(*scanned, kMlEnableOption, kMlDisableOption);
  out.auto_apply = switch_value(*scanned, kMlAutoApplyOption, kMlManualOption);
  out.dry_run = scanned->has(kDryRunOption.name);
  for (const OptionSpec& weight : kMlWeightOptions) {
    if (scanned->has(weight.name)) out.weight_given = true;
  }
  // Moved last, because the lines above still read the scan.
  out.scanned = std::move(*scanned);
  return out;
}

}  // namespace vmr
