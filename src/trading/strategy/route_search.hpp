// The flash-arbitrage route search of `vmr strategy scan`: every 2-hop and 3-hop cycle through the
// protocol's pools is run once in the interpreter as a flash borrow, a swap per hop and the
// repayment, and the cycles that return more than the loan costs are collected in one shared,
// bounded list. Workers run on their own threads, each with its own interpreter state, and take
// their first pools from a shared queue; the list is changed only under its lock. The ranking is
// a total order (value, then the route's pools and directions), so a scan gives the same routes
// in the same order whatever the number of threads and however they were scheduled.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "core/accounts/pool_account.hpp"
#include "core/base58.hpp"
#include "trading/strategy/mint_index.hpp"
#include "trading/strategy/pool_slots.hpp"
#include "trading/strategy/program.hpp"

namespace vmr {

// ---- The mint table.

inline constexpr size_t kMintTableCapacity = 512;
inline constexpr size_t kMintTableRefsMax = 32;

// One mint and the pools (by index, in insertion order) that hold it.
struct MintTableEntry {
  Pubkey key;
  std::array<uint16_t, kMintTableRefsMax> refs{};
  uint8_t ref_count = 0;
};

// Every mint of the scanned pools (the first 512 met) and up to 32 pools each, on the shared
// index rules of mint_index.hpp.
struct MintTable {
  std::array<MintTableEntry, kMintTableCapacity> entries{};
  uint16_t count = 0;
};

template <>
struct MintIndexShape<MintTable> {
  static constexpr auto entries = &MintTable::entries;
  static constexpr auto count = &MintTable::count;
  static constexpr auto key = &MintTableEntry::key;
  static constexpr auto refs = &MintTableEntry::refs;
  static constexpr auto ref_count = &MintTableEntry::ref_count;
  // The table keeps the pool's index only.
  static uint16_t ref(uint16_t pool, uint8_t /*side*/) { return pool; }
};

// Adds reference `ref` to `key`'s entry: appended while the entry holds fewer than
// kMintTableRefsMax references, else ignored; a key not yet present gets a new entry while the
// table has room, else it is ignored.
void account_meta_table_add(MintTable& table, const Pubkey& key, uint16_t ref);

// The table over `pools`: each pool's mint0, then its mint1, with the pool's index.
void build_mint_table(MintTable& table, std::span<const PoolListEntry> pools);

// ---- Routes and the shared list.

// One profitable cycle. A two-hop route leaves pools[2] and dirs[2] at 0.
struct ScanRoute {
  uint64_t value = 0;  // what the program returns after repaying the loan and its fee
  std::array<uint16_t, 3> pools{};
  std::array<uint8_t, 3> dirs{};  // 0: token 0 in, 1: token 1 in
  uint8_t hops = 0;               // 2 or 3
  bool operator==(const ScanRoute&) const = default;
};

inline constexpr size_t kRouteListCapacity = 256;

// The one result record of a scan, shared by its workers: read only once they are joined.
struct RouteList {
  std::array<ScanRoute, kRouteListCapacity> routes{};
  uint64_t tested = 0;  // routes simulated by all workers together
  std::mutex lock;      // held for route_list_add and for adding to `tested`, nothing else
  uint32_t count = 0;   // slots in use
};

// Whether `a` ranks before `b`: the larger value first; at equal values the smaller first pool,
// two hops before three, then the smaller later pools and directions.
bool route_ranks_before(const ScanRoute& a, const ScanRoute& b);

// Called with the list's lock held. A route with the hops, pools and directions of one already
// listed is a duplicate and changes nothing (the value found first stays). Otherwise it takes the
// next slot; on a full list it replaces the lowest-ranked route when it ranks before that one and
// is dropped when not, so the list ends up with the best kRouteListCapacity routes of the scan
// whatever order its workers found them in.
void route_list_add(RouteList& list, const ScanRoute& route);

// The listed routes in rank order.
std::vector<ScanRoute> rank_routes(const RouteList& list);

// ---- The workers.

// The first pools of a scan, handed to its workers one at a time. Every first pool goes to
// exactly one worker, so no route is tried twice; taking them one at a time rather than in
// fixed ranges keeps every thread busy (the first pools have the most routes after them).
class FirstPoolQueue {
 public:
  FirstPoolQueue(size_t start, size_t end) : next_(start), end_(end) {}
  // The next first pool; nothing once all are taken.
  std::optional<size_t> take();

 private:
  std::atomic<size_t> next_;
  size_t end_;
};

// The work of one worker: everything but its interpreter state is shared, and only `list` is
// written (under its lock).
struct ScanContext {
  std::span<const PoolListEntry> pools;
  std::span<const PoolSlotSpec> specs;  // one per pool, same order
  uint64_t flash_amount = 0;
  uint64_t min_profit = 0;
  RouteList* list = nullptr;
  FirstPoolQueue* queue = nullptr;
};

// The program of one route: F_BORROW (first hop's direction), a SWAP per hop at slot 3i,
// F_REPAY; total_in the flash amount, min_out 0, exec flag 0.
StrategyProgram arb_route_program(const ScanRoute& route, uint64_t flash_amount);

// Runs every route whose first pool it takes from the queue: for first pool A, every cycle
// A -> B -> A (B > A) and A -> B -> C -> A (B and C > A, B != C, in both orders) whose mints
// chain, simulated on a state reset from the zeroed template with the hops at slots 0, 3 and 6.
// Each route counts as tested; one whose value exceeds the minimum profit is added to the list.
// Adds its number of tested routes to the list's total once, at the end.
void scan_arb_routes(const ScanContext& ctx);

// The thread body (pthread form): scan_arb_routes on a ScanContext.
void* strategy_scan_thread(void* context);

// How many workers a scan of `pool_count` pools starts for `threads` (1..16): one per pool at
// most, none without pools.
size_t scan_worker_count(size_t pool_count, size_t threads);

// The whole search into `list` (which must be empty): scan_worker_count workers, each on a thread
// of kScanThreadStack bytes of stack, or on the calling thread when one cannot be started; all
// are joined before it returns. At most the first 65,536 pools are searched (indices are u16).
inline constexpr size_t kScanThreadStack = 16 * 1024 * 1024;
void run_route_scan(std::span<const PoolListEntry> pools, std::span<const PoolSlotSpec> specs,
                    uint64_t flash_amount, uint64_t min_profit, size_t threads, RouteList& list);

}  // namespace vmr
