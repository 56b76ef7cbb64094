/*
 * Prepares and performs the sends of the family. open_ml_session gathers configuration, client and
 * signer into one MlSession, which send_ml_transaction then uses for the client, the paying signer
 * and the network named in the report.
 */
#include "protocol/ml/session.hpp"

#include <vector>

#include "core/keypair_file.hpp"
#include "core/send_engine.hpp"
#include "pool/printers.hpp"

namespace vmr {

Result<MlSession> open_ml_session(std::optional<std::string_view> keypair_option) {
  auto config = load_config();
  if (!config) return fail(config.error());
  std::optional<std::string_view> path = keypair_option;
  // The configured path fills in when no option was given.
  if (!path && config->keypair_path) path = *config->keypair_path;
  if (!path) {
    print_error_no_keypair();
    return fail(Error::InvalidArgument);
  }
  auto keypair = load_keypair_file(*path);
  if (!keypair) {
    print_error_keypair_load_failed(keypair.error());
    return fail(Error::InvalidArgument);
  }
  // Built before the next line moves the configuration away.
  RpcClient client = rpc_client_for(*config);
  return MlSession{std::move(*config), std::move(client), Signer{*keypair, keypair->public_key}};
}

SendResult send_ml_transaction(const MlSession& session, std::span<const Instruction> instructions,
                               std::span<const Signer> extra_signers, uint32_t compute_units,
                               bool dry_run) {
  SendOptions options;
  options.has_priority_fee = false;
  options.compute_unit_limit = compute_units;
  options.confirm_timeout_ms = 30000;
  options.simulate_only = dry_run;
  options.skip_confirm = false;
  options.max_attempts = 3;
  options.skip_preflight = false;
  std::vector<Signer> signers;
  signers.reserve(1 + extra_signers.size());
  // With two extra signers the list holds three, the session's own in front.
  signers.push_back(session.signer);
  signers.insert(signers.end(), extra_signers.begin(), extra_signers.end());
  SendResult result =
      send_and_confirm(session.client, instructions, session.signer.pubkey, signers, options);
  // Runs whatever the outcome, so a caller that prints the result again would repeat the report.
  print_send_result(result, session.config.network);
  return result;
}

}  // namespace vmr
