// `vmr farm lock` and `claim-unlocked`: staked LP tokens locked for a time, and claimed back once
// the lock has run out. Neither reads the farm's pool.
#include "protocol/farm/lock.hpp"

#include <fmt/format.h>

#include "core/console.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"
#include "protocol/farm/farm_session.hpp"
#include "protocol/farm/instructions.hpp"

namespace vmr {
namespace {

// Used for the preview text alone; the instruction carries the duration in plain seconds.
constexpr int64_t kLockSecondsPerDay = 86'400;
constexpr int64_t kLockSecondsPerHour = 3'600;

// The signer, the farm (read so that a wrong address fails before anything is signed) and the
// signer's position in it.
struct LockTx {
  FarmSession farm;
  ProgramAddress position;
};

// Shared by both commands. A failure in either step ends the command before its preview is
// printed.
Result<LockTx> open_lock(const Context& ctx, const Pubkey& farm, const SendFlags& flags) {
  auto opened = open_farm_session(ctx, flags, kFarmSignerHintWording, farm);
  if (!opened) return fail(opened.error());
  // Has to run before the session is moved into the result below, since it reads the farm and the
  // signer from it.
  auto position = derive_farm_position(*opened);
  if (!position) return fail(position.error());
  return LockTx{std::move(*opened), *position};
}

}  // namespace

CommandResult farm_lock(const Context& ctx, Args words) {
  // Too few words is a usage error: it never ends with success.
  if (words.size() < 3) {
    stderr_write(
        "Error: Farm address, amount, and duration required\n"
        "Usage: vmr farm lock <farm> <amount> <duration>\n"
        "  duration: lock duration in seconds (e.g., 604800 for 7 days)\n");
    return fail(Error::MissingArgument);
  }
  // All words are checked before open_lock, so a typing mistake is reported without loading the
  // signer or reading the farm.
  auto farm = parse_address_word(words[0], kFarmAddressRefusal);
  if (!farm) return fail(farm.error());
  // The amount is in the token's smallest unit and goes into the instruction unchanged;
  // farm_lp_text only renders it for the preview.
  auto amount = parse_decimal<uint64_t>(words[1]);
  if (!amount) {
    print_error_invalid_amount_quoted(words[1]);
    return fail(Error::InvalidArgument);
  }
  // Signed, because the instruction's duration field is signed. Parsing comes before the range
  // checks, so "0 abc" is reported as a bad duration and not as a zero amount.
  auto duration = parse_decimal<int64_t>(words[2]);
  if (!duration) {
    eprint("Error: Invalid duration '{}'\n", shown_word(words[2]));
    return fail(Error::InvalidArgument);
  }
  if (auto nonzero = print_error_cannot_be_zero(*amount, "lock amount"); !nonzero) {
    return fail(nonzero.error());
  }
  // Zero parses well and is stopped here, with a message of its own.
  if (*duration < 1) {
    stderr_write("Error: Duration must be positive\n");
    return fail(Error::InvalidArgument);
  }
  // Options start after the three positional words, hence index 3.
  auto flags = scan_farm_send_flags(words, 3, {"vmr farm lock"});
  if (!flags) return fail(flags.error());
  auto opened = open_lock(ctx, *farm, *flags);
  if (!opened) return fail(opened.error());
  // A reference into opened, which therefore has to stay alive until the send is done.
  const SendSession& session = opened->farm.session;

  stderr_write("\n=== LOCK LP PREVIEW ===\n");
  print_field("Farm:", 10, words[0]);
  print_field("Amount:", 10, fmt::format("{} ({} LP tokens)", *amount, farm_lp_text(*amount)));
  // Both divisions round down: 100,000 seconds shows 1 day and 3 hours, and the 2,800 seconds left
  // over appear only in the seconds figure. 604,800 shows 7 days and 0 hours.
  print_field(
      "Duration:", 10,
      fmt::format("{} seconds ({} days, {} hours)", *duration, *duration / kLockSecondsPerDay,
                  *duration % kLockSecondsPerDay / kLockSecondsPerHour));
  print_preview_end(flags->dry_run, 10);
  stderr_write("WARNING: Locked LP tokens cannot be withdrawn until the lock expires!\n\n");

  Instruction ix;
  // The position goes in by address alone; its bump is not part of this instruction.
  build_farm_lock_ix(ix, session.program_id(), opened->position.address, *farm,
                     session.signer.public_key, *amount, *duration);
  return send_and_report(session, std::span(&ix, 1), kFarmLockComputeUnits);
}

CommandResult farm_claim_unlocked(const Context& ctx, Args words) {
  auto farm = required_address_word(words, {.missing = "Error: Farm address required\n",
                                            .usage = "Usage: vmr farm claim-unlocked <farm>\n",
                                            .invalid = kFarmAddressRefusal});
  // The error from required_address_word is already what the command returns, so it is passed on
  // without fail().
  if (!farm) return farm.error();
  auto flags = scan_farm_send_flags(words, 1, {"vmr farm claim-unlocked"});
  if (!flags) return fail(flags.error());
  // Only the farm and the derived position are known after this. The lock's expiry is not looked
  // up, so an early claim gets as far as the transaction and is refused there.
  auto opened = open_lock(ctx, *farm, *flags);
  if (!opened) return fail(opened.error());
  const SendSession& session = opened->farm.session;

  stderr_write("\n=== CLAIM UNLOCKED LP PREVIEW ===\n");
  print_field("Farm:", 6, words[0]);
  print_preview_end(flags->dry_run, 6);
  stderr_write(
      "Note: This will claim LP tokens that have completed their lock period.\n"
      "If the lock has not expired, the transaction will fail.\n\n");

  Instruction ix;
  // Takes no amount: what is released is settled by the program, not by the caller.
  build_farm_claim_unlocked_ix(ix, session.program_id(), opened->position.address, *farm,
                               session.signer.public_key);
  return send_and_report(session, std::span(&ix, 1), kFarmLockComputeUnits);
}

}  // namespace vmr
