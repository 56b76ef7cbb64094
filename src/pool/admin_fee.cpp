/*
 * Changes a pool's swap fee, pays out its collected admin fees and switches its paused state. The
 * handlers check the typed words first, then open an admin session and work from the pool account
 * it returns: for the old fee, the fee balances and vaults, or the current state. Withdrawing and
 * pausing can end with success after the preview without sending, when the account shows nothing
 * to do. Otherwise one instruction goes to send_and_report.
 */
#include "pool/admin_fee.hpp"

#include <fmt/format.h>

#include "core/console.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/well_known.hpp"
#include "pool/instructions.hpp"
#include "pool/pool_session.hpp"
#include "pool/pool_view.hpp"
#include "pool/printers.hpp"

namespace vmr {
namespace {

// The protocol refuses a swap fee above 10%.
constexpr uint64_t kMaxFeeBps = 1000;

// The fee and pause switches take no `-k`.
constexpr OptionSpec kFeeOptions[] = {kKeypairOption, kPriorityFeeOption, kDryRunOption};

// Wording for the preview only; the instruction carries the bool.
std::string_view state_name(bool paused) { return paused ? "PAUSED" : "ACTIVE"; }

// The state word of `pause`: paused, active, or nothing for a toggle.
std::optional<bool> pause_request(std::string_view word) {
  // The match is exact and case-sensitive, so "ON" names no state and is left for the option scan.
  if (word == "on" || word == "true" || word == "1") return true;
  if (word == "off" || word == "false" || word == "0") return false;
  return std::nullopt;
}

}  // namespace

CommandResult pool_update_fee(const Context& ctx, Args words) {
  if (words.size() < 2) {
    stderr_write(
        "Error: Pool address and fee (in basis points) required\n"
        "Usage: vmr pool update-fee <pool> <fee_bps>\n"
        "       fee_bps: 0-1000 (0% to 10%)\n");
    return fail(Error::MissingArgument);
  }
  const std::string_view pool_text = words[0];
  auto pool = parse_pool_word(pool_text);
  if (!pool) return fail(pool.error());
  auto new_fee = parse_amount_word(words[1], "fee");
  if (!new_fee) return fail(new_fee.error());
  // Only the upper bound needs a test: 1000 passes, 1001 is refused, and 0 is a valid fee
  // according to the usage text.
  if (*new_fee > kMaxFeeBps) {
    stderr_write("Error: Fee cannot exceed 1000 bps (10%)\n");
    return fail(Error::InvalidArgument);
  }
  auto scanned = scan_send_options(words, 2, kFeeOptions, {"vmr pool update-fee"});
  if (!scanned) return fail(scanned.error());
  // Sets one field and leaves the rest of the wording at its defaults. The other two handlers pass
  // no wording and take the default argument.
  const SignerWording signer{.no_keypair = kNoKeypairHintLine};
  auto opened = open_admin_session(ctx, send_flags(*scanned), *pool, pool_text, signer);
  if (!opened) return fail(opened.error());
  const auto& [session, account] = *opened;

  stderr_write("\n=== UPDATE FEE PREVIEW ===\n");
  print_field("Pool:", 13, pool_text);
  // Basis points are hundredths of a percent, so 30 bps show as 0.30%.
  eprint("Current Fee: {} bps ({:.2f}%)\n", account.fee_bps, percent_of_bps(account.fee_bps));
  eprint("New Fee:     {} bps ({:.2f}%)\n", *new_fee, percent_of_bps(*new_fee));
  print_preview_end(session.flags.dry_run, 13);
  Instruction ix;
  build_update_fee_ix(ix, session.program_id(), *pool, session.signer.public_key, *new_fee);
  return send_and_report(session, std::span(&ix, 1), kComputeUnitsAdmin);
}

CommandResult pool_withdraw_fee(const Context& ctx, Args words) {
  auto pool = required_address_word(words, pool_wording("Usage: vmr pool withdraw-fee <pool>\n"));
  if (!pool) return pool.error();
  const std::string_view pool_text = words[0];
  auto scanned = scan_send_options(words, 1, kFeeOptions, {"vmr pool withdraw-fee"});
  if (!scanned) return fail(scanned.error());
  auto opened = open_admin_session(ctx, send_flags(*scanned), *pool, pool_text);
  if (!opened) return fail(opened.error());
  const auto& [session, account] = *opened;
  // Refers into the session held by `opened`. The signer is both the authority of the withdrawal
  // and the owner of the accounts that receive the tokens.
  const Pubkey& owner = session.signer.public_key;
  // An associated token account's address depends on the owner, the mint and the token program, so
  // the program id used here must be the one given to the instruction below. Index 0 has to stay
  // with mint0 and vault0, and index 1 with mint1 and vault1.
  auto token0_account = derive_ata(owner, account.mint0, kTokenProgramId);
  if (!token0_account) {
    stderr_write("Error: Failed to derive destination token 0 ATA\n");
    return fail(Error::InvalidArgument);
  }
  auto token1_account = derive_ata(owner, account.mint1, kTokenProgramId);
  if (!token1_account) {
    stderr_write("Error: Failed to derive destination token 1 ATA\n");
    return fail(Error::InvalidArgument);
  }

  stderr_write("\n=== WITHDRAW FEE PREVIEW ===\n");
  print_field("Pool:", 14, pool_text);
  // With 6 decimals, 1,500,000 raw shows as 1.500000. The raw figure is printed too because six
  // places can hide small amounts: 1 raw unit of a 9-decimal mint shows as 0.000000.
  eprint("Admin Fee 0:  {:.6f} ({} raw)\n",
         human_amount(account.admin_fee0, view_mint(account.mint0).decimals), account.admin_fee0);
  eprint("Admin Fee 1:  {:.6f} ({} raw)\n",
         human_amount(account.admin_fee1, view_mint(account.mint1).decimals), account.admin_fee1);
  print_preview_end(session.flags.dry_run, 14);
  // Tested after the preview, so the zero balances are still shown. A balance in either token is
  // enough to go on and send.
  if (account.admin_fee0 == 0 && account.admin_fee1 == 0) {
    stderr_write("No admin fees to withdraw.\n");
    return {};
  }
  Instruction ix;
  build_withdraw_admin_fees_ix(ix, session.program_id(), *pool, account.vault0, account.vault1,
                               *token0_account, *token1_account, owner, kTokenProgramId);
  return send_and_report(session, std::span(&ix, 1), kComputeUnitsWithdrawFee);
}

// Sets the state named by the second word, or flips the current one when no state is named.
CommandResult pool_pause(const Context& ctx, Args words) {
  auto pool = required_address_word(words, pool_wording("Usage: vmr pool pause <pool> [on|off]\n"));
  if (!pool) return pool.error();
  const std::string_view pool_text = words[0];
  // A word 2 that names no state is not consumed: the request toggles and the word is scanned
  // as an option (so `pause <pool> --dry-run` toggles under a dry run).
  const std::optional<bool> requested = words.size() > 1 ? pause_request(words[1]) : std::nullopt;
  // Tests whether a state was given, not which one: `off` holds false but still counts as
  // consumed, so the options start at index 2.
  auto scanned = scan_send_options(words, requested ? 2 : 1, kFeeOptions, {"vmr pool pause"});
  if (!scanned) return fail(scanned.error());
  auto opened = open_admin_session(ctx, send_flags(*scanned), *pool, pool_text);
  if (!opened) return fail(opened.error());
  const auto& [session, account] = *opened;
  // The toggle depends on the account just read: without a state word, a paused pool gives false
  // here and an active one gives true.
  const bool new_state = requested.value_or(!account.paused);

  stderr_write("\n=== PAUSE POOL PREVIEW ===\n");
  print_field("Pool:", 15, pool_text);
  eprint("Current State: {}\n", state_name(account.paused));
  eprint("New State:     {}\n", state_name(new_state));
  print_preview_end(session.flags.dry_run, 15);
  // Only an explicit state word can end here, because a toggle always differs from the current
  // state.
  if (new_state == account.paused) {
    stderr_write("Pool is already in the target state.\n");
    return {};
  }
  Instruction ix;
  // Sends the resulting state, not a request to flip, so the instruction matches the preview.
  build_set_paused_ix(ix, session.program_id(), *pool, session.signer.public_key, new_state);
  return send_and_report(session, std::span(&ix, 1), kComputeUnitsAdmin);
}

}  // namespace vmr
