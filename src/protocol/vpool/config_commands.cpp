#include "protocol/vpool/config_commands.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "core/console.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/send_session.hpp"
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
constexpr uint64_t kWithdrawEverything = std::numeric_limits<uint64_t>::max();

// --keypair and --dry-run, wherever they stand.
SendFlags admin_flags(Args words) {
  return SendFlags{.keypair_path = option_value(words, "--keypair"),
                   .priority_fee = std::nullopt,
                   .dry_run = has_flag(words, "--dry-run")};
}

// "Error: Failed to derive ProtocolConfig PDA\n" and InvalidArgument when it cannot be derived.
Result<ProgramAddress> protocol_config_address(const SendSession& session) {
  auto config = derive_protocol_config_pda(session.program_id());
  if (!config) {
    stderr_write("Error: Failed to derive ProtocolConfig PDA\n");
    return fail(Error::InvalidArgument);
  }
  return *config;
}

}  // namespace

CommandResult vpool_init_global(Args words) {
  auto session = open_send_session(admin_flags(words));
  if (!session) return fail(session.error());
  auto global = derive_global_vpool_or_report(session->program_id());
  if (!global) return fail(global.error());
  stderr_write("\n=== INITIALIZE GLOBAL VPOOL PDA ===\n");
  print_field("Global PDA:", 12, to_base58(global->address));
  print_field("Bump:", 12, global->bump);
  print_preview_end(session->flags.dry_run, 12);

  std::array<Instruction, 1> ixs;
  build_init_vpool_global_ix(ixs[0], session->program_id(), global->address,
                             session->signer.public_key, kSystemProgramId, global->bump);
  return send_and_report(*session, ixs, kAdminComputeUnits);
}

CommandResult vpool_init_pcfg(Args words) {
  auto session = open_send_session(admin_flags(words));
  if (!session) return fail(session.error());
  auto config = protocol_config_address(*session);
  if (!config) return fail(config.error());
  stderr_write("\n=== INIT PROTOCOL CONFIG (genesis) ===\n");
  print_field("ProtocolConfig PDA:", 20, to_base58(config->address));
  print_field("Bump:", 20, config->bump);
  print_preview_end(session->flags.dry_run, 20);

  std::array<Instruction, 1> ixs;
  build_init_protocol_config_ix(ixs[0], session->program_id(), config->address,
                                session->signer.public_key);
  return send_and_report(*session, ixs, kAdminComputeUnits);
}

CommandResult vpool_upd_pcfg(Args words) {
  // The first four words that are neither an option nor its value; later ones are ignored.
  std::vector<std::string_view> keys;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--keypair") {
      ++i;
    } else if (words[i] != "--dry-run" && keys.size() < 4) {
      keys.push_back(words[i]);
    }
  }
  if (keys.size() < 4) {
    stderr_write(
        "Usage: vmr vpool upd-pcfg <idl_bags> <idl_pump> <idl_pool> <idl_lp> [--keypair k]\n");
    return fail(Error::InvalidArgument);
  }
  std::array<Pubkey, 4> parsed;
  for (size_t i = 0; i < parsed.size(); ++i) {
    auto key = pubkey_from_base58(keys[i]);
    if (!key) return fail(Error::InvalidArgument);
    parsed[i] = *key;
  }

  auto session = open_send_session(admin_flags(words));
  if (!session) return fail(session.error());
  auto config = protocol_config_address(*session);
  if (!config) return fail(config.error());
  stderr_write("\n=== UPDATE PROTOCOL CONFIG ===\n");
  eprint("ProtocolConfig PDA: {}\n\n", to_base58(config->address));

  std::array<Instruction, 1> ixs;
  build_update_protocol_config_ix(ixs[0], session->program_id(), config->address,
                                  session->signer.public_key,
                                  {parsed[0], parsed[1], parsed[2], parsed[3]});
  return send_and_report(*session, ixs, kAdminComputeUnits);
}

CommandResult vpool_withdraw_fee(Args words) {
  // Every word but --keypair and its value is an amount; the last one counts. There is no
  // simulation: a --dry-run word is refused as an amount rather than ignored.
  uint64_t amount = kWithdrawEverything;
  std::optional<std::string_view> keypair;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "--keypair") {
      if (i + 1 < words.size()) keypair = words[++i];
      continue;
    }
    auto value = parse_decimal<uint64_t>(words[i]);
    if (!value) {
      eprint("Error: Invalid amount '{}'\n", words[i]);
      return fail(Error::InvalidArgument);
    }
    amount = *value;
  }

  const SendFlags flags{.keypair_path = keypair, .priority_fee = std::nullopt, .dry_run = false};
  auto session = open_send_session(flags, SignerWording{.no_keypair = kNoKeypairHintLine});
  if (!session) return fail(session.error());
  auto global = derive_global_vpool_or_report(session->program_id());
  if (!global) return fail(global.error());
  stderr_write("=== WITHDRAW FEE ===\n");
  eprint("Amount: {} lamports\n", amount);
  // The largest amount is how "everything" is asked of the program: say so before it is sent.
  if (amount == kWithdrawEverything) {
    stderr_write("Withdrawing everything: all fees the global account holds\n");
  }

  std::array<Instruction, 1> ixs;
  build_vpool_withdraw_fee_ix(ixs[0], session->program_id(), global->address,
                              session->signer.public_key, amount);
  return send_and_report(*session, ixs, kWithdrawFeeComputeUnits);
}

}  // namespace vmr
