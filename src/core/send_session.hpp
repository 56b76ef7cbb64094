// The opening and the closing of every command that sends a transaction, whatever its family.
//
// A sending command first reads and checks its own words. It then opens its session in one step,
// open_send_session: the configuration of its Context (its error is given unchanged), the signer
// (the keypair file the command's --keypair names, else the configuration's) and an RPC client for
// the configured URL. It reads what it needs through session.client, builds its instructions
// against session.program_id() and ends with send_and_report: the signer pays and signs alone, the
// send engine's report is printed, and a success is followed by the next-steps hint when one is
// given. Commands word the signer's failures differently; each passes its wording as data
// (SignerWording), never as code. The session's client carries the Context's seams, so the send
// engine's waits run on the Context's clock and sleeper. A family whose commands read one account
// of their own before sending (a pool, a farm) wraps this opening with that read, as
// src/pool/pool_session.hpp does.
//
//   SendFlags flags{.keypair_path = keypair, .priority_fee = fee, .dry_run = dry_run};
//   auto session = open_send_session(ctx, flags, kStakeSignerWording);
//   if (!session) return fail(session.error());
//   Instruction stake;
//   build_farm_stake_ix(stake, session->program_id(), farm, session->signer.public_key, amount);
//   print_field("Farm:", 8, farm_text);
//   if (flags.dry_run) print_field("Mode:", 8, "DRY RUN");
//   return send_and_report(*session, std::span(&stake, 1), kComputeUnitsStake,
//                          next_steps_with(kStakeNextSteps, kSlotFarm, farm_text));
//
// A command that must check something between the opening's steps (after the keypair file is
// named, before it is loaded) calls the steps themselves: ctx.config(), named_signer_path,
// load_signer_file, and builds its SendSession from their results.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/command.hpp"
#include "core/config.hpp"
#include "core/context.hpp"
#include "core/crypto.hpp"
#include "core/error.hpp"
#include "core/instruction.hpp"
#include "core/next_steps.hpp"
#include "core/rpc.hpp"
#include "core/send_engine.hpp"
#include "core/send_flags.hpp"
#include "core/send_result.hpp"
#include "core/signer.hpp"

namespace vmr {

// The signer's failures in the words most commands use.
inline constexpr std::string_view kNoKeypairLine = "Error: No keypair specified.\n";
inline constexpr std::string_view kNoKeypairHintLine =
    "Error: No keypair specified. Use --keypair or set in config.\n";
inline constexpr std::string_view kKeypairLoadFailedLine =
    "Error: Failed to load keypair: {error}\n";

// How a command words its signer's failures. Texts are whole lines; in `load_failed`, "{path}" is
// replaced by the keypair file's path (as shown_word shows it) and "{error}" by "error." and the
// load error's name.
struct SignerWording {
  std::string_view no_keypair = kNoKeypairLine;  // neither --keypair nor the configuration
  std::string_view load_failed = kKeypairLoadFailedLine;
  Error load_failed_result = Error::InvalidArgument;
  bool print_wallet = false;  // "Wallet: <address>\n" once the file has loaded
};

// What a sending command holds once its session is open.
struct SendSession {
  Config config;
  Keypair signer;    // fee payer and only signer; wipes its secret when destroyed
  RpcClient client;  // the configuration's RPC URL, on the Context's seams
  SendFlags flags;   // how send_in_session sends
  const Pubkey& program_id() const { return config.program_id; }
};

// Takes the configuration of `ctx`, then loads the signer (named_signer_path, load_signer_file),
// then makes the RPC client (Context::rpc_client). Errors: the configuration's error unchanged,
// InvalidArgument when no keypair file is named, `wording.load_failed_result` when it does not
// load. Nothing is read from the network.
Result<SendSession> open_send_session(const Context& ctx, const SendFlags& flags,
                                      const SignerWording& wording = {});

// The keypair file of a command: `flags.keypair_path` when given, else the configuration's path.
// Neither: prints `wording.no_keypair` and gives InvalidArgument.
Result<std::string_view> named_signer_path(const SendFlags& flags, const Config& config,
                                           const SignerWording& wording);

// Loads the keypair file at `path`. Failure: prints `wording.load_failed` and gives
// `wording.load_failed_result`. With `wording.print_wallet`, prints "Wallet: <address>\n" after a
// load.
Result<Keypair> load_signer_file(std::string_view path, const SignerWording& wording);

// named_signer_path, then load_signer_file.
Result<Keypair> load_signer(const SendFlags& flags, const Config& config,
                            const SignerWording& wording);

// The send options of a session's transactions: the priority fee of `flags` (none when absent),
// `compute_unit_limit` (it reaches the chain only with a priority fee), a 30000 ms confirmation
// time-out, simulate only under --dry-run, three attempts, pre-flight on.
SendOptions send_options_for(const SendFlags& flags, uint32_t compute_unit_limit);

// send_and_confirm with the session's signer as fee payer and only signer, and
// send_options_for(session.flags, compute_unit_limit).
SendResult send_in_session(const SendSession& session, std::span<const Instruction> instructions,
                           uint32_t compute_unit_limit);

// The same with `co_signers` signing after the session's signer: the fresh accounts that the
// transaction creates and that must sign for their own creation. The session's signer still pays.
SendResult send_in_session(const SendSession& session, std::span<const Instruction> instructions,
                           uint32_t compute_unit_limit, std::span<const Signer> co_signers);

// Prints the send engine's report for the configuration's network and turns it into the result
// (send_result_to_error). On success (a confirmed send, or a successful simulation under
// --dry-run) prints `next` when given.
CommandResult report_send(const SendSession& session, const SendResult& result,
                          const std::optional<NextSteps>& next = std::nullopt);

// send_in_session, then report_send.
CommandResult send_and_report(const SendSession& session, std::span<const Instruction> instructions,
                              uint32_t compute_unit_limit,
                              const std::optional<NextSteps>& next = std::nullopt);

}  // namespace vmr
