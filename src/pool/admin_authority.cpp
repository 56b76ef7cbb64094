// `vmr pool init-auth`, `complete-auth` and `cancel-auth`: the two-step hand-over of a pool's
// authority. The timelock and the checks of the pending transfer are the program's; complete-auth
// is signed by the proposed authority, so it neither reads the pool nor checks its authority.
#include "core/output.hpp"
#include "pool/admin_frame.hpp"
#include "pool/instructions.hpp"
#include "pool/printers.hpp"
#include "pool/subcommands.hpp"

namespace vmr {

CommandResult pool_init_auth(Args args) {
  Pubkey new_authority;
  AdminSubcommand sub;
  sub.positional_words = 2;
  sub.missing_usage =
      "Error: Pool address and new authority required\n"
      "Usage: vmr pool init-auth <pool> <new_authority>\n";
  sub.parse_positionals = [&](Args words) -> Result<size_t> {
    auto key = pubkey_from_base58(words[2]);
    if (!key) {
      eprint("Error: Invalid new authority address '{}'\n", words[2]);
      return fail(Error::InvalidAddress);
    }
    new_authority = *key;
    return 3;
  };
  sub.preview = [&](const AdminRun& run) {
    print_initiate_authority_transfer_heading();
    print_pool_field_w15(run.pool_text);
    eprint("Current Auth:  {}\n", to_base58(run.account->authority));
    print_new_authority_field_w15(args[2]);
    print_timelock_note();
    stderr_write("the new authority must call 'complete-auth' to finalize.\n");
  };
  sub.print_dry_run_line = print_dry_run_mode_w15;
  sub.build = [&](const AdminRun& run, Instruction& ix) {
    build_initiate_authority_transfer_ix(ix, run.program_id, run.pool, run.signer->public_key,
                                         new_authority);
  };
  return run_admin_subcommand(args, sub);
}

CommandResult pool_complete_auth(Args args) {
  AdminSubcommand sub;
  sub.missing_error = print_error_pool_address_required;
  sub.missing_usage =
      "Usage: vmr pool complete-auth <pool>\n"
      "\nThis must be called by the new authority to complete the transfer.\n";
  sub.missing_is_error = false;
  sub.reads_pool = false;
  sub.preview = [](const AdminRun& run) {
    print_complete_authority_transfer_heading();
    print_pool_field_w15(run.pool_text);
    print_new_authority_field_w15(to_base58(run.signer->public_key));
    stderr_write("\nThis will transfer pool authority to your wallet.\n");
  };
  sub.print_dry_run_line = print_dry_run_mode_w15;
  sub.build = [](const AdminRun& run, Instruction& ix) {
    build_complete_authority_transfer_ix(ix, run.program_id, run.pool, run.signer->public_key);
  };
  return run_admin_subcommand(args, sub);
}

CommandResult pool_cancel_auth(Args args) {
  AdminSubcommand sub;
  sub.missing_error = print_error_pool_address_required;
  sub.missing_usage = "Usage: vmr pool cancel-auth <pool>\n";
  sub.preview = [](const AdminRun& run) {
    print_cancel_authority_transfer_heading();
    print_pool_field_w6(run.pool_text);
    stderr_write("\nThis will cancel any pending authority transfer.\n");
  };
  sub.print_dry_run_line = print_dry_run_mode_w6;
  sub.build = [](const AdminRun& run, Instruction& ix) {
    build_cancel_authority_transfer_ix(ix, run.program_id, run.pool, run.signer->public_key);
  };
  return run_admin_subcommand(args, sub);
}

}  // namespace vmr
