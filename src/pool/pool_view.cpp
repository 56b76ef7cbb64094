#include "pool/pool_view.hpp"

#include <cmath>

#include "pool/pool_read.hpp"
#include "pool/printers.hpp"

namespace vmr {

Result<std::vector<uint8_t>> fetch_view_pool_data(const RpcClient& client, const Pubkey& program_id,
                                                  const Pubkey& address, std::string_view text) {
  auto account =
      read_pool_account(client, program_id, address, print_error_fetching_pool, Error::RpcError);
  if (!account) return fail(account.error());
  if (!account->has_value()) {
    print_pool_not_found(text);
    return fail(Error::AccountNotFound);
  }
  return std::move((*account)->data);
}

Result<PoolAccount> fetch_view_pool(const RpcClient& client, const Pubkey& program_id,
                                    const Pubkey& address, std::string_view text) {
  auto data = fetch_view_pool_data(client, program_id, address, text);
  if (!data) return fail(data.error());
  auto pool = parse_pool_account(*data);
  if (!pool) {
    print_error_parsing_pool_data(pool.error());
    return fail(Error::InvalidArgument);
  }
  return pool;
}

MintView view_mint(const Pubkey& mint) {
  MintView view;
  view.text = to_base58(mint);
  view.known = find_known_token_by_mint(view.text);
  if (view.known) view.decimals = view.known->decimals;
  return view;
}

double human_amount(uint64_t raw, uint8_t decimals) {
  return static_cast<double>(raw) / std::pow(10.0, static_cast<double>(decimals));
}

}  // namespace vmr
