// `vmr farm stake`, `unstake` and `claim`: LP tokens into and out of a farm, and its rewards out.
#include "protocol/farm/staking.hpp"

#include <fmt/format.h>

#include "core/console.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "core/well_known.hpp"
#include "protocol/farm/addresses.hpp"
#include "protocol/farm/farm_session.hpp"
#include "protocol/farm/instructions.hpp"

namespace vmr {
namespace {

// These three numbers are handed to farm_next_steps along with the farm address as typed, one for
// each command.
constexpr uint8_t kStakeNextSteps = 21;
constexpr uint8_t kUnstakeNextSteps = 22;
constexpr uint8_t kClaimNextSteps = 23;

// What stake and unstake name once the farm and its pool are read.
struct StakingTx {
  // Owns the session that both commands send through, together with the farm account that was
  // read.
  FarmSession farm;
  uint64_t amount = 0;
  // Address and bump together: stake puts the bump into its data, while unstake uses the address
  // alone.
  ProgramAddress position;
  Pubkey user_lp;  // the signer's account of the pool's LP token
  Pubkey lp_vault;
};

// Stake and unstake alike: "<farm> <amount>", the options, the configuration, the signer, the
// farm, its pool, the user position, the user's LP account and the farm's LP vault.
Result<StakingTx> open_staking(const Context& ctx, Args words, const SendingCommand& command,
                               std::string_view usage_line, std::string_view amount_name,
                               const SignerWording& signer) {
  // Only the two positional words are counted here; the options are looked at further down.
  if (words.size() < 2) {
    stderr_write("Error: Farm address and amount required\n");
    stderr_write(usage_line);
    return fail(Error::MissingArgument);
  }
  auto farm = parse_address_word(words[0], kFarmAddressRefusal);
  if (!farm) return fail(farm.error());
  // The amount's name goes along so that a refusal speaks of a stake or an unstake amount.
  auto amount = parse_farm_amount(words[1], amount_name);
  if (!amount) return fail(amount.error());
  // The last check that needs no signer and no network; from the next step on the command depends
  // on both.
  auto flags = scan_farm_send_flags(words, 2, command);
  if (!flags) return fail(flags.error());
  auto opened = open_farm_session(ctx, *flags, signer, *farm);
  if (!opened) return fail(opened.error());
  const SendSession& session = opened->session;
  // The farm account gives the pool's address, but the LP mint is known only from the pool itself.
  // Both token accounts below are derived from that mint, so this read cannot be left out or moved
  // down.
  auto pool =
      read_farm_pool(session.client, session.program_id(), opened->account.pool, kFarmPoolRead);
  if (!pool) return fail(pool.error());
  auto position = derive_farm_position(*opened);
  if (!position) return fail(position.error());
  // The associated token account follows from owner, token program and mint. Deriving it does not
  // show that it exists on chain.
  auto user_lp = derive_ata(session.signer.public_key, pool->lp_mint, kTokenProgramId);
  if (!user_lp) {
    stderr_write("Error: Failed to derive LP ATA\n");
    return fail(Error::InvalidArgument);
  }
  // Derived from the pool and its LP mint, not from the farm's address.
  auto lp_vault = derive_farm_vault_pda(session.program_id(), opened->account.pool, pool->lp_mint);
  if (!lp_vault) {
    stderr_write("Error: Failed to derive LP vault\n");
    return fail(Error::InvalidArgument);
  }
  // The move has to come last: session and the derivations above all refer to *opened, and session
  // must not be used after it.
  return StakingTx{std::move(*opened), *amount, *position, *user_lp, lp_vault->address};
}

// Both commands print this once everything is derived, so a preview never appears for a command
// that failed while opening.
void print_staking_preview(std::string_view heading, std::string_view farm_text, uint64_t amount,
                           bool dry_run) {
  stderr_write(heading);
  print_field("Farm:", 8, farm_text);
  print_field("Amount:", 8, fmt::format("{} ({} LP tokens)", amount, farm_lp_text(amount)));
  print_preview_end(dry_run, 8);
}

}  // namespace

// Opens the transaction, compares the balance, shows the preview and then sends. The balance comes
// before the preview, so a stake that cannot be covered ends without one, in a dry run as well.
CommandResult farm_stake(const Context& ctx, Args words) {
  auto opened =
      open_staking(ctx, words, {"vmr farm stake"}, "Usage: vmr farm stake <farm> <amount>\n",
                   "stake amount", kFarmSignerHintWording);
  if (!opened) return fail(opened.error());
  const StakingTx& s = *opened;
  const SendSession& session = s.farm.session;
  // Without an LP account there is nothing to check; the program then refuses the stake itself.
  if (auto balance = fetch_token_account_amount(session.client, s.user_lp);
      balance && *balance < s.amount) {
    // Only a balance that was read and is too small stops the stake. Holding 499 against 500 asked
    // is refused, while exactly 500 goes through.
    eprint("Error: Insufficient LP balance. Have {}, need {}\n", *balance, s.amount);
    return fail(Error::InvalidArgument);
  }
  print_staking_preview("\n=== STAKE LP PREVIEW ===\n", words[0], s.amount, session.flags.dry_run);
  Instruction ix;
  // Passes the position's bump as well as its address, and does not name the pool, which unstake
  // and claim do.
  build_farm_stake_ix(ix, session.program_id(), s.position.address, s.farm.farm, s.user_lp,
                      s.lp_vault, session.signer.public_key, s.amount, s.position.bump);
  return send_and_report(session, std::span(&ix, 1), kFarmComputeUnits,
                         farm_next_steps(kStakeNextSteps, words[0]));
}

// The staked amount is not read or compared beforehand, so asking for more than the position holds
// is left to the program to judge.
CommandResult farm_unstake(const Context& ctx, Args words) {
  auto opened =
      open_staking(ctx, words, {"vmr farm unstake"}, "Usage: vmr farm unstake <farm> <amount>\n",
                   "unstake amount", kFarmSignerWording);
  if (!opened) return fail(opened.error());
  const StakingTx& s = *opened;
  const SendSession& session = s.farm.session;
  print_staking_preview("\n=== UNSTAKE LP PREVIEW ===\n", words[0], s.amount,
                        session.flags.dry_run);
  Instruction ix;
  // The pool's address comes from the farm account read while opening. The LP account and the
  // vault are the same two that stake uses, so tokens go back the way they came.
  build_farm_unstake_ix(ix, session.program_id(), s.position.address, s.farm.farm,
                        s.farm.account.pool, s.user_lp, s.lp_vault, session.signer.public_key,
                        s.amount);
  return send_and_report(session, std::span(&ix, 1), kFarmComputeUnits,
                         farm_next_steps(kUnstakeNextSteps, words[0]));
}

CommandResult farm_claim(const Context& ctx, Args words) {
  // Claim takes a farm and no amount, so it does not go through open_staking.
  auto farm = required_address_word(words, {.missing = "Error: Farm address required\n",
                                            .usage = "Usage: vmr farm claim <farm>\n",
                                            .invalid = kFarmAddressRefusal});
  if (!farm) return farm.error();
  auto flags = scan_farm_send_flags(words, 1, {"vmr farm claim"});
  if (!flags) return fail(flags.error());
  // The pool account is not read here. Claim needs only the pool's address, which the farm account
  // already holds, and no LP mint.
  auto opened = open_farm_session(ctx, *flags, kFarmSignerWording, *farm);
  if (!opened) return fail(opened.error());
  auto position = derive_farm_position(*opened);
  if (!position) return fail(position.error());
  // Gives the farm's reward vault and the signer's own account for the reward token; a failure
  // here ends the command before the preview.
  auto reward = derive_farm_reward_accounts(*opened);
  if (!reward) return fail(reward.error());
  const SendSession& session = opened->session;

  stderr_write("\n=== CLAIM REWARDS PREVIEW ===\n");
  // The width of 14 fits "Reward Vault:", which has 13 characters, plus a space.
  print_field("Farm:", 14, words[0]);
  print_field("Reward Vault:", 14, to_base58(reward->vault));
  print_preview_end(flags->dry_run, 6);

  Instruction ix;
  // No amount is passed, and the data is the tag alone, so the program decides how much is paid
  // out.
  build_farm_claim_ix(ix, session.program_id(), position->address, *farm, opened->account.pool,
                      reward->vault, reward->user_account, session.signer.public_key);
  // The address as typed goes into the next steps, so they repeat what the user entered.
  return send_and_report(session, std::span(&ix, 1), kFarmComputeUnits,
                         farm_next_steps(kClaimNextSteps, words[0]));
}

}  // namespace vmr
