/*
 * Implements the lock and release commands on one path: parse the positional words, scan the
 * options, open a slot session, derive the vault and token account, print a summary to stderr,
 * then build the instructions and send them. The typed words are checked before the session is
 * opened, so a malformed command stops early. The two commands meet in the position address:
 * vestake generates and prints it, and veunstake must be given it back through --position.
 */
#include "protocol/vpool/ve_staking.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/args.hpp"
#include "core/keypair_source.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/send_session.hpp"
#include "core/std_instructions.hpp"
#include "core/well_known.hpp"
#include "protocol/vpool/addresses.hpp"
#include "protocol/vpool/config_instructions.hpp"
#include "protocol/vpool/slot_session.hpp"

namespace vmr {
namespace {

// Shared by both sends, the two-instruction lock and the one-instruction release, so it has to
// cover the heavier of them.
constexpr uint32_t kVeComputeUnits = 200'000;

// These subcommands report a missing or unloadable keypair through their result alone.
constexpr SignerWording kSilentSigner{.no_keypair = {}, .load_failed = {}};

// Both commands take --farmstate, while --position belongs to veunstake alone. The specs say only
// that a value follows; that the option is required is enforced by each command after scanning.
constexpr OptionSpec kFarmStateOption{"--farmstate", OptionKind::Value};
constexpr OptionSpec kPositionOption{"--position", OptionKind::Value};

// The ve-stake vault and the user's token account of the slot's mint; InvalidArgument when
// either cannot be derived.
struct VeAccounts {
  // Derived from the program and the pool id alone, so it is the same address for every user of a
  // pool. The token account below varies with the signer and the mint.
  Pubkey vault;
  Pubkey user_token;
};
// Works from the opened session, since the pool id and mint come from the slot and the owner is
// the session's signer. Both derivations run before either is checked, so one message covers both.
// The token account is derived under the classic Token program; the addresses are only computed
// here, and nothing checks that the accounts exist.
Result<VeAccounts> derive_ve_accounts(const VpoolSlotSession& s) {
  auto vault = derive_vpool_vestake_vault_pda(s.session.program_id(), s.slot.pool_id);
  auto user_token = derive_ata(s.session.signer.public_key, s.slot.real_mint, kTokenProgramId);
  if (!vault || !user_token) {
    stderr_write("Error: Failed to derive ve-stake accounts\n");
    return fail(Error::InvalidArgument);
  }
  return VeAccounts{vault->address, *user_token};
}

}  // namespace

// Three positional words are needed before any option is looked at, so the usage text appears
// whenever fewer are given. Success means that a new account was created and the tokens locked in
// the same send.
CommandResult vpool_vestake(const Context& ctx, Args words) {
  if (words.size() < 3) {
    stderr_write(
        "Usage: vmr vpool vestake <slot> <amount> <duration_secs> --farmstate <pk> [--keypair "
        "k]\n");
    return fail(Error::MissingArgument);
  }
  auto slot = parse_decimal<uint32_t>(words[0]);
  // The amount reaches the instruction exactly as typed, in the mint's smallest units: with 6
  // decimals, one whole token is written 1000000.
  auto amount = parse_decimal<uint64_t>(words[1]);
  auto duration = parse_decimal<int64_t>(words[2]);
  if (!slot || !amount || !duration) return fail(Error::InvalidArgument);
  static constexpr OptionSpec kOptions[] = {kKeypairOption, kFarmStateOption, kDryRunOption};
  // Scanning starts at word 3, just past the slot, amount and duration.
  auto scanned = scan_send_options(words, 3, kOptions, {"vmr vpool vestake"});
  if (!scanned) return fail(scanned.error());
  const auto farm_state_text = scanned->value(kFarmStateOption.name);
  if (!farm_state_text) {
    stderr_write("Error: --farmstate <pubkey> required (from `vpool finit` output)\n");
    return fail(Error::MissingArgument);
  }
  auto farm_state = pubkey_from_base58(*farm_state_text);
  if (!farm_state) return fail(Error::InvalidArgument);

  auto s =
      open_vpool_slot_session(ctx, send_flags(*scanned), kSilentSigner, *slot, kQuietGlobalRead);
  if (!s) return fail(s.error());
  auto accounts = derive_ve_accounts(*s);
  if (!accounts) return fail(accounts.error());
  // Each run makes a new key, so two locks on the same slot get two separate positions, and each
  // must be released by its own address.
  auto position = generate_keypair(ctx.seams());
  if (!position) return fail(position.error());

  stderr_write("\n=== VESTAKE (lock into vault) ===\n");
  eprint("Slot: {}  pool_id: {}  amount: {}  duration: {}s\n", *slot, s->slot.pool_id, *amount,
         *duration);
  // The position's key is printed before anything is sent: veunstake needs it, and nothing else
  // keeps it.
  eprint("ve_position: {}\n", to_base58(position->pubkey));
  eprint("vestake_vault: {}\n", to_base58(accounts->vault));

  // The order is fixed: the account must exist before the vestake instruction that uses it. The
  // creation gives it kVePositionSize bytes, funds it from the signer, and makes the vpool program
  // its owner so that the program can write to it.
  std::array<Instruction, 2> ixs;
  build_system_create_account_ix(ixs[0], s->session.signer.public_key, position->pubkey,
                                 kVePositionLamports, kVePositionSize, s->session.program_id());
  build_vestake_ix(ixs[1], s->session.program_id(),
                   {.position = position->pubkey,
                    .global = s->global,
                    .real_mint = s->slot.real_mint,
                    .user_token = accounts->user_token,
                    .user = s->session.signer.public_key,
                    .farm_state = *farm_state,
                    .vestake_vault = accounts->vault},
                   *amount, *duration, *slot);
  // The System program requires a new account to sign its own creation, so the position key signs
  // this transaction beside the session's signer.
  const std::array<Signer, 1> fresh = {*position};
  return report_send(s->session, send_in_session(s->session, ixs, kVeComputeUnits, fresh));
}

// Releases one position, named by address. Only the slot is positional; the position and the farm
// state are options, and a missing one gives MissingArgument where a malformed one gives
// InvalidArgument.
CommandResult vpool_veunstake(const Context& ctx, Args words) {
  if (words.empty()) {
    stderr_write(
        "Usage: vmr vpool veunstake <slot> --position <pk> --farmstate <pk> [--keypair k]\n");
    return fail(Error::MissingArgument);
  }
  auto slot = parse_decimal<uint32_t>(words[0]);
  if (!slot) return fail(Error::InvalidArgument);
  static constexpr OptionSpec kOptions[] = {kKeypairOption, kPositionOption, kFarmStateOption,
                                            kDryRunOption};
  auto scanned = scan_send_options(words, 1, kOptions, {"vmr vpool veunstake"});
  if (!scanned) return fail(scanned.error());
  const auto position_text = scanned->value(kPositionOption.name);
  if (!position_text) {
    stderr_write("Error: --position <pubkey> required (from `vpool vestake` output)\n");
    return fail(Error::MissingArgument);
  }
  const auto farm_state_text = scanned->value(kFarmStateOption.name);
  if (!farm_state_text) {
    stderr_write("Error: --farmstate <pubkey> required\n");
    return fail(Error::MissingArgument);
  }
  auto position = pubkey_from_base58(*position_text);
  auto farm_state = pubkey_from_base58(*farm_state_text);
  if (!position || !farm_state) return fail(Error::InvalidArgument);

  auto s =
      open_vpool_slot_session(ctx, send_flags(*scanned), kSilentSigner, *slot, kQuietGlobalRead);
  if (!s) return fail(s.error());
  // Only the release instruction takes the pool's vpmint, so it is derived here and not with the
  // accounts that both commands share.
  auto vpmint = derive_vpool_mint_pda(s->session.program_id(), s->slot.pool_id);
  if (!vpmint) {
    stderr_write("Error deriving vpmint PDA\n");
    return fail(Error::InvalidArgument);
  }
  auto accounts = derive_ve_accounts(*s);
  if (!accounts) return fail(accounts.error());

  stderr_write("\n=== VEUNSTAKE (transfer back from vault) ===\n");
  eprint("Slot: {}  pool_id: {}\n", *slot, s->slot.pool_id);

  // The position is passed as an address and no extra signer goes with the send, so the user does
  // not need the key generated by vestake, just the printed address.
  std::array<Instruction, 1> ixs;
  build_veunstake_ix(ixs[0], s->session.program_id(),
                     {.position = *position,
                      .global = s->global,
                      .real_mint = s->slot.real_mint,
                      .user_token = accounts->user_token,
                      .user = s->session.signer.public_key,
                      .vpmint = vpmint->address,
                      .farm_state = *farm_state,
                      .vestake_vault = accounts->vault},
                     *slot);
  return send_and_report(s->session, ixs, kVeComputeUnits);
}

}  // namespace vmr
