// The frame's steps that rest on the chain layers: reading the pool and sending.
#include "core/accounts/pool_account.hpp"
#include "core/chain.hpp"
#include "core/send_engine.hpp"
#include "pool/printers.hpp"
#include "pool/tx_frame.hpp"

namespace vmr {

// Peels off three layers in turn: the read itself, whether an account exists, and whether its data
// decodes as a pool. The paused flag is tested last because it comes from the decoded data.
Result<PoolAccount> fetch_frame_pool(const RpcClient& client, const Pubkey& pool,
                                     std::string_view pool_text) {
  auto info = rpc_get_account_info(client, pool, "confirmed");
  if (!info) {
    // The read's own error appears only in the message; the caller gets InvalidArgument, as for
    // the other failures here.
    print_error_fetch_pool_failed(info.error());
    return fail(Error::InvalidArgument);
  }
  // An empty value means the read worked but there is no account at that address.
  if (!info->has_value()) {
    print_error_pool_not_found_at(pool_text);
    return fail(Error::InvalidArgument);
  }
  auto decoded = parse_pool_account((*info)->data);
  if (!decoded) {
    print_error_not_a_pool();
    return fail(Error::InvalidArgument);
  }
  if (decoded->paused) {
    print_error_pool_paused();
    return fail(Error::InvalidArgument);
  }
  return decoded;
}

SendResult send_frame_transaction(const RpcClient& client,
                                  std::span<const Instruction> instructions, const Keypair& signer,
                                  const FrameOptions& options, uint32_t compute_unit_limit) {
  SendOptions send;
  // Set apart from the amount, so an explicit fee of 0 still counts as given.
  send.has_priority_fee = options.priority_fee.has_value();
  send.priority_fee = options.priority_fee.value_or(0);
  send.compute_unit_limit = compute_unit_limit;
  send.confirm_timeout_ms = 30000;
  send.simulate_only = options.dry_run;
  send.skip_confirm = false;
  send.max_attempts = 3;
  send.skip_preflight = false;
  const Signer signers[] = {Signer{signer, signer.public_key}};
  return send_and_confirm(client, instructions, signer.public_key, signers, send);
}

}  // namespace vmr
