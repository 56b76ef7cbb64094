#include "pool/pool_read.hpp"

#include <utility>

#include "core/console.hpp"
#include "core/output.hpp"

namespace vmr {

Result<std::optional<AccountInfo>> read_pool_account(const RpcClient& client,
                                                     const Pubkey& program_id,
                                                     const Pubkey& address,
                                                     const PoolReadWording& wording) {
  auto account = rpc_get_program_account(client, address, program_id, "confirmed");
  if (account) return account;
  if (account.error() == Error::InvalidAccountData) {
    print_not_program_account(address, program_id);
    return fail(Error::InvalidAccountData);
  }
  print_with_error(wording.fetch_failed, account.error());
  return fail(read_failure_error(account.error(), wording.fetch_failed_result));
}

Result<std::vector<uint8_t>> read_pool_data(const RpcClient& client, const Pubkey& program_id,
                                            const Pubkey& address, std::string_view pool_text,
                                            const PoolReadWording& wording, size_t min_size) {
  auto account = read_pool_account(client, program_id, address, wording);
  if (!account) return fail(account.error());
  if (!account->has_value()) {
    print_filled(wording.not_found, {{"{pool}", pool_text}});
    return fail(wording.not_found_result);
  }
  if ((*account)->data.size() < min_size) {
    stderr_write(wording.invalid);
    return fail(Error::InvalidArgument);
  }
  return std::move((*account)->data);
}

Result<PoolAccount> read_pool(const RpcClient& client, const Pubkey& program_id,
                              const Pubkey& address, std::string_view pool_text,
                              const PoolReadWording& wording) {
  auto data = read_pool_data(client, program_id, address, pool_text, wording);
  if (!data) return fail(data.error());
  auto pool = parse_pool_account(*data);
  if (!pool) {
    print_with_error(wording.invalid, pool.error());
    return fail(Error::InvalidArgument);
  }
  if (wording.refuse_paused && pool->paused) {
    stderr_write("Error: Pool is paused by admin\n");
    return fail(Error::InvalidArgument);
  }
  return pool;
}

}  // namespace vmr
