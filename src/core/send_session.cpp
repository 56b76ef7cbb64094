#include "core/send_session.hpp"

#include <utility>
#include <vector>

#include "core/console.hpp"
#include "core/keypair_file.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"

namespace vmr {

Result<SendSession> open_send_session(const Context& ctx, const SendFlags& flags,
                                      const SignerWording& wording) {
  // The config resolves here, at the first step that needs it, so that a setting that does not
  // resolve stops only the commands that send, after their own words were checked.
  const Result<Config>& config = ctx.config();
  if (!config) return fail(config.error());
  auto signer = load_signer(flags, *config, wording);
  if (!signer) return fail(signer.error());
  return SendSession{*config, *signer, ctx.rpc_client(*config), flags};
}

Result<std::string_view> named_signer_path(const SendFlags& flags, const Config& config,
                                           const SignerWording& wording) {
  // The command's own --keypair wins over the global one, which the config already holds.
  if (flags.keypair_path) return *flags.keypair_path;
  if (config.keypair_path) return std::string_view(*config.keypair_path);
  stderr_write(wording.no_keypair);
  return fail(Error::InvalidArgument);
}

Result<Keypair> load_signer_file(std::string_view path, const SignerWording& wording) {
  auto keypair = load_keypair_file(path);
  if (!keypair) {
    // The refusal names the path and the error's name only: the file's bytes are a secret and
    // never reach a message. The path is shown as every typed word is: a key given by mistake
    // where its file goes is not shown.
    const std::string error = fmt::format("error.{}", error_name(keypair.error()));
    print_filled(wording.load_failed, {{"{path}", shown_word(path)}, {"{error}", error}});
    return fail(wording.load_failed_result);
  }
  if (wording.print_wallet) print_field("Wallet:", 8, to_base58(keypair->public_key));
  return keypair;
}

Result<Keypair> load_signer(const SendFlags& flags, const Config& config,
                            const SignerWording& wording) {
  auto path = named_signer_path(flags, config, wording);
  if (!path) return fail(path.error());
  return load_signer_file(*path, wording);
}

SendOptions send_options_for(const SendFlags& flags, uint32_t compute_unit_limit) {
  SendOptions send;
  // A fee of 0 given on purpose still adds the compute-budget instructions; only no --priority-fee
  // at all leaves them out, so that "0" and "none" stay two different transactions.
  send.priority_fee = flags.priority_fee.value_or(0);
  send.has_priority_fee = flags.priority_fee.has_value();
  send.compute_unit_limit = compute_unit_limit;
  send.confirm_timeout_ms = 30000;
  send.simulate_only = flags.dry_run;
  send.skip_confirm = false;
  send.max_attempts = 3;
  send.skip_preflight = false;
  return send;
}

SendResult send_in_session(const SendSession& session, std::span<const Instruction> instructions,
                           uint32_t compute_unit_limit) {
  return send_in_session(session, instructions, compute_unit_limit, {});
}

SendResult send_in_session(const SendSession& session, std::span<const Instruction> instructions,
                           uint32_t compute_unit_limit, std::span<const Signer> co_signers) {
  // The session's signer pays and signs first; co-signers (a fresh account's key) follow in the
  // order the instructions expect them.
  const Pubkey& payer = session.signer.public_key;
  std::vector<Signer> signers;
  signers.reserve(1 + co_signers.size());
  signers.push_back(Signer{session.signer, payer});
  signers.insert(signers.end(), co_signers.begin(), co_signers.end());
  return send_and_confirm(session.client, instructions, payer, signers,
                          send_options_for(session.flags, compute_unit_limit));
}

CommandResult report_send(const SendSession& session, const SendResult& result,
                          const std::optional<NextSteps>& next) {
  // The result is printed first, failure included: the user reads what happened, and the exit
  // code then says only what class of failure it was.
  print_send_result(result, session.client.settings_in_use(), session.config.network);
  if (auto error = send_result_to_error(result)) return fail(*error);
  if (next) print_next_steps(*next);
  return {};
}

CommandResult send_and_report(const SendSession& session, std::span<const Instruction> instructions,
                              uint32_t compute_unit_limit, const std::optional<NextSteps>& next) {
  return report_send(session, send_in_session(session, instructions, compute_unit_limit), next);
}

}  // namespace vmr
