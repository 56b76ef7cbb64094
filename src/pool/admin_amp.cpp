// `vmr pool commit-amp`, `ramp-amp` and `stop-ramp`: the authority's three steps of an
// amplification change. The timelock and the ramp are the program's; the command checks only the
// bounds of a ramp before sending.
#include <fmt/format.h>

#include "core/numbers.hpp"
#include "core/output.hpp"
#include "pool/admin_frame.hpp"
#include "pool/instructions.hpp"
#include "pool/printers.hpp"
#include "pool/subcommands.hpp"

namespace vmr {
namespace {

constexpr uint64_t kMinTargetAmp = 1;
constexpr uint64_t kMaxTargetAmp = 100'000;
constexpr int64_t kMinRampSeconds = 86'400;  // one day
constexpr double kSecondsPerDay = 86'400.0;

// The preview's first two lines, shared by the three steps.
void print_amp_heading(std::string_view heading, const AdminRun& run) {
  stderr_write(heading);
  print_pool_field_w13(run.pool_text);
  print_current_amp_field_w13(run.account->amp);
}

}  // namespace

CommandResult pool_commit_amp(Args args) {
  AdminSubcommand sub;
  sub.missing_error = print_error_pool_address_required;
  sub.missing_usage =
      "Usage: vmr pool commit-amp <pool>\n"
      "\nThis starts the 1-hour timelock before amp ramping can begin.\n";
  sub.missing_is_error = false;
  sub.preview = [](const AdminRun& run) {
    print_amp_heading("\n=== COMMIT AMP CHANGE ===\n", run);
    print_timelock_note();
    stderr_write("use 'ramp-amp' to begin the gradual amp change.\n");
  };
  sub.print_dry_run_line = print_dry_run_mode_w13;
  sub.build = [](const AdminRun& run, Instruction& ix) {
    build_commit_amp_ix(ix, run.program_id, run.pool, run.signer->public_key);
  };
  return run_admin_subcommand(args, sub);
}

CommandResult pool_ramp_amp(Args args) {
  uint64_t target = 0;
  int64_t duration = 0;
  AdminSubcommand sub;
  sub.positional_words = 3;
  sub.missing_usage =
      "Error: Pool address, target amp, and duration required\n"
      "Usage: vmr pool ramp-amp <pool> <target_amp> <duration_seconds>\n"
      "       target_amp: 1-100000\n"
      "       duration: min 86400 (1 day)\n";
  sub.missing_is_error = false;
  // Both words are read before either bound is checked.
  sub.parse_positionals = [&](Args words) -> Result<size_t> {
    auto parsed_target = parse_pool_u64(words[2]);
    if (!parsed_target) {
      eprint("Error: Invalid target amp '{}'\n", words[2]);
      return fail(Error::InvalidArgument);
    }
    auto parsed_duration = parse_decimal<int64_t>(words[3]);
    if (!parsed_duration) {
      print_error_invalid_duration(words[3]);
      return fail(Error::InvalidArgument);
    }
    if (*parsed_target < kMinTargetAmp || *parsed_target > kMaxTargetAmp) {
      stderr_write("Error: Target amp must be between 1 and 100,000\n");
      return fail(Error::InvalidArgument);
    }
    if (*parsed_duration < kMinRampSeconds) {
      stderr_write("Error: Duration must be at least 86400 seconds (1 day)\n");
      return fail(Error::InvalidArgument);
    }
    target = *parsed_target;
    duration = *parsed_duration;
    return 4;
  };
  sub.preview = [&](const AdminRun& run) {
    print_amp_heading("\n=== START AMP RAMPING ===\n", run);
    eprint("Target Amp:  {}\n", target);
    eprint("Duration:    {} seconds ({:.1f} days)\n", duration,
           static_cast<double>(duration) / kSecondsPerDay);
  };
  sub.print_dry_run_line = print_dry_run_mode_w13;
  sub.build = [&](const AdminRun& run, Instruction& ix) {
    build_ramp_amp_ix(ix, run.program_id, run.pool, run.signer->public_key, target, duration);
  };
  return run_admin_subcommand(args, sub);
}

CommandResult pool_stop_ramp(Args args) {
  AdminSubcommand sub;
  sub.missing_error = print_error_pool_address_required;
  sub.missing_usage = "Usage: vmr pool stop-ramp <pool>\n";
  sub.preview = [](const AdminRun& run) {
    print_amp_heading("\n=== STOP AMP RAMPING ===\n", run);
    stderr_write("\nThis will stop any ongoing amp ramp and lock in the current amp.\n");
  };
  sub.print_dry_run_line = print_dry_run_mode_w13;
  sub.build = [](const AdminRun& run, Instruction& ix) {
    build_stop_ramp_ix(ix, run.program_id, run.pool, run.signer->public_key);
  };
  return run_admin_subcommand(args, sub);
}

}  // namespace vmr
