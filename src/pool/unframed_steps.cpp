#include "pool/unframed_steps.hpp"

#include "core/chain.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "pool/printers.hpp"

namespace vmr {

Result<PoolAccount> fetch_unchecked_pool(const RpcClient& client, const Pubkey& pool,
                                         std::string_view not_found_line) {
  auto info = rpc_get_account_info(client, pool, "confirmed");
  if (!info) {
    print_error_fetch_pool_failed(info.error());
    return fail(Error::InvalidArgument);
  }
  if (!info->has_value()) {
    stderr_write(not_found_line);
    return fail(Error::InvalidArgument);
  }
  auto decoded = parse_pool_account((*info)->data);
  if (!decoded) {
    print_error_invalid_pool_data();
    return fail(Error::InvalidArgument);
  }
  return decoded;
}

uint64_t scan_always_priority_fee(const ScannedOptions& scanned) {
  auto text = scanned.value("--priority-fee");
  if (!text) return 0;
  return parse_decimal<uint32_t>(*text).value_or(0);
}

}  // namespace vmr
