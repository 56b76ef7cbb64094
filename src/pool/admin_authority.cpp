/*
 * Builds the instructions that propose a new pool authority, accept the proposal or cancel it.
 * Proposing and cancelling open an admin session, which brings the pool account along; accepting
 * opens a plain send session with no account. Each handler decodes its addresses and scans its
 * options before it opens a session, then prints a preview and passes a single instruction to
 * send_and_report. The option table is the one thing the handlers share here.
 */
#include "pool/admin_authority.hpp"

#include "core/console.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"
#include "pool/instructions.hpp"
#include "pool/pool_session.hpp"
#include "pool/printers.hpp"

namespace vmr {
namespace {

constexpr OptionSpec kAuthorityOptions[] = {kKeypairOrKOption, kPriorityFeeOption, kDryRunOption};

}  // namespace

// Takes two addresses, so the option scan starts at index 2. The signer's key goes into the
// instruction as the acting side and the second address as the proposed authority.
CommandResult pool_init_auth(const Context& ctx, Args words) {
  if (words.size() < 2) {
    stderr_write(
        "Error: Pool address and new authority required\n"
        "Usage: vmr pool init-auth <pool> <new_authority>\n");
    return fail(Error::MissingArgument);
  }
  const std::string_view pool_text = words[0];
  auto pool = parse_pool_word(pool_text);
  if (!pool) return fail(pool.error());
  // The second address is decoded and refused here with its own wording, so the user can tell
  // which of the two is wrong. The result is InvalidAddress, while too few words give
  // MissingArgument.
  auto new_authority = pubkey_from_base58(words[1]);
  if (!new_authority) {
    eprint("Error: Invalid new authority address '{}'\n", shown_address_word(words[1]));
    return fail(Error::InvalidAddress);
  }
  auto scanned = scan_send_options(words, 2, kAuthorityOptions, {"vmr pool init-auth"});
  if (!scanned) return fail(scanned.error());
  auto opened = open_admin_session(ctx, send_flags(*scanned), *pool, pool_text);
  if (!opened) return fail(opened.error());
  const auto& [session, account] = *opened;

  stderr_write("\n=== INITIATE AUTHORITY TRANSFER ===\n");
  print_field("Pool:", 15, pool_text);
  // This key is encoded from the account that was read, whereas the pool and the new authority are
  // echoed as typed. The label is padded by hand to the 15 columns that print_field is given.
  eprint("Current Auth:  {}\n", to_base58(account.authority));
  print_field("New Authority:", 15, words[1]);
  print_timelock_note();
  stderr_write("the new authority must call 'complete-auth' to finalize.\n");
  print_preview_end(session.flags.dry_run, 15);
  Instruction ix;
  build_initiate_authority_transfer_ix(ix, session.program_id(), *pool, session.signer.public_key,
                                       *new_authority);
  return send_and_report(session, std::span(&ix, 1), kComputeUnitsAdmin);
}

// No address for the new authority is taken from the command line: the public key of the loaded
// key pair fills that place in both the preview and the instruction. Running it with another key
// pair therefore names another authority.
CommandResult pool_complete_auth(const Context& ctx, Args words) {
  auto pool = required_address_word(
      words, pool_wording("Usage: vmr pool complete-auth <pool>\n"
                          "\n"
                          "This must be called by the new authority to complete the transfer.\n"));
  if (!pool) return pool.error();
  const std::string_view pool_text = words[0];
  auto scanned = scan_send_options(words, 1, kAuthorityOptions, {"vmr pool complete-auth"});
  if (!scanned) return fail(scanned.error());
  // A plain send session is opened because the signer is not the pool's authority yet. It brings
  // no account, so the preview cannot show the current authority. The result is the session
  // itself, hence `session->` below where the other handlers unpack a pair.
  auto session = open_send_session(ctx, send_flags(*scanned), kAdminSignerWording);
  if (!session) return fail(session.error());

  stderr_write("\n=== COMPLETE AUTHORITY TRANSFER ===\n");
  print_field("Pool:", 15, pool_text);
  print_field("New Authority:", 15, to_base58(session->signer.public_key));
  stderr_write("\nThis will transfer pool authority to your wallet.\n");
  print_preview_end(session->flags.dry_run, 15);
  Instruction ix;
  build_complete_authority_transfer_ix(ix, session->program_id(), *pool,
                                       session->signer.public_key);
  return send_and_report(*session, std::span(&ix, 1), kComputeUnitsAdmin);
}

// Needs the pool alone: the instruction carries no proposed address, and the preview does not say
// whether a transfer is pending.
CommandResult pool_cancel_auth(const Context& ctx, Args words) {
  auto pool = required_address_word(words, pool_wording("Usage: vmr pool cancel-auth <pool>\n"));
  if (!pool) return pool.error();
  const std::string_view pool_text = words[0];
  auto scanned = scan_send_options(words, 1, kAuthorityOptions, {"vmr pool cancel-auth"});
  if (!scanned) return fail(scanned.error());
  auto opened = open_admin_session(ctx, send_flags(*scanned), *pool, pool_text);
  if (!opened) return fail(opened.error());
  // Binds just the session half of the pair, since nothing from the account is printed or sent.
  const SendSession& session = opened->session;

  stderr_write("\n=== CANCEL AUTHORITY TRANSFER ===\n");
  // The width is 6 because "Pool:" stands alone here; the other two handlers use 15 to make room
  // for "New Authority:".
  print_field("Pool:", 6, pool_text);
  stderr_write("\nThis will cancel any pending authority transfer.\n");
  print_preview_end(session.flags.dry_run, 6);
  Instruction ix;
  build_cancel_authority_transfer_ix(ix, session.program_id(), *pool, session.signer.public_key);
  return send_and_report(session, std::span(&ix, 1), kComputeUnitsAdmin);
}

}  // namespace vmr
