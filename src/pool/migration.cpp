// `vmr pool migration` (also "mig"): a migration swap through a two-token pool, one to one less a
// fee of 0.1337%, for pegged-asset migrations (an old version of a token for its new version).
// The client shows the expected output and sends a minimum 1% below it; the transaction always
// carries the compute-budget instructions (price 0 unless a priority fee is given).
#include <optional>
#include <string>

#include "core/config.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/well_known.hpp"
#include "pool/instructions.hpp"
#include "pool/printers.hpp"
#include "pool/subcommands.hpp"
#include "pool/trade_amounts.hpp"
#include "pool/tx_frame.hpp"
#include "pool/unframed_steps.hpp"

namespace vmr {
namespace {

constexpr OptionSpec kMigrationOptions[] = {kKeypairOption, kPriorityFeeOption, kDryRunOption};

void print_migration_preview(std::string_view pool_text, std::string_view direction,
                             uint64_t amount, uint64_t expected, bool dry_run) {
  stderr_write("\n=== MIGRATION SWAP ===\n");
  print_pool_field_w13(pool_text);
  eprint("Direction:   {}\n", direction);
  eprint("Amount In:   {}\n", amount);
  eprint("Expected:    ~{} (after 0.1337% fee)\n", expected);
  stderr_write(
      "\nNote: Migration swaps are for pegged asset migrations.\n"
      "      They execute at 1:1 rate with a small fee.\n");
  if (dry_run) print_dry_run_mode_w13();
  stderr_write("\n");
}

}  // namespace

CommandResult pool_migration(Args args) {
  auto scanned = scan_options(args, 1, kMigrationOptions, PositionalWords::NoDash);
  if (!scanned) return fail(scanned.error());
  const auto& words = scanned->positional();
  std::optional<uint64_t> amount;
  for (size_t i = 2; i < words.size() && !amount; ++i) {
    if (auto n = parse_pool_u64(words[i])) amount = *n;
  }
  if (words.size() < 2 || !amount) {
    stderr_write(
        "Error: Pool, direction, and amount required\n"
        "Usage: vmr pool migration <pool> <0to1|1to0> <amount>\n");
    return fail(Error::MissingArgument);
  }
  const std::string_view pool_text = words[0];
  const std::string_view direction_text = words[1];
  auto direction = parse_swap_direction(direction_text);
  if (!direction) {
    print_error_bad_direction();
    return fail(Error::InvalidArgument);
  }
  FrameOptions options = frame_options(*scanned);
  options.priority_fee = scan_always_priority_fee(*scanned);

  auto config = load_config_naming_keypair(options.keypair_path);
  if (!config) return fail(config.error());
  auto pool = pubkey_from_base58(pool_text);
  if (!pool) {
    print_error_invalid_pool_address_bare();
    return fail(Error::InvalidAddress);
  }
  auto signer = load_frame_signer(options.keypair_path, *config, kLoanRouteSignerMessages);
  if (!signer) return fail(signer.error());
  const Pubkey& user = signer->public_key;

  const RpcClient client = rpc_client_for(*config);
  auto account = fetch_unchecked_pool(client, config->program_id, *pool, "Error: Pool not found\n");
  if (!account) return fail(account.error());

  const uint64_t expected = migration_expected_out(*amount);
  const uint64_t min_out = migration_min_out(expected);
  print_migration_preview(pool_text, direction_text, *amount, expected, options.dry_run);

  auto tokens = derive_user_token_accounts(user, *account);
  if (!tokens) return fail(tokens.error());
  Instruction swap;
  build_migration_swap_ix(swap, config->program_id, *direction, *pool, account->vault0,
                          account->vault1, tokens->token0, tokens->token1, user, kTokenProgramId,
                          *amount, min_out);
  const SendResult result =
      send_frame_transaction(client, std::span(&swap, 1), *signer, options, kComputeUnitsMigration);
  return finish_frame_send(result, config->network, pool_text, std::nullopt);
}

}  // namespace vmr
