// `vmr farm lock` and `claim-unlocked`: staked LP tokens locked for a time, and claimed back once
// the lock has run out. Neither reads the farm's pool.
#include <fmt/format.h>

#include <string>

#include "core/numbers.hpp"
#include "core/output.hpp"
#include "pool/printers.hpp"
#include "protocol/farm/farm.hpp"
#include "protocol/farm/instructions.hpp"
#include "protocol/farm/tx_steps.hpp"

namespace vmr {
namespace {

constexpr int64_t kSecondsPerDay = 86'400;
constexpr int64_t kSecondsPerHour = 3'600;

// The signer, the farm (read so that a wrong address fails before anything is signed) and the
// signer's position in it.
struct LockTx {
  FarmTx tx;
  ProgramAddress position;
};

Result<LockTx> open_lock(const Pubkey& farm, const FarmTxOptions& options) {
  auto tx = open_farm_tx(farm, options, print_error_no_keypair_hint);
  if (!tx) return fail(tx.error());
  auto position = derive_farm_position(*tx);
  if (!position) return fail(position.error());
  return LockTx{std::move(*tx), *position};
}

}  // namespace

CommandResult farm_lock(Args words) {
  if (words.size() < 3) {
    stderr_write(
        "Error: Farm address, amount, and duration required\n"
        "Usage: vmr farm lock <farm> <amount> <duration>\n"
        "  duration: lock duration in seconds (e.g., 604800 for 7 days)\n");
    return fail(Error::MissingArgument);
  }
  auto farm = parse_farm_address(words[0]);
  if (!farm) return fail(farm.error());
  auto amount = parse_decimal<uint64_t>(words[1]);
  if (!amount) {
    print_error_invalid_amount_quoted(words[1]);
    return fail(Error::InvalidArgument);
  }
  auto duration = parse_decimal<int64_t>(words[2]);
  if (!duration) {
    print_error_invalid_duration(words[2]);
    return fail(Error::InvalidArgument);
  }
  if (auto nonzero = print_error_cannot_be_zero(*amount, "lock amount"); !nonzero) {
    return fail(nonzero.error());
  }
  if (*duration < 1) {
    stderr_write("Error: Duration must be positive\n");
    return fail(Error::InvalidArgument);
  }
  auto options = scan_farm_tx_options(words, 3);
  if (!options) return fail(options.error());
  auto opened = open_lock(*farm, *options);
  if (!opened) return fail(opened.error());

  std::string preview = fmt::format(
      "\n=== LOCK LP PREVIEW ===\nFarm:     {}\nAmount:   {} ({} LP tokens)\n"
      "Duration: {} seconds ({} days, {} hours)\n",
      words[0], *amount, farm_lp_text(*amount), *duration, *duration / kSecondsPerDay,
      *duration % kSecondsPerDay / kSecondsPerHour);
  if (options->dry_run) preview += "Mode:     DRY RUN\n";
  preview += "\nWARNING: Locked LP tokens cannot be withdrawn until the lock expires!\n\n";
  stderr_write(preview);

  Instruction ix;
  build_farm_lock_ix(ix, opened->tx.session.config.program_id, opened->position.address, *farm,
                     opened->tx.session.signer.pubkey, *amount, *duration);
  return send_farm_transaction(opened->tx.session, std::span(&ix, 1), *options,
                               kFarmLockComputeUnits);
}

CommandResult farm_claim_unlocked(Args words) {
  if (words.empty()) {
    stderr_write("Error: Farm address required\nUsage: vmr farm claim-unlocked <farm>\n");
    return fail(Error::MissingArgument);
  }
  auto farm = parse_farm_address(words[0]);
  if (!farm) return fail(farm.error());
  auto options = scan_farm_tx_options(words, 1);
  if (!options) return fail(options.error());
  auto opened = open_lock(*farm, *options);
  if (!opened) return fail(opened.error());

  std::string preview = fmt::format("\n=== CLAIM UNLOCKED LP PREVIEW ===\nFarm: {}\n", words[0]);
  if (options->dry_run) preview += "Mode: DRY RUN\n";
  preview +=
      "\nNote: This will claim LP tokens that have completed their lock period.\n"
      "If the lock has not expired, the transaction will fail.\n\n";
  stderr_write(preview);

  Instruction ix;
  build_farm_claim_unlocked_ix(ix, opened->tx.session.config.program_id, opened->position.address,
                               *farm, opened->tx.session.signer.pubkey);
  return send_farm_transaction(opened->tx.session, std::span(&ix, 1), *options,
                               kFarmLockComputeUnits);
}

}  // namespace vmr
