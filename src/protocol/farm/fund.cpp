// `vmr farm fund <farm> <amount>`: reward tokens from the signer's account into the farm's reward
// vault, as a plain token transfer.
#include "protocol/farm/fund.hpp"

#include "core/console.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "core/std_instructions.hpp"
#include "pool/printers.hpp"
#include "protocol/farm/farm_session.hpp"

namespace vmr {

CommandResult farm_fund(const Context& ctx, Args words) {
  if (words.size() < 2) {
    stderr_write(
        "Error: Farm address and amount required\n"
        "Usage: vmr farm fund <farm> <amount>\n"
        "  Transfers reward tokens from your wallet to the farm's reward vault.\n");
    return fail(Error::MissingArgument);
  }
  auto farm = parse_address_word(words[0], kFarmAddressRefusal);
  if (!farm) return fail(farm.error());
  auto amount = parse_farm_amount(words[1], "fund amount");
  if (!amount) return fail(amount.error());
  auto flags = scan_farm_send_flags(words, 2, {"vmr farm fund"});
  if (!flags) return fail(flags.error());
  auto opened = open_farm_session(ctx, *flags, kFarmSignerWording, *farm);
  if (!opened) return fail(opened.error());
  // The source is the signer's own account of the reward token.
  auto accounts = derive_farm_reward_accounts(*opened);
  if (!accounts) return fail(accounts.error());
  const Pubkey& source = accounts->user_account;
  const SendSession& session = opened->session;

  stderr_write("\n=== FUND FARM REWARD VAULT ===\n");
  print_field("Farm:", 14, words[0]);
  print_field("Reward Mint:", 14, to_base58(opened->account.reward_mint));
  print_field("Reward Vault:", 14, to_base58(accounts->vault));
  print_field("Source ATA:", 14, to_base58(source));
  print_field("Amount:", 14, *amount);
  print_preview_end(flags->dry_run, 14);

  // Without a source account there is no balance to check; the transfer then fails on chain.
  if (auto balance = fetch_token_account_amount(session.client, source)) {
    if (*balance < *amount) {
      eprint("Error: Insufficient reward token balance. Have {}, need {}\n", *balance, *amount);
      return fail(Error::InvalidArgument);
    }
    eprint("Source balance: {}\n", *balance);
  }

  Instruction ix;
  build_token_transfer_ix(ix, source, accounts->vault, session.signer.public_key, *amount);
  if (auto sent = send_and_report(session, std::span(&ix, 1), kFarmFundComputeUnits); !sent) {
    return sent;
  }
  eprint("Farm reward vault funded with {} tokens.\n", *amount);
  return {};
}

}  // namespace vmr
