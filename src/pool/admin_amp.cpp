/*
 * Turns the words of the three amplification commands into one instruction each. The handlers
 * share one path: read the positional words, scan the options, open the admin session, print a
 * preview, build the instruction and hand it to send_and_report. A step that fails ends the
 * handler there, so no preview or instruction is made from a word that did not parse. The session
 * and the pool account arrive together from open_admin_session, and the account supplies the
 * current amp that the preview shows. The handlers share constants and a heading printer but no
 * changing state.
 */
#include "pool/admin_amp.hpp"

#include <fmt/format.h>

#include "core/console.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"
#include "pool/instructions.hpp"
#include "pool/pool_session.hpp"
#include "pool/printers.hpp"

namespace vmr {
namespace {

// Both bounds are inclusive: 1 and 100,000 pass, 0 and 100,001 are refused. The usage text and the
// range message in pool_ramp_amp spell the same numbers by hand, so they must change together.
constexpr uint64_t kMinTargetAmp = 1;
constexpr uint64_t kMaxTargetAmp = 100'000;
// Signed like the duration it is compared with, so a negative duration would also fall below it.
constexpr int64_t kMinRampSeconds = 86'400;  // one day
// A double, so that the division in the preview keeps its fraction: 129,600 seconds come out as
// 1.5 days.
constexpr double kSecondsPerDay = 86'400.0;

// The amplification steps take `-k` as well as `--keypair`.
constexpr OptionSpec kAmpOptions[] = {kKeypairOrKOption, kPriorityFeeOption, kDryRunOption};

// The preview's first two lines, shared by the three steps.
void print_amp_heading(std::string_view heading, std::string_view pool_text, uint64_t amp) {
  // The heading brings its own line breaks. The width of 13 matches the hand-padded "Target Amp:
  // " and "Duration:    " labels in pool_ramp_amp, so the two must change together.
  stderr_write(heading);
  print_field("Pool:", 13, pool_text);
  print_field("Current Amp:", 13, amp);
}

}  // namespace

CommandResult pool_commit_amp(const Context& ctx, Args words) {
  auto pool = required_address_word(
      words, pool_wording("Usage: vmr pool commit-amp <pool>\n"
                          "\n"
                          "This starts the 1-hour timelock before amp ramping can begin.\n"));
  // This error already serves as the command's result, so it is returned as it is; the plain
  // errors further down go through fail().
  if (!pool) return pool.error();
  auto scanned = scan_send_options(words, 1, kAmpOptions, {"vmr pool commit-amp"});
  if (!scanned) return fail(scanned.error());
  auto opened = open_admin_session(ctx, send_flags(*scanned), *pool, words[0]);
  if (!opened) return fail(opened.error());
  const auto& [session, account] = *opened;
  print_amp_heading("\n=== COMMIT AMP CHANGE ===\n", words[0], account.amp);
  print_timelock_note();
  stderr_write("use 'ramp-amp' to begin the gradual amp change.\n");
  print_preview_end(session.flags.dry_run, 13);
  // The span passed to send_and_report only borrows this local, so it must stay alive until that
  // call returns.
  Instruction ix;
  build_commit_amp_ix(ix, session.program_id(), *pool, session.signer.public_key);
  return send_and_report(session, std::span(&ix, 1), kComputeUnitsAdmin);
}

// Checks everything typed before the session is opened: word count, pool, both numbers, their
// bounds, then the options. The order decides which message a command with several mistakes gets.
CommandResult pool_ramp_amp(const Context& ctx, Args words) {
  // Options count as words here: `<pool> 500 --dry-run` has three words, passes this test and is
  // then refused for the invalid duration '--dry-run'.
  if (words.size() < 3) {
    stderr_write(
        "Error: Pool address, target amp, and duration required\n"
        "Usage: vmr pool ramp-amp <pool> <target_amp> <duration_seconds>\n"
        "       target_amp: 1-100000\n"
        "       duration: min 86400 (1 day)\n");
    return fail(Error::MissingArgument);
  }
  auto pool = parse_pool_word(words[0]);
  if (!pool) return fail(pool.error());
  // Both words are read before either bound is checked.
  auto target = parse_pool_u64(words[1]);
  if (!target) {
    eprint("Error: Invalid target amp '{}'\n", shown_word(words[1]));
    return fail(Error::InvalidArgument);
  }
  auto duration = parse_decimal<int64_t>(words[2]);
  if (!duration) {
    eprint("Error: Invalid duration '{}'\n", shown_word(words[2]));
    return fail(Error::InvalidArgument);
  }
  if (*target < kMinTargetAmp || *target > kMaxTargetAmp) {
    stderr_write("Error: Target amp must be between 1 and 100,000\n");
    return fail(Error::InvalidArgument);
  }
  // 86,399 is refused and 86,400 passes. No upper bound is applied to the duration here.
  if (*duration < kMinRampSeconds) {
    stderr_write("Error: Duration must be at least 86400 seconds (1 day)\n");
    return fail(Error::InvalidArgument);
  }
  auto scanned = scan_send_options(words, 3, kAmpOptions, {"vmr pool ramp-amp"});
  if (!scanned) return fail(scanned.error());
  auto opened = open_admin_session(ctx, send_flags(*scanned), *pool, words[0]);
  if (!opened) return fail(opened.error());
  const auto& [session, account] = *opened;
  print_amp_heading("\n=== START AMP RAMPING ===\n", words[0], account.amp);
  eprint("Target Amp:  {}\n", *target);
  // The days are for reading only: 100,000 seconds show as 1.2 days, while the instruction gets
  // the exact seconds.
  eprint("Duration:    {} seconds ({:.1f} days)\n", *duration,
         static_cast<double>(*duration) / kSecondsPerDay);
  print_preview_end(session.flags.dry_run, 13);
  Instruction ix;
  build_ramp_amp_ix(ix, session.program_id(), *pool, session.signer.public_key, *target, *duration);
  return send_and_report(session, std::span(&ix, 1), kComputeUnitsAdmin);
}

CommandResult pool_stop_ramp(const Context& ctx, Args words) {
  auto pool = required_address_word(words, pool_wording("Usage: vmr pool stop-ramp <pool>\n"));
  if (!pool) return pool.error();
  auto scanned = scan_send_options(words, 1, kAmpOptions, {"vmr pool stop-ramp"});
  if (!scanned) return fail(scanned.error());
  auto opened = open_admin_session(ctx, send_flags(*scanned), *pool, words[0]);
  if (!opened) return fail(opened.error());
  // The two names refer into `opened`, so it must outlive their use. The dry-run flag travels
  // inside session.flags, and the same instruction is built with or without it.
  const auto& [session, account] = *opened;
  print_amp_heading("\n=== STOP AMP RAMPING ===\n", words[0], account.amp);
  stderr_write("\nThis will stop any ongoing amp ramp and lock in the current amp.\n");
  print_preview_end(session.flags.dry_run, 13);
  Instruction ix;
  build_stop_ramp_ix(ix, session.program_id(), *pool, session.signer.public_key);
  return send_and_report(session, std::span(&ix, 1), kComputeUnitsAdmin);
}

}  // namespace vmr
