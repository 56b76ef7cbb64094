#include "pool/pool_read.hpp"

namespace vmr {

Result<std::optional<AccountInfo>> read_pool_account(const RpcClient& client,
                                                     const Pubkey& program_id,
                                                     const Pubkey& address,
                                                     void (*print_read_failed)(Error),
                                                     Error step_error) {
  auto account = rpc_get_program_account(client, address, program_id, "confirmed");
  if (account) return account;
  if (account.error() == Error::InvalidAccountData) {
    print_not_program_account(address, program_id);
    return fail(Error::InvalidAccountData);
  }
  print_read_failed(account.error());
  return fail(read_failure_error(account.error(), step_error));
}

}  // namespace vmr
