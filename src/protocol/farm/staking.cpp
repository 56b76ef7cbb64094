// `vmr farm stake`, `unstake` and `claim`: LP tokens into and out of a farm, and its rewards out.
#include <fmt/format.h>

#include <string>

#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "core/well_known.hpp"
#include "pool/printers.hpp"
#include "protocol/farm/addresses.hpp"
#include "protocol/farm/farm.hpp"
#include "protocol/farm/instructions.hpp"
#include "protocol/farm/tx_steps.hpp"

namespace vmr {
namespace {

constexpr uint8_t kStakeNextSteps = 21;
constexpr uint8_t kUnstakeNextSteps = 22;
constexpr uint8_t kClaimNextSteps = 23;

// What stake and unstake name once the farm and its pool are read.
struct StakingTx {
  FarmTx tx;
  uint64_t amount = 0;
  FarmTxOptions options;
  ProgramAddress position;
  Pubkey user_lp;  // the signer's account of the pool's LP token
  Pubkey lp_vault;
};

// Stake and unstake alike: "<farm> <amount>", the options, the configuration, the signer, the
// farm, its pool, the user position, the user's LP account and the farm's LP vault.
Result<StakingTx> open_staking(Args words, std::string_view usage_line,
                               std::string_view amount_name, void (*print_no_keypair)()) {
  if (words.size() < 2) {
    stderr_write("Error: Farm address and amount required\n");
    stderr_write(usage_line);
    return fail(Error::MissingArgument);
  }
  auto farm = parse_farm_address(words[0]);
  if (!farm) return fail(farm.error());
  auto amount = parse_farm_amount(words[1], amount_name);
  if (!amount) return fail(amount.error());
  auto options = scan_farm_tx_options(words, 2);
  if (!options) return fail(options.error());
  auto tx = open_farm_tx(*farm, *options, print_no_keypair);
  if (!tx) return fail(tx.error());
  auto pool =
      read_farm_pool(tx->session, tx->account.pool, "Error: Pool not found\n", Error::RpcError);
  if (!pool) return fail(pool.error());
  auto position = derive_farm_position(*tx);
  if (!position) return fail(position.error());
  auto user_lp = derive_ata(tx->session.signer.pubkey, pool->lp_mint, kTokenProgramId);
  if (!user_lp) {
    stderr_write("Error: Failed to derive LP ATA\n");
    return fail(Error::InvalidArgument);
  }
  auto lp_vault =
      derive_farm_vault_pda(tx->session.config.program_id, tx->account.pool, pool->lp_mint);
  if (!lp_vault) {
    stderr_write("Error: Failed to derive LP vault\n");
    return fail(Error::InvalidArgument);
  }
  return StakingTx{std::move(*tx), *amount, *options, *position, *user_lp, lp_vault->address};
}

void print_staking_preview(std::string_view heading, std::string_view farm_text, uint64_t amount,
                           bool dry_run) {
  std::string text = fmt::format("{}Farm:   {}\nAmount: {} ({} LP tokens)\n", heading, farm_text,
                                 amount, farm_lp_text(amount));
  if (dry_run) text += "Mode:   DRY RUN\n";
  text += "\n";
  stderr_write(text);
}

// Sends the one instruction and, once it went through, suggests what to do next.
CommandResult send_and_suggest(const FarmTx& tx, const Instruction& ix,
                               const FarmTxOptions& options, uint8_t next_steps,
                               std::string_view farm_text) {
  auto sent = send_farm_transaction(tx.session, std::span(&ix, 1), options, kFarmComputeUnits);
  if (!sent) return sent;
  print_farm_next_steps(next_steps, farm_text);
  return {};
}

}  // namespace

CommandResult farm_stake(Args words) {
  auto opened = open_staking(words, "Usage: vmr farm stake <farm> <amount>\n", "stake amount",
                             print_error_no_keypair_hint);
  if (!opened) return fail(opened.error());
  const StakingTx& s = *opened;
  // Without an LP account there is nothing to check; the program then refuses the stake itself.
  if (auto balance = fetch_token_account_amount(s.tx.session.client, s.user_lp);
      balance && *balance < s.amount) {
    print_error_insufficient_lp_balance(*balance, s.amount);
    return fail(Error::InvalidArgument);
  }
  print_staking_preview("\n=== STAKE LP PREVIEW ===\n", words[0], s.amount, s.options.dry_run);
  Instruction ix;
  build_farm_stake_ix(ix, s.tx.session.config.program_id, s.position.address, s.tx.farm, s.user_lp,
                      s.lp_vault, s.tx.session.signer.pubkey, s.amount, s.position.bump);
  return send_and_suggest(s.tx, ix, s.options, kStakeNextSteps, words[0]);
}

CommandResult farm_unstake(Args words) {
  auto opened = open_staking(words, "Usage: vmr farm unstake <farm> <amount>\n", "unstake amount",
                             print_error_no_keypair);
  if (!opened) return fail(opened.error());
  const StakingTx& s = *opened;
  print_staking_preview("\n=== UNSTAKE LP PREVIEW ===\n", words[0], s.amount, s.options.dry_run);
  Instruction ix;
  build_farm_unstake_ix(ix, s.tx.session.config.program_id, s.position.address, s.tx.farm,
                        s.tx.account.pool, s.user_lp, s.lp_vault, s.tx.session.signer.pubkey,
                        s.amount);
  return send_and_suggest(s.tx, ix, s.options, kUnstakeNextSteps, words[0]);
}

CommandResult farm_claim(Args words) {
  if (words.empty()) {
    stderr_write("Error: Farm address required\nUsage: vmr farm claim <farm>\n");
    return fail(Error::MissingArgument);
  }
  auto farm = parse_farm_address(words[0]);
  if (!farm) return fail(farm.error());
  auto options = scan_farm_tx_options(words, 1);
  if (!options) return fail(options.error());
  auto tx = open_farm_tx(*farm, *options, print_error_no_keypair);
  if (!tx) return fail(tx.error());
  auto position = derive_farm_position(*tx);
  if (!position) return fail(position.error());
  auto reward = derive_farm_reward_accounts(*tx);
  if (!reward) return fail(reward.error());

  std::string preview =
      fmt::format("\n=== CLAIM REWARDS PREVIEW ===\nFarm:         {}\nReward Vault: {}\n", words[0],
                  to_base58(reward->vault));
  if (options->dry_run) preview += "Mode: DRY RUN\n";
  preview += "\n";
  stderr_write(preview);

  Instruction ix;
  build_farm_claim_ix(ix, tx->session.config.program_id, position->address, *farm, tx->account.pool,
                      reward->vault, reward->user_account, tx->session.signer.pubkey);
  return send_and_suggest(*tx, ix, *options, kClaimNextSteps, words[0]);
}

}  // namespace vmr
