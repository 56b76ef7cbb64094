#include "pool/pool_read.hpp"

#include "core/global_flags.hpp"

namespace vmr {

Result<std::optional<AccountInfo>> read_pool_account(const RpcClient& client, const Pubkey& address,
                                                     void (*print_read_failed)(Error),
                                                     Error step_error) {
  const Pubkey& program = global_flags().program_id;
  auto account = rpc_get_program_account(client, address, program, "confirmed");
  if (account) return account;
  if (account.error() == Error::InvalidAccountData) {
    print_not_program_account(address, program);
    return fail(Error::InvalidAccountData);
  }
  print_read_failed(account.error());
  return fail(read_failure_error(account.error(), step_error));
}

}  // namespace vmr
