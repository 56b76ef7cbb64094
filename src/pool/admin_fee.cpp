// `vmr pool update-fee`, `withdraw-fee` and `pause`: the pool authority's fee and pause switches,
// each one instruction sent through the administration frame.
#include <fmt/format.h>

#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/well_known.hpp"
#include "pool/admin_frame.hpp"
#include "pool/instructions.hpp"
#include "pool/pool_view.hpp"
#include "pool/printers.hpp"
#include "pool/subcommands.hpp"

namespace vmr {
namespace {

// The protocol refuses a swap fee above 10%.
constexpr uint64_t kMaxFeeBps = 1000;

double percent_of_bps(uint64_t bps) { return static_cast<double>(bps) / 100.0; }

std::string_view state_name(bool paused) { return paused ? "PAUSED" : "ACTIVE"; }

// The state word of `pause`: paused, active, or nothing for a toggle.
std::optional<bool> pause_request(std::string_view word) {
  if (word == "on" || word == "true" || word == "1") return true;
  if (word == "off" || word == "false" || word == "0") return false;
  return std::nullopt;
}

}  // namespace

CommandResult pool_update_fee(Args args) {
  uint64_t new_fee = 0;
  AdminSubcommand sub;
  sub.positional_words = 2;
  sub.missing_usage =
      "Error: Pool address and fee (in basis points) required\n"
      "Usage: vmr pool update-fee <pool> <fee_bps>\n"
      "       fee_bps: 0-1000 (0% to 10%)\n";
  sub.missing_is_error = false;
  sub.parse_positionals = [&](Args words) -> Result<size_t> {
    auto fee = parse_pool_u64(words[2]);
    if (!fee) {
      eprint("Error: Invalid fee '{}' - must be a positive integer\n", words[2]);
      return fail(Error::InvalidArgument);
    }
    if (*fee > kMaxFeeBps) {
      stderr_write("Error: Fee cannot exceed 1000 bps (10%)\n");
      return fail(Error::InvalidArgument);
    }
    new_fee = *fee;
    return 3;
  };
  sub.accepts_k = false;
  sub.print_no_keypair = print_error_no_keypair_hint;
  sub.preview = [&](const AdminRun& run) {
    const uint64_t current = run.account->fee_bps;
    stderr_write("\n=== UPDATE FEE PREVIEW ===\n");
    print_pool_field_w13(run.pool_text);
    eprint("Current Fee: {} bps ({:.2f}%)\n", current, percent_of_bps(current));
    eprint("New Fee:     {} bps ({:.2f}%)\n", new_fee, percent_of_bps(new_fee));
  };
  sub.print_dry_run_line = print_dry_run_mode_w13;
  sub.build = [&](const AdminRun& run, Instruction& ix) {
    build_update_fee_ix(ix, run.program_id, run.pool, run.signer->public_key, new_fee);
  };
  return run_admin_subcommand(args, sub);
}

CommandResult pool_withdraw_fee(Args args) {
  Pubkey token0_account, token1_account;
  AdminSubcommand sub;
  sub.missing_error = print_error_pool_address_required;
  sub.missing_usage = "Usage: vmr pool withdraw-fee <pool>\n";
  sub.accepts_k = false;
  sub.prepare = [&](const AdminRun& run) -> CommandResult {
    const Pubkey& owner = run.signer->public_key;
    auto ata0 = derive_ata(owner, run.account->mint0, kTokenProgramId);
    if (!ata0) {
      stderr_write("Error: Failed to derive destination token 0 ATA\n");
      return fail(Error::InvalidArgument);
    }
    auto ata1 = derive_ata(owner, run.account->mint1, kTokenProgramId);
    if (!ata1) {
      stderr_write("Error: Failed to derive destination token 1 ATA\n");
      return fail(Error::InvalidArgument);
    }
    token0_account = *ata0;
    token1_account = *ata1;
    return {};
  };
  sub.preview = [](const AdminRun& run) {
    const PoolAccount& pool = *run.account;
    stderr_write("\n=== WITHDRAW FEE PREVIEW ===\n");
    print_pool_field_w14(run.pool_text);
    eprint("Admin Fee 0:  {:.6f} ({} raw)\n",
           human_amount(pool.admin_fee0, view_mint(pool.mint0).decimals), pool.admin_fee0);
    eprint("Admin Fee 1:  {:.6f} ({} raw)\n",
           human_amount(pool.admin_fee1, view_mint(pool.mint1).decimals), pool.admin_fee1);
  };
  sub.print_dry_run_line = print_dry_run_mode_w14;
  sub.nothing_to_send = [](const AdminRun& run) -> std::optional<std::string_view> {
    if (run.account->admin_fee0 == 0 && run.account->admin_fee1 == 0) {
      return "No admin fees to withdraw.\n";
    }
    return std::nullopt;
  };
  sub.build = [&](const AdminRun& run, Instruction& ix) {
    const PoolAccount& pool = *run.account;
    build_withdraw_admin_fees_ix(ix, run.program_id, run.pool, pool.vault0, pool.vault1,
                                 token0_account, token1_account, run.signer->public_key,
                                 kTokenProgramId);
  };
  sub.compute_units = kComputeUnitsWithdrawFee;
  return run_admin_subcommand(args, sub);
}

CommandResult pool_pause(Args args) {
  std::optional<bool> requested;
  AdminSubcommand sub;
  sub.missing_error = print_error_pool_address_required;
  sub.missing_usage = "Usage: vmr pool pause <pool> [on|off]\n";
  // A word 2 that names no state is not consumed: the request toggles and the word is scanned
  // as an option (so `pause <pool> --dry-run` toggles under a dry run).
  sub.parse_positionals = [&](Args words) -> Result<size_t> {
    if (words.size() > 2) requested = pause_request(words[2]);
    return requested ? 3 : 2;
  };
  sub.accepts_k = false;
  const auto new_state = [&](const AdminRun& run) {
    return requested.value_or(!run.account->paused);
  };
  sub.preview = [&](const AdminRun& run) {
    stderr_write("\n=== PAUSE POOL PREVIEW ===\n");
    print_pool_field_w15(run.pool_text);
    eprint("Current State: {}\n", state_name(run.account->paused));
    eprint("New State:     {}\n", state_name(new_state(run)));
  };
  sub.print_dry_run_line = print_dry_run_mode_w15;
  sub.nothing_to_send = [&](const AdminRun& run) -> std::optional<std::string_view> {
    if (new_state(run) == run.account->paused) return "Pool is already in the target state.\n";
    return std::nullopt;
  };
  sub.build = [&](const AdminRun& run, Instruction& ix) {
    build_set_paused_ix(ix, run.program_id, run.pool, run.signer->public_key, new_state(run));
  };
  return run_admin_subcommand(args, sub);
}

}  // namespace vmr
