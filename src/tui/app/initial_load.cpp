#include "tui/app/initial_load.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/clock.hpp"
#include "core/rpc_reads.hpp"
#include "tui/data/loaders.hpp"
#include "tui/data/pool_map.hpp"

namespace vmr::tui {
namespace {

constexpr uint64_t kPoolBytes = 1024;
constexpr std::string_view kMigrationMagic = "MIGPOOL!";

std::span<const uint8_t> magic_bytes(std::string_view magic) {
  return {reinterpret_cast<const uint8_t*>(magic.data()), magic.size()};
}

std::optional<std::vector<ProgramAccount>> fetch_filtered(const RpcClient& client,
                                                          const Pubkey& program_id,
                                                          std::span<const AccountFilter> filters) {
  auto accounts = rpc_get_program_accounts(client, program_id, filters);
  if (!accounts) return std::nullopt;
  return std::move(*accounts);
}

// Decodes each account into `list` under the lock, then logs "Loaded <n> <word>".
template <class T, size_t N, class Decode>
void fill_list(AppState& state, AccountList<T, N> AppState::*list,
               const std::vector<ProgramAccount>& accounts, Decode decode, std::string_view word) {
  size_t count = 0;
  {
    StateLock held(state);
    AccountList<T, N>& into = state.*list;
    for (const ProgramAccount& a : accounts) {
      auto decoded = decode(std::span<const uint8_t>(a.data));
      if (!decoded) continue;
      if (!into.push(a.pubkey, *decoded)) break;
    }
    count = into.count;
  }
  tui_log(state, kLogInfo, fmt::format("Loaded {} {}", count, word));
}

template <class T, size_t N, class Decode>
void load_by_size(AppState& state, const RpcClient& client, const Pubkey& program_id, uint64_t size,
                  AccountList<T, N> AppState::*list, Decode decode, std::string_view word) {
  auto accounts = fetch_program_accounts_by_size(client, program_id, size);
  fill_list(state, list, accounts.value_or(std::vector<ProgramAccount>{}), decode, word);
}

// The header of the first global account that decodes, and its slots that decode and hold a
// launch (a non-zero pool id), in slot order.
void load_virtual_pools(AppState& state, const RpcClient& client, const Pubkey& program_id) {
  const std::array filters{AccountFilter::memcmp(0, magic_bytes(kVpoolGlobalMagic))};
  auto accounts = fetch_filtered(client, program_id, filters);
  if (!accounts) return;
  size_t kept = 0;
  bool loaded = false;
  {
    StateLock held(state);
    for (const ProgramAccount& a : *accounts) {
      const std::span<const uint8_t> data(a.data);
      auto global = parse_vpool_global_account(data);
      if (!global) continue;
      VirtualPools& vpools = state.vpools;
      vpools.global = *global;
      vpools.loaded = true;
      vpools.slot_count = 0;
      const size_t slots = std::min<size_t>(global->total_slots, kVpoolSlots);
      for (size_t i = 0; i < slots; ++i) {
        auto slot = parse_vpool_slot(data, vpool_slot_offset(i));
        if (!slot || slot->pool_id == 0) continue;
        vpools.slots[vpools.slot_count++] = VpoolSummary{*slot, true};
      }
      kept = vpools.slot_count;
      loaded = true;
      break;
    }
  }
  if (loaded) tui_log(state, kLogInfo, fmt::format("Loaded {} virtual pools", kept));
}

}  // namespace

void tui_load_initial_data(AppState& state, const RpcClient& client, const Pubkey& program_id) {
  {
    StateLock held(state);
    state.loading = true;
  }
  tui_log(state, kLogInfo, "Loading data from RPC...");

  auto pools = fetch_program_accounts_by_size(client, program_id, kPoolBytes);
  if (!pools) {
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
    for (const ProgramAccount& a : *pools) {
      // Only a full memory stops an insert; that pool is then missing, the others still load.
      (void)pool_map_upsert(held, state.pool_map, a.pubkey, a.data);
    }
    pool_count = state.pool_map.entries.size();
  }
  tui_log(state, kLogInfo, fmt::format("Loaded {} pools", pool_count));

  if (auto farms = fetch_program_accounts_by_size(client, program_id, 120)) {
    fill_list(state, &AppState::farms, *farms, parse_farm_account, "farms");
  } else {
    tui_log(state, kLogWarning, "No farms found");
  }
  load_by_size(state, client, program_id, 256, &AppState::proposals, parse_gov_proposal_account,
               "proposals");
  load_by_size(state, client, program_id, 256, &AppState::lotteries, parse_lottery_account_ext,
               "lotteries");
  load_by_size(state, client, program_id, 8192, &AppState::ml_brains, parse_ml_brain_account,
               "ML brains");
  load_by_size(state, client, program_id, 512, &AppState::cl_pools, parse_cl_pool_account,
               "CL pools");
  load_by_size(state, client, program_id, 256, &AppState::cl_positions, parse_cl_position_account,
               "CL positions");
  {
    const std::array filters{AccountFilter::data_size(512),
                             AccountFilter::memcmp(0, magic_bytes(kMigrationMagic))};
    auto migrations = fetch_filtered(client, program_id, filters);
    fill_list(state, &AppState::migrations, migrations.value_or(std::vector<ProgramAccount>{}),
              parse_migration_pool_account, "migrations");
  }
  load_by_size(state, client, program_id, 4736, &AppState::orderbooks, parse_orderbook_account,
               "orderbooks");
  load_virtual_pools(state, client, program_id);

  load_wallet_balances(state, client);

  {
    StateLock held(state);
    state.reachable = true;
    state.loading = false;
    state.last_contact = now_unix_seconds();
  }
  tui_log(state, kLogInfo, "Initial data load complete");
}

}  // namespace vmr::tui
