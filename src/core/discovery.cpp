#include "core/discovery.hpp"

#include <optional>
#include <span>
#include <string_view>

#include "core/little_endian.hpp"
#include "core/rpc_reads.hpp"

namespace vmr {
namespace {

// Lists the program's accounts under `filters` and keeps, in node order, the rows `row_of` makes
// of them (nothing skips an account). Each account is decoded as the listing hands it over, so no
// copy of every account's data is held at once (thousands of pools).
template <class Row, class RowOf>
Result<std::vector<Row>> collect_rows(const RpcClient& client, const Pubkey& program_id,
                                      std::span<const AccountFilter> filters, RowOf row_of) {
  std::vector<Row> rows;
  auto read =
      rpc_for_each_program_account(client, program_id, filters, [&](const ProgramAccountView& a) {
        if (rows.empty()) rows.reserve(a.count);
        std::optional<Row> row = row_of(a);
        if (row) rows.push_back(std::move(*row));
      });
  if (!read) return fail(read.error());
  return rows;
}

// The accounts `decode` accepts, with their addresses.
template <class T, class Decode>
Result<std::vector<ListedAccount<T>>> list_decoded(const RpcClient& client,
                                                   const Pubkey& program_id,
                                                   std::span<const AccountFilter> filters,
                                                   Decode decode) {
  return collect_rows<ListedAccount<T>>(
      client, program_id, filters,
      [&](const ProgramAccountView& a) -> std::optional<ListedAccount<T>> {
        auto decoded = decode(a.data);
        if (!decoded) return std::nullopt;
        return ListedAccount<T>{a.pubkey, std::move(*decoded)};
      });
}

// A listing filtered on its size alone.
template <class T, class Decode>
Result<std::vector<ListedAccount<T>>> list_by_size(const RpcClient& client,
                                                   const Pubkey& program_id, uint64_t size,
                                                   Decode decode) {
  const AccountFilter filters[] = {AccountFilter::data_size(size)};
  return list_decoded<T>(client, program_id, filters, decode);
}

// A listing filtered on its size, then on its magic.
template <class T, class Decode>
Result<std::vector<ListedAccount<T>>> list_by_size_and_magic(const RpcClient& client,
                                                             const Pubkey& program_id,
                                                             uint64_t size, size_t magic_offset,
                                                             std::string_view magic,
                                                             Decode decode) {
  const AccountFilter filters[] = {AccountFilter::data_size(size),
                                   AccountFilter::memcmp(magic_offset, text_bytes(magic))};
  return list_decoded<T>(client, program_id, filters, decode);
}

// Two-token pools that `filter` keeps, each made into a row by `make`.
template <class Row, class Decode, class Make>
Result<std::vector<Row>> list_pools(const RpcClient& client, const Pubkey& program_id,
                                    PoolTypeFilter filter, Decode decode, Make make) {
  const AccountFilter filters[] = {
      AccountFilter::data_size(kPoolListDataSize),
      AccountFilter::memcmp(kPoolListMagicOffset, text_bytes(kPoolMagic))};
  return collect_rows<Row>(client, program_id, filters,
                           [&](const ProgramAccountView& a) -> std::optional<Row> {
                             auto pool = decode(a.data);
                             if (!pool || !pool_matches_filter(*pool, filter)) return std::nullopt;
                             return make(a.pubkey, *pool);
                           });
}

}  // namespace

Result<std::vector<PoolListEntry>> fetch_all_pools(const RpcClient& client,
                                                   const Pubkey& program_id,
                                                   PoolTypeFilter filter) {
  return list_pools<PoolListEntry>(client, program_id, filter, parse_pool_account,
                                   make_pool_list_entry);
}

Result<std::vector<PoolListRow>> fetch_pool_list_rows(const RpcClient& client,
                                                      const Pubkey& program_id,
                                                      PoolTypeFilter filter) {
  return list_pools<PoolListRow>(client, program_id, filter, parse_pool_list_fields,
                                 make_pool_list_row);
}

Result<std::vector<ListedAccount<NPoolAccount>>> fetch_all_npools(const RpcClient& client,
                                                                  const Pubkey& program_id) {
  return list_by_size_and_magic<NPoolAccount>(client, program_id, kNPoolListDataSize,
                                              kNPoolListMagicOffset, kNPoolMagic,
                                              parse_npool_account);
}

Result<std::vector<ListedAccount<FarmAccount>>> fetch_all_farms(const RpcClient& client,
                                                                const Pubkey& program_id) {
  return list_by_size<FarmAccount>(client, program_id, kFarmListDataSize, parse_farm_account);
}

Result<std::vector<ListedAccount<UserFarmPosition>>> fetch_user_farm_positions(
    const RpcClient& client, const Pubkey& program_id, const Pubkey& owner) {
  const AccountFilter filters[] = {AccountFilter::data_size(kUserFarmListDataSize),
                                   AccountFilter::memcmp(kUserFarmOwnerOffset, owner.bytes)};
  return list_decoded<UserFarmPosition>(client, program_id, filters,
                                        parse_user_farm_position_account);
}

Result<std::vector<ListedAccount<LotteryAccountExt>>> fetch_all_lotteries_ext(
    const RpcClient& client, const Pubkey& program_id) {
  return list_by_size_and_magic<LotteryAccountExt>(client, program_id, kLotteryExtListDataSize,
                                                   kLotteryExtListMagicOffset, kLotteryExtMagic,
                                                   parse_lottery_account_ext);
}

Result<std::vector<ListedAccount<OrderbookAccount>>> fetch_all_orderbooks(
    const RpcClient& client, const Pubkey& program_id) {
  return list_by_size<OrderbookAccount>(client, program_id, kOrderbookListDataSize,
                                        parse_orderbook_account);
}

Result<std::vector<ListedAccount<GovProposal>>> fetch_all_gov_proposals(const RpcClient& client,
                                                                        const Pubkey& program_id) {
  return list_by_size<GovProposal>(client, program_id, kGovProposalListDataSize,
                                   parse_gov_proposal_account);
}

Result<std::vector<ListedAccount<MlBrain>>> fetch_all_ml_brains(const RpcClient& client,
                                                                const Pubkey& program_id) {
  return list_by_size<MlBrain>(client, program_id, kMlBrainListDataSize, parse_ml_brain_account);
}

Result<std::vector<ListedAccount<ClPool>>> fetch_all_cl_pools(const RpcClient& client,
                                                              const Pubkey& program_id) {
  return list_by_size<ClPool>(client, program_id, kClPoolListDataSize, parse_cl_pool_account);
}

Result<std::vector<ListedAccount<ClPosition>>> fetch_all_cl_positions(const RpcClient& client,
                                                                      const Pubkey& program_id) {
  return list_by_size<ClPosition>(client, program_id, kClPositionListDataSize,
                                  parse_cl_position_account);
}

Result<std::vector<ListedAccount<MigrationPool>>> fetch_all_migration_pools(
    const RpcClient& client, const Pubkey& program_id) {
  return list_by_size_and_magic<MigrationPool>(client, program_id, kMigrationPoolListDataSize,
                                               kMigrationPoolListMagicOffset, kMigrationPoolMagic,
                                               parse_migration_pool_account);
}

}  // namespace vmr
