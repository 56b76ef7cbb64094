// `vmr pool set-cb`, `reset-cb`, `set-rl` and `set-oracle`: the authority's trading safeguards
// (circuit breaker, per-epoch rate limit, oracle price validation). The program keeps and
// enforces them; the command sends whatever parses, without range checks.
#include <fmt/format.h>

#include <limits>

#include "core/output.hpp"
#include "pool/admin_frame.hpp"
#include "pool/instructions.hpp"
#include "pool/printers.hpp"
#include "pool/subcommands.hpp"

namespace vmr {
namespace {

// Previews turn slot counts into times at 0.4 seconds per slot.
constexpr double kSecondsPerSlot = 0.4;

constexpr OptionSpec kCircuitBreakerOptions[] = {
    {"--price-dev", OptionKind::Value},
    {"--volume-mult", OptionKind::Value},
    {"--cooldown", OptionKind::Value},
    {"--auto-resume", OptionKind::Value},
};
constexpr OptionSpec kRateLimitOptions[] = {
    {"--max-vol", OptionKind::Value},
    {"--max-swaps", OptionKind::Value},
};
constexpr OptionSpec kOracleOptions[] = {
    {"--max-staleness", OptionKind::Value},
    {"--max-dev", OptionKind::Value},
};

// The value of option `name` as a number of type T; `fallback` when it is absent, does not parse,
// or does not fit T.
template <class T>
T option_value(const ScannedOptions& scanned, std::string_view name, T fallback) {
  const auto n = scanned.number(name);
  if (!n || *n > std::numeric_limits<T>::max()) return fallback;
  return static_cast<T>(*n);
}

double percent_of_bps(uint64_t bps) { return static_cast<double>(bps) / 100.0; }

std::string limit_text(uint64_t limit) {
  return limit == 0 ? std::string("unlimited") : fmt::format("{}", limit);
}

struct CircuitBreaker {
  uint16_t price_dev_bps = 1000;
  uint16_t volume_mult = 10;
  uint32_t cooldown_slots = 9000;
  uint32_t auto_resume_slots = 54000;
};

CircuitBreaker circuit_breaker_values(const ScannedOptions& scanned) {
  const CircuitBreaker d;
  return CircuitBreaker{
      .price_dev_bps = option_value(scanned, "--price-dev", d.price_dev_bps),
      .volume_mult = option_value(scanned, "--volume-mult", d.volume_mult),
      .cooldown_slots = option_value(scanned, "--cooldown", d.cooldown_slots),
      .auto_resume_slots = option_value(scanned, "--auto-resume", d.auto_resume_slots),
  };
}

struct OracleLimits {
  uint32_t max_staleness_seconds = 300;
  uint16_t max_dev_bps = 500;
};

OracleLimits oracle_values(const ScannedOptions& scanned) {
  const OracleLimits d;
  return OracleLimits{
      .max_staleness_seconds = option_value(scanned, "--max-staleness", d.max_staleness_seconds),
      .max_dev_bps = option_value(scanned, "--max-dev", d.max_dev_bps),
  };
}

}  // namespace

CommandResult pool_set_circuit_breaker(Args args) {
  AdminSubcommand sub;
  sub.missing_error = print_error_pool_address_required;
  sub.missing_usage =
      "Usage: vmr pool set-cb <pool> [options]\n"
      "       --price-dev <bps>   Price deviation trigger (default: 1000)\n"
      "       --volume-mult <n>   Volume multiplier trigger (default: 10)\n"
      "       --cooldown <slots>  Cooldown slots (default: 9000)\n"
      "       --auto-resume <s>   Auto-resume slots (default: 54000)\n";
  sub.missing_is_error = false;
  sub.own_options = kCircuitBreakerOptions;
  sub.preview = [](const AdminRun& run) {
    const CircuitBreaker cb = circuit_breaker_values(*run.scanned);
    std::string text = "\n=== SET CIRCUIT BREAKER ===\n";
    // "Pool:" is one column narrower than the other labels of this block.
    text += fmt::format("Pool:           {}\n", run.pool_text);
    text += fmt::format("Price Deviation: {} bps ({:.1f}%)\n", cb.price_dev_bps,
                        percent_of_bps(cb.price_dev_bps));
    text += fmt::format("Volume Mult:     {}x\n", cb.volume_mult);
    text += fmt::format("Cooldown:        {} slots (~{:.0f} min)\n", cb.cooldown_slots,
                        cb.cooldown_slots * kSecondsPerSlot / 60.0);
    text += fmt::format("Auto Resume:     {} slots (~{:.0f} hr)\n", cb.auto_resume_slots,
                        cb.auto_resume_slots * kSecondsPerSlot / 3600.0);
    stderr_write(text);
  };
  sub.print_dry_run_line = [] { stderr_write("Mode:            DRY RUN\n"); };
  sub.build = [](const AdminRun& run, Instruction& ix) {
    const CircuitBreaker cb = circuit_breaker_values(*run.scanned);
    build_set_circuit_breaker_ix(ix, run.program_id, run.pool, run.signer->public_key,
                                 cb.price_dev_bps, cb.volume_mult, cb.cooldown_slots,
                                 cb.auto_resume_slots);
  };
  return run_admin_subcommand(args, sub);
}

CommandResult pool_reset_circuit_breaker(Args args) {
  AdminSubcommand sub;
  sub.missing_error = print_error_pool_address_required;
  sub.missing_usage = "Usage: vmr pool reset-cb <pool>\n";
  sub.preview = [](const AdminRun& run) {
    stderr_write("\n=== RESET CIRCUIT BREAKER ===\n");
    print_pool_field_w6(run.pool_text);
    stderr_write("\nThis will reset the circuit breaker and resume normal operation.\n");
  };
  sub.print_dry_run_line = print_dry_run_mode_w6;
  sub.build = [](const AdminRun& run, Instruction& ix) {
    build_reset_circuit_breaker_ix(ix, run.program_id, run.pool, run.signer->public_key);
  };
  return run_admin_subcommand(args, sub);
}

CommandResult pool_set_rate_limit(Args args) {
  AdminSubcommand sub;
  sub.missing_error = print_error_pool_address_required;
  sub.missing_usage =
      "Usage: vmr pool set-rl <pool> [options]\n"
      "       --max-vol <amount>  Max volume per epoch (0 = unlimited)\n"
      "       --max-swaps <n>     Max swaps per epoch (0 = unlimited)\n";
  sub.missing_is_error = false;
  sub.own_options = kRateLimitOptions;
  sub.preview = [](const AdminRun& run) {
    const uint64_t max_volume = option_value<uint64_t>(*run.scanned, "--max-vol", 0);
    const uint32_t max_swaps = option_value<uint32_t>(*run.scanned, "--max-swaps", 0);
    stderr_write("\n=== SET RATE LIMIT ===\n");
    print_pool_field_w12(run.pool_text);
    stderr_write(fmt::format("Max Volume: {}\nMax Swaps:  {}\n", limit_text(max_volume),
                             limit_text(max_swaps)));
    stderr_write("\nNote: Limits are per 5-minute epoch.\n");
  };
  sub.print_dry_run_line = print_dry_run_mode_w12;
  sub.build = [](const AdminRun& run, Instruction& ix) {
    build_set_rate_limit_ix(ix, run.program_id, run.pool, run.signer->public_key,
                            option_value<uint64_t>(*run.scanned, "--max-vol", 0),
                            option_value<uint32_t>(*run.scanned, "--max-swaps", 0));
  };
  return run_admin_subcommand(args, sub);
}

CommandResult pool_set_oracle(Args args) {
  Pubkey oracle;
  AdminSubcommand sub;
  sub.positional_words = 2;
  sub.missing_usage =
      "Error: Pool address and oracle address required\n"
      "Usage: vmr pool set-oracle <pool> <oracle> [options]\n"
      "       --max-staleness <s>  Max staleness in seconds (default: 300)\n"
      "       --max-dev <bps>      Max deviation in bps (default: 500)\n";
  sub.missing_is_error = false;
  sub.parse_positionals = [&](Args words) -> Result<size_t> {
    auto key = pubkey_from_base58(words[2]);
    if (!key) {
      eprint("Error: Invalid oracle address '{}'\n", words[2]);
      return fail(Error::InvalidAddress);
    }
    oracle = *key;
    return 3;
  };
  sub.own_options = kOracleOptions;
  sub.preview = [&](const AdminRun& run) {
    const OracleLimits limits = oracle_values(*run.scanned);
    const double dev_percent = percent_of_bps(limits.max_dev_bps);
    stderr_write("\n=== SET ORACLE VALIDATION ===\n");
    print_pool_field_w15(run.pool_text);
    std::string text = fmt::format("Oracle:        {}\n", args[2]);
    text += fmt::format("Max Staleness: {} seconds\n", limits.max_staleness_seconds);
    text += fmt::format("Max Deviation: {} bps ({:.1f}%)\n", limits.max_dev_bps, dev_percent);
    text += fmt::format("\nSwaps will fail if price deviates more than {:.1f}% from oracle.\n",
                        dev_percent);
    stderr_write(text);
  };
  sub.print_dry_run_line = print_dry_run_mode_w15;
  sub.build = [&](const AdminRun& run, Instruction& ix) {
    const OracleLimits limits = oracle_values(*run.scanned);
    build_set_oracle_ix(ix, run.program_id, run.pool, run.signer->public_key, oracle,
                        limits.max_staleness_seconds, limits.max_dev_bps);
  };
  return run_admin_subcommand(args, sub);
}

}  // namespace vmr
