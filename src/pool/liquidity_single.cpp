/*
 * Deposits a single token into a two-token pool. The words are checked completely before the
 * session opens; then the mint and vault of the chosen side and the LP mint are read straight from
 * the raw account bytes at fixed offsets. Those mints and the signer give the two token accounts,
 * and one instruction carries everything to the program. No balance is compared and no LP amount
 * estimated beforehand, so the preview shows only what the user entered.
 */
#include "pool/liquidity_single.hpp"

#include <algorithm>
#include <optional>

#include "core/console.hpp"
#include "core/little_endian.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "pool/instructions.hpp"
#include "pool/pool_session.hpp"
#include "pool/printers.hpp"

namespace vmr {
namespace {

// Offsets of the keys read from the pool account, and the least data that holds them all.
constexpr size_t kMintOffset = 40;    // mint0; mint1 follows
// The keys lie back to back at 32 bytes each: mints at 40 and 72, vaults at 104 and 136, then the
// LP mint at 168.
constexpr size_t kVaultOffset = 104;  // vault0; vault1 follows
constexpr size_t kLpMintOffset = 168;
// The last key ends at byte 200, so data of this length keeps every read below in range.
constexpr size_t kMinPoolData = 256;

// Kept as plain text by the scan; the handler checks the number itself, so that it can give its
// own message.
constexpr OptionSpec kSingleMinLpOption{"--min-lp", OptionKind::Value};
constexpr OptionSpec kSingleOptions[] = {kSingleMinLpOption, kKeypairOrKOption, kPriorityFeeOption,
                                         kDryRunOption};

constexpr std::string_view kSingleUsage =
    "Usage: vmr pool add-liq-single <pool> <side> <amount> [options]\n"
    "  <side>: 0 (token0) or 1 (token1)\n"
    "\nOptions:\n"
    "  --min-lp <n>       Minimum LP tokens (default: 0)\n"
    "  -k, --keypair      Path to keypair file\n"
    "  --priority-fee <n> Priority fee\n"
    "  --dry-run          Simulate without sending\n";

// Labels are padded to 11 columns, so the literal spaces after "Side:" must match the width passed
// to the other lines.
void print_single_preview(uint8_t side, uint64_t amount, uint64_t min_lp, bool dry_run) {
  stderr_write("\n=== SINGLE-SIDED ADD LIQUIDITY ===\n");
  eprint("Side:      token{}\n", side);
  print_field("Amount:", 11, amount);
  print_field("Min LP:", 11, min_lp);
  print_preview_end(dry_run, 11);
}

}  // namespace

CommandResult pool_add_liquidity_single(const Context& ctx, Args words) {
  // Scanning starts at word 0 and collects positionals wherever they stand, so options may come
  // before, between or after them.
  auto scanned = scan_send_options(words, 0, kSingleOptions, {"vmr pool add-liquidity-single", 3},
                                   PositionalWords::Any);
  if (!scanned) return fail(scanned.error());
  // The minimum protects the deposit: a value that is not a number is refused where it stands,
  // never read as 0 nor overridden by a later one.
  if (auto checked =
          check_scanned_words(*scanned, number_option_check(kSingleMinLpOption, kInvalidMinLpLine));
      !checked) {
    return checked;
  }
  const uint64_t min_lp = scanned->number_or(kSingleMinLpOption.name, 0);
  const SendFlags flags = send_flags(*scanned);
  const auto& positional = scanned->positional();
  // The count is checked after the options, so a bad option is reported ahead of a missing word.
  if (positional.size() < 3) {
    stderr_write(kSingleUsage);
    return fail(Error::InvalidArgument);
  }
  auto pool = parse_pool_word(positional[0], PoolWordRefusal::Plain);
  if (!pool) return fail(pool.error());
  auto side = parse_decimal<uint8_t>(positional[1]);
  if (!side) {
    eprint("Invalid side (must be 0 or 1): {}\n", shown_word(positional[1]));
    return fail(Error::InvalidArgument);
  }
  // Values such as 2 fit the byte type and get past the parser, so the range needs its own check.
  // The offsets and the PoolSide cast below rely on it.
  if (*side > 1) {
    stderr_write("Error: Side must be 0 (token0) or 1 (token1)\n");
    return fail(Error::InvalidArgument);
  }
  auto amount = parse_pool_u64(positional[2]);
  if (!amount) {
    print_invalid_amount(positional[2]);
    return fail(Error::InvalidArgument);
  }

  auto session = open_send_session(ctx, flags, kRawPoolSignerWording);
  if (!session) return fail(session.error());
  const Pubkey& user = session->signer.public_key;
  // A copy of the shared wording, so that changing one message does not affect other commands.
  AccountReadWording read = kRawPoolRead;
  read.invalid = "Error: Pool account data too small\n";
  auto data = read_program_account_data(session->client, session->program_id(), *pool,
                                        positional[0], read, kMinPoolData);
  if (!data) return fail(data.error());
  const ByteReader raw(*data);
  // Side 0 reads the mint at 40 and the vault at 104; side 1 adds 32 and reads 72 and 136. Both
  // must use the same side, or the vault would not belong to the mint.
  const Pubkey side_mint = raw.pubkey(kMintOffset + 32 * size_t{*side});
  const Pubkey side_vault = raw.pubkey(kVaultOffset + 32 * size_t{*side});
  const Pubkey lp_mint = raw.pubkey(kLpMintOffset);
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

  print_single_preview(*side, *amount, min_lp, flags.dry_run);
  Instruction deposit;
  // Only the chosen side's vault and user account are passed, and the side value tells the program
  // which token they hold.
  build_add_liquidity_single_ix(deposit, session->program_id(), *pool, side_vault, lp_mint,
                                *user_side, *user_lp, user, kTokenProgramId,
                                static_cast<PoolSide>(*side), *amount, min_lp);
  return send_and_report(*session, std::span(&deposit, 1), kComputeUnitsLiquidity);
}

}  // namespace vmr
