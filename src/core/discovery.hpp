// Discovery of the protocol's accounts: one getProgramAccounts listing per account kind, with that
// kind's filters, each result decoded by the kind's decoder. Sizes collide between kinds
// (proposals, concentrated-liquidity positions and lotteries are all 256 bytes), so a result that
// does not decode is skipped without a message; the rest keep the order the node returned them in.
// An RPC error of the listing is returned unchanged and nothing partial is returned.
#pragma once

#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "core/account_info.hpp"
#include "core/accounts/cl_account.hpp"
#include "core/accounts/farm_account.hpp"
#include "core/accounts/governance_account.hpp"
#include "core/accounts/lottery_account.hpp"
#include "core/accounts/migration_account.hpp"
#include "core/accounts/ml_account.hpp"
#include "core/accounts/npool_account.hpp"
#include "core/accounts/orderbook_account.hpp"
#include "core/accounts/pool_account.hpp"
#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/rpc.hpp"

namespace vmr {

// One decoded account of a listing and its address.
template <class T>
struct ListedAccount {
  Pubkey address;
  T account;
};

// The row maker (rpc_list_program_account_rows) of a listing that keeps each account `decode`
// accepts, decoded, with its address; an account that does not decode makes no row.
template <class Decode>
auto decode_listed(Decode decode) {
  using T = std::remove_cvref_t<decltype(*decode(std::span<const uint8_t>{}))>;
  return [decode](const ProgramAccountView& a) -> std::optional<ListedAccount<T>> {
    auto decoded = decode(a.data);
    if (!decoded) return std::nullopt;
    return ListedAccount<T>{a.pubkey, std::move(*decoded)};
  };
}

// Two-token pools ("POOLSWAP"; filters dataSize 1024, then memcmp 0 of the magic) that `filter`
// keeps, as PoolListEntry records. No sorting: callers sort.
Result<std::vector<PoolListEntry>> fetch_all_pools(const RpcClient& client,
                                                   const Pubkey& program_id, PoolTypeFilter filter);

// A pool's listed fields (PoolListFields) and its magic all lie in the first 272 bytes of its
// data: the listing of rows asks the node for those alone (dataSlice), about a quarter of the
// reply of whole accounts.
inline constexpr uint64_t kPoolListSliceLength = 272;

// The same pools and order with only the fields a listing shows (a tenth of the memory; the
// candle rings are not decoded), for `pool list` over thousands of pools. Asks for the first
// kPoolListSliceLength bytes of each pool; a node that sends whole accounts is read as well.
Result<std::vector<PoolListRow>> fetch_pool_list_rows(const RpcClient& client,
                                                      const Pubkey& program_id,
                                                      PoolTypeFilter filter);

// What `pool list` shows of the same pools: the first `limit` non-empty pools, largest TVL first
// and, at equal TVL, in the node's order (a pool is empty when both balances are 0, which is
// exactly a TVL of 0), and how many pools `filter` keeps and how many of them are empty. Only
// those rows are held while the reply is read, whatever the number of pools. Asks for the first
// kPoolListSliceLength bytes of each pool, as fetch_pool_list_rows does.
struct PoolListing {
  std::vector<PoolListRow> rows;  // at most `limit`, in the order shown
  size_t total = 0;
  size_t empty = 0;
};
Result<PoolListing> fetch_pool_listing(const RpcClient& client, const Pubkey& program_id,
                                       PoolTypeFilter filter, size_t limit);

// N-token pools: dataSize 2048, memcmp 0 "NPOOLSWA".
Result<std::vector<ListedAccount<NPoolAccount>>> fetch_all_npools(const RpcClient& client,
                                                                  const Pubkey& program_id);

// Farms: dataSize 120.
Result<std::vector<ListedAccount<FarmAccount>>> fetch_all_farms(const RpcClient& client,
                                                                const Pubkey& program_id);

// The farm positions of one owner: dataSize 96, memcmp 40 the owner's key.
Result<std::vector<ListedAccount<UserFarmPosition>>> fetch_user_farm_positions(
    const RpcClient& client, const Pubkey& program_id, const Pubkey& owner);

// Lotteries as the tool server and the terminal application read them: dataSize 256, memcmp 0
// "!YRETTOL".
Result<std::vector<ListedAccount<LotteryAccountExt>>> fetch_all_lotteries_ext(
    const RpcClient& client, const Pubkey& program_id);

// Order books: dataSize 4736.
Result<std::vector<ListedAccount<OrderbookAccount>>> fetch_all_orderbooks(const RpcClient& client,
                                                                          const Pubkey& program_id);

// Governance proposals: dataSize 256.
Result<std::vector<ListedAccount<GovProposal>>> fetch_all_gov_proposals(const RpcClient& client,
                                                                        const Pubkey& program_id);

// ML brains: dataSize 8192.
Result<std::vector<ListedAccount<MlBrain>>> fetch_all_ml_brains(const RpcClient& client,
                                                                const Pubkey& program_id);

// Concentrated-liquidity pools: dataSize 512.
Result<std::vector<ListedAccount<ClPool>>> fetch_all_cl_pools(const RpcClient& client,
                                                              const Pubkey& program_id);

// Concentrated-liquidity positions: dataSize 256.
Result<std::vector<ListedAccount<ClPosition>>> fetch_all_cl_positions(const RpcClient& client,
                                                                      const Pubkey& program_id);

// Migration pools: dataSize 512, memcmp 0 "MIGPOOL!".
Result<std::vector<ListedAccount<MigrationPool>>> fetch_all_migration_pools(
    const RpcClient& client, const Pubkey& program_id);

}  // namespace vmr
