#include "tui/app/initial_load.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/rpc_reads.hpp"
#include "core/thread_stop.hpp"
#include "tui/data/loaders.hpp"
#include "tui/state/pool_map.hpp"
#include "tui/state/start_thread.hpp"

namespace vmr::tui {
namespace {

constexpr std::string_view kMigrationMagic = "MIGPOOL!";

std::span<const uint8_t> magic_bytes(std::string_view magic) {
  return {reinterpret_cast<const uint8_t*>(magic.data()), magic.size()};
}

// Stores the decoded accounts into `list` under the lock, then logs "Loaded <n> <word>".
template <class T, size_t N, class Row>
void fill_list(AppState& state, AccountList<T, N> AppState::*list, const std::vector<Row>& rows,
               std::string_view word) {
  size_t count = 0;
  {
    StateLock held(state);
    AccountList<T, N>& into = state.*list;
    for (const Row& row : rows) {
      if (!into.push(row.address, row.account)) break;
    }
    count = into.count;
  }
  tui_log(state, kLogInfo, fmt::format("Loaded {} {}", count, word));
}

// The listing of one kind: the accounts its filters select that its decoder accepts, as many as
// its list holds; nothing when the request failed.
template <class T>
using KindRows = std::optional<std::vector<ListedAccount<T>>>;

// What the requests after the pools bring.
struct OtherKinds {
  KindRows<FarmAccount> farms;
  KindRows<GovProposal> proposals;
  KindRows<LotteryAccountExt> lotteries;
  KindRows<MlBrain> ml_brains;
  KindRows<ClPool> cl_pools;
  KindRows<ClPosition> cl_positions;
  KindRows<MigrationPool> migrations;
  KindRows<OrderbookAccount> orderbooks;
  std::optional<VirtualPools> vpools;  // the first global account that decodes
};

template <class T, size_t N, class Decode>
auto by_size(const RpcClient& client, const Pubkey& program_id, uint64_t size, Decode decode,
             KindRows<T>& into) {
  return [&client, &program_id, size, decode, &into] {
    into = fetch_decoded_by_size(client, program_id, size, decode, N);
  };
}

// Hands every entry of one listing to each of several sinks.
class EverySink final : public ProgramAccountSink {
 public:
  explicit EverySink(std::span<ProgramAccountSink* const> sinks) : sinks_(sinks) {}
  void restart() override {
    for (ProgramAccountSink* sink : sinks_) sink->restart();
  }
  void entry(const ProgramAccountView& view) override {
    for (ProgramAccountSink* sink : sinks_) sink->entry(view);
  }

 private:
  std::span<ProgramAccountSink* const> sinks_;
};

// Proposals, lotteries and CL positions are all accounts of 256 bytes: one listing of that size,
// each account offered to the three decoders, gives each kind what a listing of its own would
// (the same accounts in the same order), for one request where three would each start a curl.
// When the request fails, none of the three has rows.
void shared_256_byte_kinds(const RpcClient& client, const Pubkey& program_id, OtherKinds& got) {
  auto proposal = decode_listed(parse_gov_proposal_account);
  auto lottery = decode_listed(parse_lottery_account_ext);
  auto position = decode_listed(parse_cl_position_account);
  ProgramAccountRowSink<ListedAccount<GovProposal>, decltype(proposal)> proposals(proposal,
                                                                                  kProposals);
  ProgramAccountRowSink<ListedAccount<LotteryAccountExt>, decltype(lottery)> lotteries(lottery,
                                                                                       kLotteries);
  ProgramAccountRowSink<ListedAccount<ClPosition>, decltype(position)> positions(position,
                                                                                 kClPositions);
  const std::array<ProgramAccountSink*, 3> sinks{&proposals, &lotteries, &positions};
  EverySink every(sinks);
  const std::array<AccountFilter, 1> filters{AccountFilter::data_size(256)};
  if (!rpc_stream_program_accounts(
          client, program_id,
          ProgramAccountsQuery{.filters = std::span<const AccountFilter>(filters)}, every)) {
    return;
  }
  got.proposals = proposals.take().rows;
  got.lotteries = lotteries.take().rows;
  got.cl_positions = positions.take().rows;
}

// The other kinds' requests, side by side: each is a curl of its own (kinds of one account size
// share one), and a frame shows only once the last has ended. They start once the pool listing
// has brought its first pool (or has ended), so that they run while the pools still arrive, and
// are never made when the pools cannot be read.
// Each keeps its own rows; a request whose thread cannot be started runs in join(). Each thread
// ends its request at once when `quit` is set, as the thread that loads does.
class OtherKindsFetch {
 public:
  OtherKindsFetch(const RpcClient& client, const Pubkey& program_id, const SharedFlag& quit);
  OtherKindsFetch(const OtherKindsFetch&) = delete;
  OtherKindsFetch& operator=(const OtherKindsFetch&) = delete;
  ~OtherKindsFetch() { join(); }

  // Starts every request (once).
  void start();
  // Waits for every started request and, after start(), runs those whose thread could not be
  // started. What they brought is in got().
  void join();
  const OtherKinds& got() const { return got_; }

