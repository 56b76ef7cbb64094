/*
 * Carries out four administrative subcommands of the virtual-pool program, each as one straight
 * pass. The words are checked first, then a send session is opened, the account address is derived
 * from the session's program id, a heading is printed, and a single instruction is built and sent.
 * Each failing step returns at once, so an instruction goes out only after the steps before it
 * succeeded. The commands share no state in memory; what one leaves for another is in the
 * program's accounts.
 */
#include "protocol/vpool/config_commands.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "core/args.hpp"
#include "core/console.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/send_session.hpp"
#include "core/settings.hpp"
#include "core/well_known.hpp"
#include "protocol/vpool/addresses.hpp"
#include "protocol/vpool/config_instructions.hpp"
#include "protocol/vpool/global.hpp"
#include "protocol/vpool/protocol_config.hpp"
#include "protocol/vpool/slot_session.hpp"

namespace vmr {
namespace {

constexpr uint32_t kAdminComputeUnits = 200'000;
constexpr uint32_t kWithdrawFeeComputeUnits = 50'000;
// The largest u64, 18,446,744,073,709,551,615, stands for a withdrawal with no amount given. It
// goes into the instruction as it is, so typing that number means the same as typing none.
constexpr uint64_t kWithdrawEverything = std::numeric_limits<uint64_t>::max();

// Shared by admin_flags and upd-pcfg; withdraw-fee has its own list, which leaves out --dry-run.
constexpr OptionSpec kAdminOptions[] = {kKeypairOption, kDryRunOption};

// --keypair and --dry-run of a subcommand that takes no other word.
Result<SendFlags> admin_flags(Args words, std::string_view command) {
  auto scanned = scan_send_options(words, 0, kAdminOptions, {command});
  if (!scanned) return fail(scanned.error());
  return send_flags(*scanned);
}

// "Error: Failed to derive ProtocolConfig PDA\n" and InvalidArgument when it cannot be derived.
Result<ProgramAddress> protocol_config_address(const SendSession& session) {
  // The address is derived from the program id alone, so init-pcfg and upd-pcfg arrive at the same
  // account.
  auto config = derive_protocol_config_pda(session.program_id());
  if (!config) {
    stderr_write("Error: Failed to derive ProtocolConfig PDA\n");
    return fail(Error::InvalidArgument);
  }
  return *config;
}

}  // namespace

CommandResult vpool_init_global(const Context& ctx, Args words) {
  auto flags = admin_flags(words, "vmr vpool init-global");
  if (!flags) return fail(flags.error());
  auto session = open_send_session(ctx, *flags);
  if (!session) return fail(session.error());
  auto global = derive_global_vpool_or_report(session->program_id());
  if (!global) return fail(global.error());
  stderr_write("\n=== INITIALIZE GLOBAL VPOOL PDA ===\n");
  print_field("Global PDA:", 12, to_base58(global->address));
  print_field("Bump:", 12, global->bump);
  print_preview_end(session->flags.dry_run, 12);

  std::array<Instruction, 1> ixs;
  // The bump found with the address goes into the data too, so both must come from the same
  // derivation.
  build_init_vpool_global_ix(ixs[0], session->program_id(), global->address,
                             session->signer.public_key, kSystemProgramId, global->bump);
  return send_and_report(*session, ixs, kAdminComputeUnits);
}

CommandResult vpool_init_pcfg(const Context& ctx, Args words) {
  auto flags = admin_flags(words, "vmr vpool init-pcfg");
  if (!flags) return fail(flags.error());
  auto session = open_send_session(ctx, *flags);
  if (!session) return fail(session.error());
  auto config = protocol_config_address(*session);
  if (!config) return fail(config.error());
  stderr_write("\n=== INIT PROTOCOL CONFIG (genesis) ===\n");
  print_field("ProtocolConfig PDA:", 20, to_base58(config->address));
  print_field("Bump:", 20, config->bump);
  print_preview_end(session->flags.dry_run, 20);

  std::array<Instruction, 1> ixs;
  // The signer's key is passed once and fills all four key fields, so upd-pcfg is what gives them
  // separate values.
  build_init_protocol_config_ix(ixs[0], session->program_id(), config->address,
                                session->signer.public_key);
  return send_and_report(*session, ixs, kAdminComputeUnits);
}

CommandResult vpool_upd_pcfg(const Context& ctx, Args words) {
  // The four keys stand anywhere among the options.
  auto scanned = scan_send_options(words, 0, kAdminOptions, {"vmr vpool upd-pcfg", 4},
                                   PositionalWords::NoDash);
  if (!scanned) return fail(scanned.error());
  const std::vector<std::string_view>& keys = scanned->positional();
  // This check keeps the loop below inside the list: with three keys it would read keys[3], past
  // the end.
  if (keys.size() < 4) {
    stderr_write(
        "Usage: vmr vpool upd-pcfg <idl_bags> <idl_pump> <idl_pool> <idl_lp> [--keypair k]\n");
    return fail(Error::InvalidArgument);
  }
  // All four are parsed before the session is opened, so one bad key ends the command without a
  // session.
  std::array<Pubkey, 4> parsed;
  for (size_t i = 0; i < parsed.size(); ++i) {
    auto key = pubkey_from_base58(keys[i]);
    if (!key) return fail(Error::InvalidArgument);
    parsed[i] = *key;
  }

  auto session = open_send_session(ctx, send_flags(*scanned));
  if (!session) return fail(session.error());
  auto config = protocol_config_address(*session);
  if (!config) return fail(config.error());
  stderr_write("\n=== UPDATE PROTOCOL CONFIG ===\n");
  eprint("ProtocolConfig PDA: {}\n\n", to_base58(config->address));

  std::array<Instruction, 1> ixs;
  // Position alone decides which field a key fills. Two swapped words still parse, so this order
  // has to match the usage line.
  build_update_protocol_config_ix(ixs[0], session->program_id(), config->address,
                                  session->signer.public_key,
                                  {parsed[0], parsed[1], parsed[2], parsed[3]});
  return send_and_report(*session, ixs, kAdminComputeUnits);
}

CommandResult vpool_withdraw_fee(const Context& ctx, Args words) {
  // The one optional word is the amount. There is no simulation.
  static constexpr OptionSpec kOptions[] = {kKeypairOption};
  auto scanned =
      scan_send_options(words, 0, kOptions, {"vmr vpool withdraw-fee", 1}, PositionalWords::Any);
  if (!scanned) return fail(scanned.error());
  uint64_t amount = kWithdrawEverything;
  if (!scanned->positional().empty()) {
    const std::string_view text = scanned->positional().front();
    // The word counts lamports, not SOL: 1000000000 asks for 1 SOL.
    auto value = parse_decimal<uint64_t>(text);
    if (!value) {
      eprint("Error: Invalid amount '{}'\n", shown_word(text));
      return fail(Error::InvalidArgument);
    }
    amount = *value;
  }

  // Only the key path is set; the remaining flags keep the defaults of SendFlags.
  const SendFlags flags{.keypair_path = scanned->value(kKeypairOption.name)};
  auto session = open_send_session(ctx, flags, SignerWording{.no_keypair = kNoKeypairHintLine});
  if (!session) return fail(session.error());
  auto global = derive_global_vpool_or_report(session->program_id());
  if (!global) return fail(global.error());
  stderr_write("=== WITHDRAW FEE ===\n");
  eprint("Amount: {} lamports\n", amount);

  std::array<Instruction, 1> ixs;
  build_vpool_withdraw_fee_ix(ixs[0], session->program_id(), global->address,
                              session->signer.public_key, amount);
  return send_and_report(*session, ixs, kWithdrawFeeComputeUnits);
}

}  // namespace vmr
