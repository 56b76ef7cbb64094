/*
 * Carries out the steps that farm subcommands share before they send: scan the options, parse the
 * amount, open a session, read the farm and derive the addresses it implies. open_farm_session
 * joins the signer's session with the decoded farm, and the derive functions take that pair, so
 * they run after it. A failing step has its message printed by the time it returns, here or in the
 * helper it calls, so callers just pass the error on.
 */
#include "protocol/farm/farm_session.hpp"

#include <fmt/format.h>

#include <utility>

#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/well_known.hpp"
#include "pool/args.hpp"
#include "pool/printers.hpp"
#include "protocol/farm/addresses.hpp"

namespace vmr {

// `start` must skip the positionals, since any word scanned that is not an option is refused: fund
// has two positionals and passes 2.
Result<SendFlags> scan_farm_send_flags(Args words, size_t start, const SendingCommand& command) {
  static constexpr OptionSpec kOptions[] = {kKeypairOption, kPriorityFeeOption, kDryRunOption};
  auto scanned = scan_send_options(words, start, kOptions, command);
  if (!scanned) return fail(scanned.error());
  return send_flags(*scanned);
}

// Amounts are raw units and nothing here scales them by a mint's decimals: 1.5 LP tokens are
// entered as 1500000000.
Result<uint64_t> parse_farm_amount(std::string_view text, std::string_view name) {
  auto amount = parse_decimal<uint64_t>(text);
  if (!amount) {
    print_error_invalid_amount_quoted(text);
    return fail(Error::InvalidArgument);
  }
  // The helper both prints and decides; its own error is passed on so that zero stays distinct
  // from text that does not parse.
  if (auto nonzero = print_error_cannot_be_zero(*amount, name); !nonzero) {
    return fail(nonzero.error());
  }
  return *amount;
}

Result<FarmAccount> read_farm(const RpcClient& client, const Pubkey& program_id,
                              const Pubkey& farm) {
  static constexpr PoolReadWording kFarmRead{
      .fetch_failed = "Error fetching farm: {error}\n",
      .fetch_failed_result = Error::RpcError,
      .not_found = "Error: Farm not found\n",
      .not_found_result = Error::InvalidArgument,
      .invalid = {},
  };
  auto account = read_pool_account(client, program_id, farm, kFarmRead);
  if (!account) return fail(account.error());
  // Two layers are unwrapped: the Result tells whether the read worked, the optional inside it
  // whether the account exists. A missing farm is therefore reported here, with the wording
  // already held in kFarmRead.
  if (!account->has_value()) {
    stderr_write(kFarmRead.not_found);
    return fail(kFarmRead.not_found_result);
  }
  auto parsed = parse_farm_account((*account)->data);
  if (!parsed) {
    stderr_write("Error: Invalid farm data\n");
    return fail(Error::InvalidArgument);
  }
  return *parsed;
}

Result<PoolAccount> read_farm_pool(const RpcClient& client, const Pubkey& program_id,
                                   const Pubkey& pool, const PoolReadWording& wording) {
  auto data = read_pool_data(client, program_id, pool, to_base58(pool), wording);
  if (!data) return fail(data.error());
  return load_farm_pool(*data);
}

// The session comes first because the read needs its client and program id; a session that cannot
// be opened ends the command before the farm is requested.
Result<FarmSession> open_farm_session(const Context& ctx, const SendFlags& flags,
                                      const SignerWording& signer, const Pubkey& farm) {
  auto session = open_send_session(ctx, flags, signer);
  if (!session) return fail(session.error());
  auto account = read_farm(session->client, session->program_id(), farm);
  if (!account) return fail(account.error());
  // The session is moved only now, after read_farm has finished using its client.
  return FarmSession{std::move(*session), farm, *account};
}

// The signer is part of the seeds, so a wallet has one position per farm. The bump is returned
// with the address because the stake instruction carries it.
Result<ProgramAddress> derive_farm_position(const FarmSession& farm) {
  auto position = derive_user_position_pda(farm.session.program_id(), farm.farm,
                                           farm.session.signer.public_key);
  if (!position) {
    stderr_write("Error: Failed to derive user position PDA\n");
    return fail(Error::InvalidArgument);
  }
  return *position;
}

// The vault's seeds are the farm's pool and reward mint, not the farm's address. They must match
// those used by create, or the result would name a different account.
Result<FarmRewardAccounts> derive_farm_reward_accounts(const FarmSession& farm) {
  auto vault =
      derive_farm_vault_pda(farm.session.program_id(), farm.account.pool, farm.account.reward_mint);
  if (!vault) {
    stderr_write("Error: Failed to derive reward vault PDA\n");
    return fail(Error::InvalidArgument);
  }
  // The token program is itself a seed of an associated token address, so this names the account
  // under kTokenProgramId only. Deriving it does not show that the account exists.
  auto user_account =
      derive_ata(farm.session.signer.public_key, farm.account.reward_mint, kTokenProgramId);
  if (!user_account) {
    stderr_write("Error: Failed to derive reward ATA\n");
    return fail(Error::InvalidArgument);
  }
  return FarmRewardAccounts{vault->address, *user_account};
}

// For display only: four decimals drop the smaller digits, so 1234567890 becomes "1.2346" and
// 10000 becomes "0.0000". A double is also inexact for raw values above 2^53.
std::string farm_lp_text(uint64_t raw) {
  return fmt::format("{:.4f}", static_cast<double>(raw) / 1e9);
}

}  // namespace vmr
