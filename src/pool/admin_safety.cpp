/*
 * Sets or resets a pool's circuit breaker and sets its rate limits and oracle limits. The option
 * tables make the scan refuse a value that does not fit its field; after the scan, the handlers
 * read typed values and put defaults in place of options that were not given. Each handler opens
 * an admin session, previews the values it is about to send and passes one instruction to
 * send_and_report. The defaults are fixed in this code and not taken from the pool, so a setting
 * left out is sent as its default.
 */
#include "pool/admin_safety.hpp"

#include <fmt/format.h>

#include <limits>

#include "core/console.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"
#include "pool/instructions.hpp"
#include "pool/pool_session.hpp"
#include "pool/pool_view.hpp"
#include "pool/printers.hpp"

namespace vmr {
namespace {

// Previews turn slot counts into times at 0.4 seconds per slot.
constexpr double kSecondsPerSlot = 0.4;

// Resetting takes no values, so this is just the shared set of options.
constexpr OptionSpec kResetOptions[] = {kKeypairOrKOption, kPriorityFeeOption, kDryRunOption};
// Every value is a number of its field's width, as typed: one that does not read or fit is refused
// by the scan, never sent as the field's default.
constexpr OptionSpec kCircuitBreakerOptions[] = {
    kKeypairOrKOption,
    kPriorityFeeOption,
    kDryRunOption,
    {"--price-dev", OptionKind::StrictNumber, {}, reads_as_number<uint16_t>},
    {"--volume-mult", OptionKind::StrictNumber, {}, reads_as_number<uint16_t>},
    {"--cooldown", OptionKind::StrictNumber, {}, reads_as_number<uint32_t>},
    {"--auto-resume", OptionKind::StrictNumber, {}, reads_as_number<uint32_t>},
};
// --max-vol names no narrower width because it is read as uint64_t, while --max-swaps must fit 32
// bits.
constexpr OptionSpec kRateLimitOptions[] = {
    kKeypairOrKOption,
    kPriorityFeeOption,
    kDryRunOption,
    {"--max-vol", OptionKind::StrictNumber},
    {"--max-swaps", OptionKind::StrictNumber, {}, reads_as_number<uint32_t>},
};
// The widths here must agree with the number_as calls in oracle_values. A --max-dev of 70000 is
// above the 16-bit maximum of 65535, so the scan refuses it.
constexpr OptionSpec kOracleOptions[] = {
    kKeypairOrKOption,
    kPriorityFeeOption,
    kDryRunOption,
    {"--max-staleness", OptionKind::StrictNumber, {}, reads_as_number<uint32_t>},
    {"--max-dev", OptionKind::StrictNumber, {}, reads_as_number<uint16_t>},
};

// Zero stands for no limit, as the usage text of pool_set_rate_limit says: 0 reads "unlimited" and
// 5000 reads "5000".
std::string limit_text(uint64_t limit) {
  return limit == 0 ? std::string("unlimited") : fmt::format("{}", limit);
}

// Defaults for options that are not typed. The usage text of pool_set_circuit_breaker repeats
// these numbers by hand, so both must change together. At 0.4 seconds per slot, 9000 slots are
// 3600 seconds or 60 minutes, and 54000 slots are 21600 seconds or 6 hours.
struct CircuitBreaker {
  uint16_t price_dev_bps = 1000;
  uint16_t volume_mult = 10;
  uint32_t cooldown_slots = 9000;
  uint32_t auto_resume_slots = 54000;
};

// Fills each field on its own: with `--cooldown 150` alone the result is 1000, 10, 150 and 54000.
// The option names must match the table exactly, since the lookup is by text.
CircuitBreaker circuit_breaker_values(const ScannedOptions& scanned) {
  const CircuitBreaker d;
  return CircuitBreaker{
      .price_dev_bps = scanned.number_as<uint16_t>("--price-dev").value_or(d.price_dev_bps),
      .volume_mult = scanned.number_as<uint16_t>("--volume-mult").value_or(d.volume_mult),
      .cooldown_slots = scanned.number_as<uint32_t>("--cooldown").value_or(d.cooldown_slots),
      .auto_resume_slots =
          scanned.number_as<uint32_t>("--auto-resume").value_or(d.auto_resume_slots),
  };
}

// The defaults are 300 seconds and 500 bps, which is 5%. The usage text of pool_set_oracle states
// the same numbers.
struct OracleLimits {
  uint32_t max_staleness_seconds = 300;
  uint16_t max_dev_bps = 500;
};

// Works like circuit_breaker_values: an option that was not typed takes the default from an
// untouched OracleLimits, independently of the other.
OracleLimits oracle_values(const ScannedOptions& scanned) {
  const OracleLimits d;
  return OracleLimits{
      .max_staleness_seconds =
          scanned.number_as<uint32_t>("--max-staleness").value_or(d.max_staleness_seconds),
      .max_dev_bps = scanned.number_as<uint16_t>("--max-dev").value_or(d.max_dev_bps),
  };
}

}  // namespace

// Sends all four settings in one instruction, so changing one of them means typing again any other
// that should differ from its default.
CommandResult pool_set_circuit_breaker(const Context& ctx, Args words) {
  auto pool = required_address_word(
      words, pool_wording("Usage: vmr pool set-cb <pool> [options]\n"
                          "       --price-dev <bps>   Price deviation trigger (default: 1000)\n"
                          "       --volume-mult <n>   Volume multiplier trigger (default: 10)\n"
                          "       --cooldown <slots>  Cooldown slots (default: 9000)\n"
                          "       --auto-resume <s>   Auto-resume slots (default: 54000)\n"));
  if (!pool) return pool.error();
  const std::string_view pool_text = words[0];
  auto scanned =
      scan_send_options(words, 1, kCircuitBreakerOptions, {"vmr pool set-circuit-breaker"});
  if (!scanned) return fail(scanned.error());
  auto opened = open_admin_session(ctx, send_flags(*scanned), *pool, pool_text);
  if (!opened) return fail(opened.error());
  const SendSession& session = opened->session;
  // The same `cb` feeds the preview and the instruction, so what is shown is what is sent.
  const CircuitBreaker cb = circuit_breaker_values(*scanned);

  std::string text = "\n=== SET CIRCUIT BREAKER ===\n";
  // "Pool:" is one column narrower than the other labels of this block.
  text += fmt::format("Pool:           {}\n", pool_text);
  // 1000 bps show as 10.0%. This label and its space fill 17 columns, the width handed to
  // print_preview_end below.
  text += fmt::format("Price Deviation: {} bps ({:.1f}%)\n", cb.price_dev_bps,
                      percent_of_bps(cb.price_dev_bps));
  text += fmt::format("Volume Mult:     {}x\n", cb.volume_mult);
  // The multiplication is done in double, so a large 32-bit slot count cannot wrap. The result is
  // rounded to whole minutes: 100 slots are 40 seconds and show as ~1 min.
  text += fmt::format("Cooldown:        {} slots (~{:.0f} min)\n", cb.cooldown_slots,
                      cb.cooldown_slots * kSecondsPerSlot / 60.0);
  // Rounded to whole hours, so short waits lose their detail: 2000 slots are 800 seconds and show
  // as ~0 hr. The slot count beside it stays exact.
  text += fmt::format("Auto Resume:     {} slots (~{:.0f} hr)\n", cb.auto_resume_slots,
                      cb.auto_resume_slots * kSecondsPerSlot / 3600.0);
  stderr_write(text);
  print_preview_end(session.flags.dry_run, 17);
  Instruction ix;
  // The first two values are both 16-bit and the last two both 32-bit, so swapping a pair would
  // still compile. Keep the order of the arguments.
  build_set_circuit_breaker_ix(ix, session.program_id(), *pool, session.signer.public_key,
                               cb.price_dev_bps, cb.volume_mult, cb.cooldown_slots,
                               cb.auto_resume_slots);
  return send_and_report(session, std::span(&ix, 1), kComputeUnitsAdmin);
}

// Names only the pool: the instruction carries no thresholds, and the preview shows neither the
// breaker's settings nor whether it has tripped.
CommandResult pool_reset_circuit_breaker(const Context& ctx, Args words) {
  auto pool = required_address_word(words, pool_wording("Usage: vmr pool reset-cb <pool>\n"));
  if (!pool) return pool.error();
  const std::string_view pool_text = words[0];
  auto scanned = scan_send_options(words, 1, kResetOptions, {"vmr pool reset-circuit-breaker"});
  if (!scanned) return fail(scanned.error());
  auto opened = open_admin_session(ctx, send_flags(*scanned), *pool, pool_text);
  if (!opened) return fail(opened.error());
  const SendSession& session = opened->session;

  stderr_write("\n=== RESET CIRCUIT BREAKER ===\n");
  // "Pool:" is the only label in this block, so a width of 6 is enough.
  print_field("Pool:", 6, pool_text);
  stderr_write("\nThis will reset the circuit breaker and resume normal operation.\n");
  print_preview_end(session.flags.dry_run, 6);
  Instruction ix;
  build_reset_circuit_breaker_ix(ix, session.program_id(), *pool, session.signer.public_key);
  return send_and_report(session, std::span(&ix, 1), kComputeUnitsAdmin);
}

// Always sends both limits. With no options typed, both are 0 and the preview shows "unlimited"
// twice; with `--max-swaps 50` alone, the volume is still sent as 0.
CommandResult pool_set_rate_limit(const Context& ctx, Args words) {
  auto pool = required_address_word(
      words, pool_wording("Usage: vmr pool set-rl <pool> [options]\n"
                          "       --max-vol <amount>  Max volume per epoch (0 = unlimited)\n"
                          "       --max-swaps <n>     Max swaps per epoch (0 = unlimited)\n"));
  if (!pool) return pool.error();
  const std::string_view pool_text = words[0];
  auto scanned = scan_send_options(words, 1, kRateLimitOptions, {"vmr pool set-rate-limit"});
  if (!scanned) return fail(scanned.error());
  auto opened = open_admin_session(ctx, send_flags(*scanned), *pool, pool_text);
  if (!opened) return fail(opened.error());
  const SendSession& session = opened->session;
  // Leaving the option out and typing 0 give the same value, so the two cases cannot be told apart
  // from here on.
  const uint64_t max_volume = scanned->number_as<uint64_t>("--max-vol").value_or(0);
  const uint32_t max_swaps = scanned->number_as<uint32_t>("--max-swaps").value_or(0);

  stderr_write("\n=== SET RATE LIMIT ===\n");
  print_field("Pool:", 12, pool_text);
  // The labels are padded by hand to the 12 columns used for "Pool:" above.
  stderr_write(fmt::format("Max Volume: {}\nMax Swaps:  {}\n", limit_text(max_volume),
                           limit_text(max_swaps)));
  // The epoch length is fixed wording here, not a value read from the pool.
  stderr_write("\nNote: Limits are per 5-minute epoch.\n");
  print_preview_end(session.flags.dry_run, 12);
  Instruction ix;
  build_set_rate_limit_ix(ix, session.program_id(), *pool, session.signer.public_key, max_volume,
                          max_swaps);
  return send_and_report(session, std::span(&ix, 1), kComputeUnitsAdmin);
}

// Needs the pool and the oracle address, and takes both limits as options. Both addresses are
// decoded before the options are scanned, so a bad address is reported ahead of a bad option.
CommandResult pool_set_oracle(const Context& ctx, Args words) {
  if (words.size() < 2) {
    stderr_write(
        "Error: Pool address and oracle address required\n"
        "Usage: vmr pool set-oracle <pool> <oracle> [options]\n"
        "       --max-staleness <s>  Max staleness in seconds (default: 300)\n"
        "       --max-dev <bps>      Max deviation in bps (default: 500)\n");
    return fail(Error::MissingArgument);
  }
  const std::string_view pool_text = words[0];
  auto pool = parse_pool_word(pool_text);
  if (!pool) return fail(pool.error());
  // Checks only that the word decodes to a key. Nothing here looks up the oracle account, so the
  // preview cannot tell what the address holds.
  auto oracle = pubkey_from_base58(words[1]);
  if (!oracle) {
    eprint("Error: Invalid oracle address '{}'\n", shown_address_word(words[1]));
    return fail(Error::InvalidAddress);
  }
  // The scan starts at index 2, after the pool and the oracle.
  auto scanned = scan_send_options(words, 2, kOracleOptions, {"vmr pool set-oracle"});
  if (!scanned) return fail(scanned.error());
  auto opened = open_admin_session(ctx, send_flags(*scanned), *pool, pool_text);
  if (!opened) return fail(opened.error());
  const SendSession& session = opened->session;
  const OracleLimits limits = oracle_values(*scanned);
  // Worked out once because the preview prints it twice; 1234 bps show as 12.3% both times. The
  // instruction gets the whole basis points, so this rounding does not reach it.
  const double dev_percent = percent_of_bps(limits.max_dev_bps);

  stderr_write("\n=== SET ORACLE VALIDATION ===\n");
  print_field("Pool:", 15, pool_text);
  // Shows the oracle as typed, while the instruction below gets the key decoded from that same
  // word.
  std::string text = fmt::format("Oracle:        {}\n", words[1]);
  text += fmt::format("Max Staleness: {} seconds\n", limits.max_staleness_seconds);
  text += fmt::format("Max Deviation: {} bps ({:.1f}%)\n", limits.max_dev_bps, dev_percent);
  text += fmt::format("\nSwaps will fail if price deviates more than {:.1f}% from oracle.\n",
                      dev_percent);
  stderr_write(text);
  print_preview_end(session.flags.dry_run, 15);
  Instruction ix;
  // Staleness comes before deviation. Both are plain integers, so check the order here whenever
  // the builder's parameters change.
  build_set_oracle_ix(ix, session.program_id(), *pool, session.signer.public_key, *oracle,
                      limits.max_staleness_seconds, limits.max_dev_bps);
  return send_and_report(session, std::span(&ix, 1), kComputeUnitsAdmin);
}

}  // namespace vmr
