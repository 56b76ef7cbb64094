// `vmr pump scalp`: a buy and its sell in one atomic transaction, carried by the protocol's
// program as one `rtexec` over the 24-account scalp list.
#include <array>

#include "core/args.hpp"
#include "core/config.hpp"
#include "core/decimal_amount.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/std_instructions.hpp"
#include "pool/zero_quote.hpp"
#include "trading/pump/accounts.hpp"
#include "trading/pump/commands.hpp"
#include "trading/pump/instructions.hpp"

namespace vmr {
namespace {

constexpr OptionSpec kScalpOptions[] = {
    {"--send", OptionKind::Flag}, {"--cv", OptionKind::Value},  {"--fee", OptionKind::Value},
    {"--f16", OptionKind::Value}, {"--f17", OptionKind::Value}, kKeypairOrKOption,
};
constexpr uint32_t kScalpComputeUnits = 600'000;
// The fee-program accounts a scalp needs, in the order they are checked.
constexpr std::array<std::string_view, 4> kScalpFeeOptions = {"--cv", "--fee", "--f16", "--f17"};

}  // namespace

// The words, then the fee accounts decoded, then the session; the curve's quote and the mint
// before the one transaction is built and sent (only simulated without --send).
CommandResult pump_scalp(const Context& ctx, Args words) {
  if (words.size() < 2) {
    stderr_write(
        "Usage: vmr pump scalp <mint> <sol> --cv <cv> --fee <fee> --f16 <a> --f17 <b> [--send]\n");
    return fail(Error::MissingArgument);
  }
  const auto mint = pubkey_from_base58(words[0]);
  if (!mint) return fail(Error::InvalidAddress);
  const auto lamports = parse_decimal_amount(words[1], kSolDecimals);
  if (!lamports) return fail(Error::InvalidAmount);
  auto scanned = scan_send_options(words, 2, kScalpOptions, {"vmr pump scalp"});
  if (!scanned) return fail(scanned.error());
  std::array<Pubkey, 4> fee_accounts;  // --cv, --fee, --f16, --f17
  for (size_t i = 0; i < kScalpFeeOptions.size(); ++i) {
    if (!scanned->value(kScalpFeeOptions[i])) {
      stderr_write(
          "scalp needs --cv --fee --f16 --f17 (the fee-program accounts of a current trade).\n");
      return fail(Error::MissingArgument);
    }
  }
  const bool send = scanned->has("--send");
  const Result<Config>& config = ctx.config();
  if (!config) return fail(config.error());
  for (size_t i = 0; i < kScalpFeeOptions.size(); ++i) {
    const auto key = pump_key_option(scanned->value(kScalpFeeOptions[i]), kScalpFeeOptions[i]);
    if (!key) return fail(key.error());
    fee_accounts[i] = **key;
  }
  const auto& [cv, fee, f16, f17] = fee_accounts;
  auto session = pump_open_session(ctx, scanned->value(kKeypairOrKOption.name), !send);
  if (!session) return session.error();

  // Reads: the curve's quote, the mint's token program.
  const auto curve = pump_bonding_curve(*mint);
  if (!curve) return fail(curve.error());
  const auto quote = pump_quote_buy(session->client, *curve, *lamports);
  if (!quote) {
    eprint("quote failed: {}\n", error_name(quote.error()));
    return fail(Error::CommandFailed);
  }
  if (auto refused = refuse_zero_quote(quote->tokens_out); !refused) return fail(refused.error());
  const auto mint_account = pump_read_account(session->client, *mint);
  if (!mint_account) {
    stderr_write("Failed to read mint account.\n");
    return fail(Error::CommandFailed);
  }
  const Pubkey token_program = mint_account->owner;

  // Build: the user's token account made sure of, then the buy and the sell as one program.
  const Pubkey user = session->signer.public_key;
  const auto associated_curve = derive_ata(*curve, *mint, token_program);
  if (!associated_curve) return fail(associated_curve.error());
  const auto user_tokens = derive_ata(user, *mint, token_program);
  if (!user_tokens) return fail(user_tokens.error());
  const auto accumulator = pump_user_volume_accumulator(user);
  if (!accumulator) return fail(accumulator.error());
  const PumpTradeKeys keys{.fee_recipient = fee,
                           .mint = *mint,
                           .bonding_curve = *curve,
                           .associated_bonding_curve = *associated_curve,
                           .user_token_account = *user_tokens,
                           .user = user,
                           .token_program = token_program};
  const PumpAccountList accounts = pump_scalp_accounts(keys, cv, *accumulator, f16, f17);
  const auto data = build_strategy_ix_data(pump_vm_scalp_program(*quote));
  if (!data) return fail(Error::BytecodeTooLarge);
  std::array<Instruction, 2> ixs;
  build_ata_create_idempotent_ix(ixs[0], user, user, *mint, token_program);
  build_pump_vm_ix(ixs[1], session->program_id(), accounts, *data);

  // Preview, then the send.
  eprint(
      "=== PumpFun SCALP (atomic buy+sell) {} ===\n  buy {} SOL -> tokens -> sell, one tx  mode: "
      "{}\n",
      to_base58(*mint), sol_text(*lamports, 4), send ? "SEND" : "SIMULATE");
  // The scalp simulates unless given --send: its report names that switch.
  const SendResult result = send_in_session(*session, ixs, kScalpComputeUnits);
  print_send_result(result, session->client.settings_in_use(), session->config.network,
                    "Add --send to execute.");
  if (auto error = send_result_to_error(result)) return fail(*error);
  return {};
}

}  // namespace vmr
