// `vmr pool add-liquidity-single` (also "add-liq-single", "add-liq-1"): deposits one token of a
// two-token pool for LP tokens with one protocol instruction; the program does the balancing.
// The pool is read only as far as the three keys the instruction needs.
#include <algorithm>
#include <optional>

#include "core/config.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/well_known.hpp"
#include "pool/instructions.hpp"
#include "pool/printers.hpp"
#include "pool/subcommands.hpp"
#include "pool/tx_frame.hpp"
#include "pool/unframed_steps.hpp"

namespace vmr {
namespace {

// Offsets of the keys read from the pool account, and the least data that holds them all.
constexpr size_t kMintOffset = 40;    // mint0; mint1 follows
constexpr size_t kVaultOffset = 104;  // vault0; vault1 follows
constexpr size_t kLpMintOffset = 168;
constexpr size_t kMinPoolData = 256;

constexpr OptionSpec kMinLpOption{"--min-lp", OptionKind::Value};
constexpr OptionSpec kSingleOptions[] = {kMinLpOption, kKeypairOrKOption, kPriorityFeeOption,
                                         kDryRunOption};

constexpr std::string_view kSingleUsage =
    "Usage: vmr pool add-liq-single <pool> <side> <amount> [options]\n"
    "  <side>: 0 (token0) or 1 (token1)\n"
    "\nOptions:\n"
    "  --min-lp <n>       Minimum LP tokens (default: 0)\n"
    "  -k, --keypair      Path to keypair file\n"
    "  --priority-fee <n> Priority fee\n"
    "  --dry-run          Simulate without sending\n";

void print_single_preview(uint8_t side, uint64_t amount, uint64_t min_lp, bool dry_run) {
  stderr_write("\n=== SINGLE-SIDED ADD LIQUIDITY ===\n");
  eprint("Side:      token{}\n", side);
  print_amount_field_w11(amount);
  print_min_lp_field_w11(min_lp);
  if (dry_run) print_dry_run_mode_w11();
  stderr_write("\n");
}

void print_error_data_too_small() { stderr_write("Error: Pool account data too small\n"); }

}  // namespace

CommandResult pool_add_liquidity_single(Args args) {
  auto scanned = scan_options(args, 1, kSingleOptions, PositionalWords::Any);
  if (!scanned) return fail(scanned.error());
  // The minimum protects the deposit: a value that is not a number is refused where it stands,
  // never read as 0 nor overridden by a later one.
  if (auto checked =
          check_scanned_words(*scanned, number_option_check(kMinLpOption, print_invalid_min_lp));
      !checked) {
    return checked;
  }
  const uint64_t min_lp = scanned->number_or(kMinLpOption.name, 0);
  const FrameOptions options = frame_options(*scanned);
  const auto& words = scanned->positional();
  if (words.size() < 3) {
    stderr_write(kSingleUsage);
    return fail(Error::InvalidArgument);
  }
  auto pool = parse_raw_pool_address(words[0]);
  if (!pool) return fail(pool.error());
  auto side = parse_decimal<uint8_t>(words[1]);
  if (!side) {
    eprint("Invalid side (must be 0 or 1): {}\n", words[1]);
    return fail(Error::InvalidArgument);
  }
  if (*side > 1) {
    stderr_write("Error: Side must be 0 (token0) or 1 (token1)\n");
    return fail(Error::InvalidArgument);
  }
  auto amount = parse_pool_u64(words[2]);
  if (!amount) {
    print_invalid_amount(words[2]);
    return fail(Error::InvalidArgument);
  }

  auto config = load_config();
  if (!config) return fail(config.error());
  auto signer = load_frame_signer(options.keypair_path, *config, kRawPoolSignerMessages);
  if (!signer) return fail(signer.error());
  const Pubkey& user = signer->public_key;

  const RpcClient client = rpc_client_for(*config);
  auto data = fetch_raw_pool_data(client, config->program_id, *pool, kMinPoolData,
                                  print_error_data_too_small);
  if (!data) return fail(data.error());
  const Pubkey side_mint = raw_key_at(*data, kMintOffset + 32 * size_t{*side});
  const Pubkey side_vault = raw_key_at(*data, kVaultOffset + 32 * size_t{*side});
  const Pubkey lp_mint = raw_key_at(*data, kLpMintOffset);
  auto user_side = derive_ata(user, side_mint, kTokenProgramId);
  if (!user_side) {
    print_error_user_input_ata();
    return fail(Error::InvalidArgument);
  }
  auto user_lp = derive_ata(user, lp_mint, kTokenProgramId);
  if (!user_lp) {
    print_error_user_lp_ata();
    return fail(Error::InvalidArgument);
  }

  print_single_preview(*side, *amount, min_lp, options.dry_run);
  Instruction deposit;
  build_add_liquidity_single_ix(deposit, config->program_id, *pool, side_vault, lp_mint, *user_side,
                                *user_lp, user, kTokenProgramId, static_cast<PoolSide>(*side),
                                *amount, min_lp);
  const SendResult result = send_frame_transaction(client, std::span(&deposit, 1), *signer, options,
                                                   kComputeUnitsLiquidity);
  return finish_frame_send(result, config->network, words[0], std::nullopt);
}

}  // namespace vmr
