/*
 * Lists a program's accounts by kind over RPC and decodes them as they arrive. Each public fetch
 * function picks the filters and the decoder of its kind and hands them to the shared helpers,
 * which end in one collecting call that keeps the rows the decoder accepts. The filters run on the
 * node and only narrow the reply; the decoder has the last word on what is kept. The top-pools
 * listing takes another path: it streams entries into a bounded heap, so memory follows the limit
 * asked for and not the number of pools.
 */
#include "core/discovery.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "core/little_endian.hpp"
#include "core/rpc_reads.hpp"

namespace vmr {
namespace {

// Lists the program's accounts under `query` and keeps, in node order, the rows `row_of` makes
// of them (nothing skips an account). Each account is decoded while the reply arrives, so only
// the rows are held, never the reply or every account's data (thousands of pools).
template <class Row, class RowOf>
Result<std::vector<Row>> collect_rows(const RpcClient& client, const Pubkey& program_id,
                                      const ProgramAccountsQuery& query, RowOf row_of) {
  return rpc_collect_program_accounts<Row>(client, program_id, query, row_of);
}

// The accounts `decode` accepts, with their addresses.
template <class T, class Decode>
Result<std::vector<ListedAccount<T>>> list_decoded(const RpcClient& client,
                                                   const Pubkey& program_id,
                                                   std::span<const AccountFilter> filters,
                                                   Decode decode) {
  // No slice is given, so the decoders see the full account data.
  return collect_rows<ListedAccount<T>>(
      client, program_id, ProgramAccountsQuery{filters, std::nullopt}, decode_listed(decode));
}

// A listing filtered on its size alone.
template <class T, class Decode>
Result<std::vector<ListedAccount<T>>> list_by_size(const RpcClient& client,
                                                   const Pubkey& program_id, uint64_t size,
                                                   Decode decode) {
  // The filters are passed on as a span over this local array, which works because the listing is
  // finished before the function returns.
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

// The pool filters, in the order pool discovery sends them.
const AccountFilter kPoolFilters[] = {
    AccountFilter::data_size(kPoolListDataSize),
    AccountFilter::memcmp(kPoolListMagicOffset, text_bytes(kPoolMagic))};

// Two-token pools that `filter` keeps, each made into a row by `make`, from the accounts' data
// or the part of it that `slice` asks for.
template <class Row, class Decode, class Make>
Result<std::vector<Row>> list_pools(const RpcClient& client, const Pubkey& program_id,
                                    PoolTypeFilter filter, std::optional<DataSlice> slice,
                                    Decode decode, Make make) {
  // The filters are the same for each pool type. The choice between stable and volatile is made
  // here on the decoded pool, after the reply has come in.
  return collect_rows<Row>(client, program_id, ProgramAccountsQuery{kPoolFilters, slice},
                           [&](const ProgramAccountView& a) -> std::optional<Row> {
                             auto pool = decode(a.data);
                             // A failed decode must be tested first, since the type check
                             // dereferences the pool.
                             if (!pool || !pool_matches_filter(*pool, filter)) return std::nullopt;
                             return make(a.pubkey, *pool);
                           });
}

// The listed fields of a pool from the first kPoolListSliceLength bytes of its data (the rest
// read as zeros, which the list decoder never reaches), or from the whole data of a node that
// ignored the slice. Shorter data does not decode.
Result<PoolListFields> parse_pool_list_slice(std::span<const uint8_t> data) {
  // Full-length data is parsed in place, without the copy made below.
  if (data.size() >= kPoolAccountSize) return parse_pool_list_fields(data);
  // This check keeps a truncated account from being padded with zeros and listed with balances or
  // mints it does not have.
  if (data.size() < kPoolListSliceLength) return fail(Error::InvalidDataSize);
  // The list decoder is given a buffer of full account size. The two checks above leave only
  // lengths from kPoolListSliceLength up to just under kPoolAccountSize, so the copy fits.
  std::array<uint8_t, kPoolAccountSize> whole{};
  std::copy(data.begin(), data.end(), whole.begin());
  return parse_pool_list_fields(whole);
}

// Keeps the best `limit` non-empty rows of a listing while it arrives: a heap whose front is the
// worst row kept, replaced whenever a better one comes.
class TopPools : public ProgramAccountSink {
 public:
  TopPools(PoolTypeFilter filter, size_t limit) : filter_(filter), limit_(limit) {}

  // Drops rows and counts together, so that entries delivered again after a restart are not
  // counted twice or listed twice.
  void restart() override {
    heap_.clear();
    listing_ = PoolListing{};
  }
  void entry(const ProgramAccountView& a) override {
    auto pool = parse_pool_list_slice(a.data);
    if (!pool || !pool_matches_filter(*pool, filter_)) return;
    // Counted before the empty check, so the total includes empty pools and does not depend on the
    // limit.
    ++listing_.total;
    if (pool->balance0 == 0 && pool->balance1 == 0) {
      ++listing_.empty;
      return;
    }
    // With a limit of 0 the heap stays empty, and the comparison with its front below would read
    // an element that does not exist. The counts above are still taken.
    if (limit_ == 0) return;
    Ranked r{make_pool_list_row(a.pubkey, *pool), a.index};
    if (heap_.size() < limit_) {
      heap_.push_back(std::move(r));
      // The standard heap puts the element that orders last at the front. With ranks_before as the
      // order, that is the worst row kept.
      std::push_heap(heap_.begin(), heap_.end(), ranks_before);
    } else if (ranks_before(r, heap_.front())) {
      // Moves the worst row to the back, where it is overwritten, and the push then restores the
      // heap. The size never goes over the limit.
      std::pop_heap(heap_.begin(), heap_.end(), ranks_before);
      heap_.back() = std::move(r);
      std::push_heap(heap_.begin(), heap_.end(), ranks_before);
    }
  }
  // Sorting under ranks_before turns the heap into best-first order. The rows and the listing are
  // moved out, so this is meant to be called once, after the stream has ended.
  PoolListing take() {
    std::sort_heap(heap_.begin(), heap_.end(), ranks_before);
    listing_.rows.reserve(heap_.size());
    for (Ranked& r : heap_) listing_.rows.push_back(std::move(r.row));
    // A member is not moved implicitly on return, so without std::move the rows would be copied.
    return std::move(listing_);
  }

 private:
  struct Ranked {
    PoolListRow row;
    size_t index = 0;  // the node's order
  };
  // Larger TVL first; the node's order between equal ones.
  static bool ranks_before(const Ranked& a, const Ranked& b) {
    // The index decides ties because heap operations are not stable. Without it, pools of equal
    // TVL could come out in a varying order, and which of them survive the limit would depend on
    // heap layout.
    return a.row.tvl != b.row.tvl ? a.row.tvl > b.row.tvl : a.index < b.index;
  }

  const PoolTypeFilter filter_;
  const size_t limit_;
  // A heap under ranks_before between entries; take() leaves it sorted and emptied of its row
  // contents.
  std::vector<Ranked> heap_;
  PoolListing listing_;
};

}  // namespace

Result<PoolListing> fetch_pool_listing(const RpcClient& client, const Pubkey& program_id,
                                       PoolTypeFilter filter, size_t limit) {
  TopPools top(filter, limit);
  auto read = rpc_stream_program_accounts(
      client, program_id, ProgramAccountsQuery{kPoolFilters, DataSlice{0, kPoolListSliceLength}},
      top);
  // On an error the sink is discarded with whatever it had gathered, so the caller gets no partial
  // listing.
  if (!read) return fail(read.error());
  return top.take();
}

Result<std::vector<PoolListEntry>> fetch_all_pools(const RpcClient& client,
                                                   const Pubkey& program_id,
                                                   PoolTypeFilter filter) {
  // Without a slice the node sends whole accounts, which parse_pool_account needs for the complete
  // pool record.
  return list_pools<PoolListEntry>(client, program_id, filter, std::nullopt, parse_pool_account,
                                   make_pool_list_entry);
}

Result<std::vector<PoolListRow>> fetch_pool_list_rows(const RpcClient& client,
                                                      const Pubkey& program_id,
                                                      PoolTypeFilter filter) {
  // The slice must go with parse_pool_list_slice, which accepts the shortened data.
  return list_pools<PoolListRow>(client, program_id, filter, DataSlice{0, kPoolListSliceLength},
                                 parse_pool_list_slice, make_pool_list_row);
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
  // The owner comparison is done by the node, so positions of other owners are not sent and need
  // no check here.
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
  // Other kinds share this size and no magic is sent, so telling proposals apart is left to
  // parse_gov_proposal_account.
  return list_by_size<GovProposal>(client, program_id, kGovProposalListDataSize,
                                   parse_gov_proposal_account);
}

Result<std::vector<ListedAccount<MlBrain>>> fetch_all_ml_brains(const RpcClient& client,
                                                                const Pubkey& program_id) {
  return list_by_size<MlBrain>(client, program_id, kMlBrainListDataSize, parse_ml_brain_account);
}

Result<std::vector<ListedAccount<ClPool>>> fetch_all_cl_pools(const RpcClient& client,
                                                              const Pubkey& program_id) {
  // Migration pools have the same 512 bytes and can be in this reply as well;
  // parse_cl_pool_account has to turn them down.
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
