/*
 * Fetches a pool account, decodes it and, if the wording asks, refuses a paused one, stopping at
 * the first step that fails.
 */
#include "pool/pool_read.hpp"

#include "core/console.hpp"
#include "core/output.hpp"

namespace vmr {

Result<PoolAccount> read_pool(const RpcClient& client, const Pubkey& program_id,
                              const Pubkey& address, std::string_view pool_text,
                              const PoolReadWording& wording) {
  auto data = read_program_account_data(client, program_id, address, pool_text, wording);
  if (!data) return fail(data.error());
  auto pool = parse_pool_account(*data);
  if (!pool) {
    // The decoder's own error goes no further than this message; the caller gets InvalidArgument.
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
