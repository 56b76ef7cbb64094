/*
 * Opens and uses the bundle that a sending order-book command works with. open_book_session loads
 * the configuration, then the signer, and stops at the first failure, so a BookSession is returned
 * with all its parts or not at all. send_book_transaction then borrows that session to sign, send,
 * print the outcome and turn it into the command's result.
 */
#include "protocol/orderbook/session.hpp"

#include <vector>

#include "core/send_engine.hpp"
#include "pool/printers.hpp"
#include "pool/tx_frame.hpp"

namespace vmr {

Result<BookSession> open_book_session(std::optional<std::string_view> keypair_option) {
  auto config = load_config();
  if (!config) return fail(config.error());
  const SignerMessages messages{
      .no_keypair = print_error_no_keypair,
      .load_failed = [](std::string_view, Error e) { print_error_keypair_load_failed(e); },
      .print_wallet = false,
  };
  auto keypair = load_frame_signer(keypair_option, *config, messages);
  if (!keypair) return fail(keypair.error());
  // The client is made while config still holds its values; the return below moves them out.
  RpcClient client = rpc_client_for(*config);
  return BookSession{std::move(*config), Signer{*keypair, keypair->public_key}, std::move(client)};
}

CommandResult send_book_transaction(const BookSession& session,
                                    std::span<const Instruction> instructions,
                                    std::span<const Signer> extra_signers,
                                    uint32_t compute_unit_limit, bool dry_run) {
  SendOptions options;
  options.compute_unit_limit = compute_unit_limit;
  options.confirm_timeout_ms = 30'000;
  options.simulate_only = dry_run;
  options.max_attempts = 3;
  std::vector<Signer> signers = {session.signer};
  signers.insert(signers.end(), extra_signers.begin(), extra_signers.end());
  const SendResult result =
      send_and_confirm(session.client, instructions, session.signer.pubkey, signers, options);
  // Printed before the error check, so a failed send is reported too.
  print_send_result(result, session.config.network);
  if (auto error = send_result_to_error(result)) return fail(*error);
  return {};
}

}  // namespace vmr