 private:
  OtherKinds got_;
  const std::array<AccountFilter, 2> migration_filters_{
      AccountFilter::data_size(512), AccountFilter::memcmp(0, magic_bytes(kMigrationMagic))};
  const std::array<AccountFilter, 1> vpool_filters_{
      AccountFilter::memcmp(0, magic_bytes(kVpoolGlobalMagic))};
  std::vector<std::function<void()>> requests_;
  std::vector<std::thread> running_;
  std::vector<bool> started_;
  bool asked_ = false;
  const SharedFlag& quit_;
};

OtherKindsFetch::OtherKindsFetch(const RpcClient& client, const Pubkey& program_id,
                                 const SharedFlag& quit)
    : quit_(quit) {
  OtherKinds& got = got_;
  const auto& migration_filters = migration_filters_;
  const auto& vpool_filters = vpool_filters_;
  std::vector<std::function<void()>>& requests = requests_;
  requests.push_back(
      by_size<FarmAccount, kFarms>(client, program_id, 120, parse_farm_account, got.farms));
  requests.push_back(
      [&client, &program_id, &got] { shared_256_byte_kinds(client, program_id, got); });
  requests.push_back(
      by_size<MlBrain, kMlBrains>(client, program_id, 8192, parse_ml_brain_account, got.ml_brains));
  requests.push_back(
      by_size<ClPool, kClPools>(client, program_id, 512, parse_cl_pool_account, got.cl_pools));
  requests.push_back([&] {
    got.migrations = fetch_decoded_accounts(client, program_id, migration_filters,
                                            parse_migration_pool_account, kMigrations);
  });
  requests.push_back(by_size<OrderbookAccount, kOrderbooks>(
      client, program_id, 4736, parse_orderbook_account, got.orderbooks));
  requests.push_back([&] {
    auto listing = rpc_list_program_account_rows<VirtualPools>(
        client, program_id,
        ProgramAccountsQuery{.filters = std::span<const AccountFilter>(vpool_filters)},
        vpool_launches, 1);
    if (listing && !listing->rows.empty()) got.vpools = std::move(listing->rows.front());
  });
  started_.assign(requests.size(), false);
}

void OtherKindsFetch::start() {
  if (asked_) return;
  asked_ = true;
  running_.reserve(requests_.size());
  for (size_t k = 0; k < requests_.size(); ++k) {
    auto& request = requests_[k];
    auto started = start_thread([&request, &quit = quit_] {
      const ThreadStopScope scope([&quit] { return quit.load(); });
      request();
    });
    if (!started) continue;
    running_.push_back(std::move(*started));
    started_[k] = true;
  }
}

void OtherKindsFetch::join() {
  for (std::thread& t : running_) t.join();
  running_.clear();
  if (!asked_) return;
  for (size_t k = 0; k < requests_.size(); ++k) {
    if (!started_[k]) {
      started_[k] = true;
      requests_[k]();
    }
  }
}

}  // namespace

std::optional<VirtualPools> vpool_launches(const ProgramAccountView& account) {
  auto global = parse_vpool_global_account(account.data);
  if (!global) return std::nullopt;
  VirtualPools vpools;
  vpools.global = *global;
  vpools.loaded = true;
  const size_t slots = std::min<size_t>(global->total_slots, kVpoolSlots);
  for (size_t i = 0; i < slots; ++i) {
    auto slot = parse_vpool_slot(account.data, vpool_slot_offset(i));
    if (!slot || slot->pool_id == 0) continue;
    vpools.slots[vpools.slot_count++] = VpoolSummary{*slot, true};
  }
  return vpools;
}

void tui_load_initial_data(AppState& state, const RpcClient& client, const Pubkey& program_id) {
  {
    StateLock held(state);
    state.loading = true;
  }
  tui_log(state, kLogInfo, "Loading data from RPC...");

  // The other kinds are asked for while the pools arrive, once the first pool is in.
  OtherKindsFetch other(client, program_id, state.quit);
  auto pools = fetch_pool_map(state, client, program_id, [&other] { other.start(); });
  if (!pools) {
    // What they bring is not stored: when the pools cannot be read, nothing is loaded.
    other.join();
    {
      StateLock held(state);
      state.load_error.assign("Failed to load pools");
      state.reachable = false;
      state.loading = false;
    }
    tui_log(state, kLogError, "RPC pool load failed");
    return;
  }
  size_t pool_count = 0;
  {
    StateLock held(state);
    store_pool_map(held, state.pool_map, std::move(*pools));
    pool_count = state.pool_map.entries.size();
  }
  pools.reset();
  tui_log(state, kLogInfo, fmt::format("Loaded {} pools", pool_count));

  // Stored and logged in the table's order, whatever order the replies came in.
  other.start();
  other.join();
  const OtherKinds& got = other.got();
  if (got.farms) {
    fill_list(state, &AppState::farms, *got.farms, "farms");
  } else {
    tui_log(state, kLogWarning, "No farms found");
  }
  const auto rows = [](const auto& kind) { return kind.value_or(std::decay_t<decltype(*kind)>{}); };
  fill_list(state, &AppState::proposals, rows(got.proposals), "proposals");
  fill_list(state, &AppState::lotteries, rows(got.lotteries), "lotteries");
  fill_list(state, &AppState::ml_brains, rows(got.ml_brains), "ML brains");
  fill_list(state, &AppState::cl_pools, rows(got.cl_pools), "CL pools");
  fill_list(state, &AppState::cl_positions, rows(got.cl_positions), "CL positions");
  fill_list(state, &AppState::migrations, rows(got.migrations), "migrations");
  fill_list(state, &AppState::orderbooks, rows(got.orderbooks), "orderbooks");
  if (got.vpools) {
    size_t kept = 0;
    {
      StateLock held(state);
      state.vpools = *got.vpools;
      kept = state.vpools.slot_count;
    }
    tui_log(state, kLogInfo, fmt::format("Loaded {} virtual pools", kept));
  }

  load_wallet_balances(state, client);

  {
    StateLock held(state);
    state.reachable = true;
    state.loading = false;
    state.last_contact = state.seams.now_unix_seconds();
  }
  tui_log(state, kLogInfo, "Initial data load complete");
}

}  // namespace vmr::tui
