#include "core/token_resolve.hpp"

#include "core/rpc_reads.hpp"

namespace vmr {

Result<ResolvedToken> resolve_token_arg(const RpcClient& client, std::string_view arg) {
  auto local = resolve_token_arg_locally(arg);
  if (!local) return fail(local.error());
  if (local->token) return *local->token;

  // A failed read and an absent account are one case to the user: the decimals are unknown. A
  // node that could not be reached stays a network failure, so the exit status says so.
  auto account = rpc_get_account_info(client, local->mint, "confirmed");
  if (!account || !account->has_value()) {
    print_error_cannot_read_decimals(arg);
    return fail(account ? Error::InvalidToken
                        : read_failure_error(account.error(), Error::InvalidToken));
  }
  const AccountInfo& info = **account;
  return resolve_token_from_mint_account(arg, local->mint, info.owner, info.data);
}

}  // namespace vmr
