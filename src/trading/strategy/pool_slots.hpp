// Pools in the interpreter's slots: the description of one pool that a slot takes, the synthetic
// pool that stands in where no pool is read, and the read of the `--pool` accounts over JSON-RPC.
// Pool i of the `--pool` list is modelled at pool slot 3i with its vaults at account positions
// 3i + 1 and 3i + 2, the account order of the on-chain execution; a DLMM pair at position i
// fills DLMM slot i.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/accounts/pool_account.hpp"
#include "core/base58.hpp"
#include "core/rpc.hpp"
#include "core/well_known.hpp"
#include "trading/strategy/interpreter.hpp"

namespace vmr {

// The Meteora DLMM program, owner of the DLMM pair accounts.
inline constexpr Pubkey kMeteoraDlmmProgramId =
    pubkey_literal("LBUZKhRxPF3XUpBCjp4YzTKgLccjZhTSDM9YuVaPwxo");

// A vault position of kVaultDefault asks vm_set_pool_slot for the slot's own positions.
inline constexpr uint8_t kVaultDefault = 255;

// One pool as a slot takes it; fields as in VmPoolSlot.
struct PoolSlotSpec {
  uint64_t reserve0 = 0;
  uint64_t reserve1 = 0;
  uint64_t lp_supply = 0;
  uint64_t amp = 0;
  uint64_t high = 0;
  uint64_t low = 0;
  uint16_t fee_bps = 0;
  uint8_t admin_pct = 0;
  uint8_t vault_a = kVaultDefault;
  uint8_t vault_b = kVaultDefault;
  uint8_t paused = 0;
};

// The pool used wherever none is read: 1T against 1T, amp 100, 30 bps with half to the admin.
inline constexpr PoolSlotSpec kSyntheticPool{
    .reserve0 = 1'000'000'000'000,
    .reserve1 = 1'000'000'000'000,
    .lp_supply = 2'000'000'000'000,
    .amp = 100,
    .high = 0,
    .low = 0,
    .fee_bps = 30,
    .admin_pct = 50,
    .vault_a = kVaultDefault,
    .vault_b = kVaultDefault,
    .paused = 0,
};
// The synthetic pool state has it in pool slots 0 .. kSyntheticPoolSlots - 1.
inline constexpr uint8_t kSyntheticPoolSlots = 14;

// A pool read for the `--pool` list, in the order loaded.
struct FetchedPool {
  PoolAccount pool;
  Pubkey address;
  size_t position = 0;  // its place in the `--pool` list; it fills pool slot 3 x position
};

// A pool of the program as a slot takes it: its balances, LP supply and amplification; the
// 24-hour high (the largest open + high delta) and low (the smallest open - low delta whose delta
// is below the open) of its non-empty hourly candles, 0 when none gives one; its fee capped at
// 10,000 bps, its admin share at 100 percent; its own vault positions; its paused flag.
PoolSlotSpec pool_slot_spec(const PoolAccount& pool);

// Puts `spec` into pool slot `slot` (nothing for a slot past 15) and marks it present. A vault
// position of kVaultDefault becomes slot + 1 (vault_a, when slot < 15) and slot + 2 (vault_b,
// when slot < 14); the balances of vault positions below 16 take the reserves.
void vm_set_pool_slot(VmState& state, size_t slot, const PoolSlotSpec& spec);

// Resets `state` for `total_in` (vm_reset_state) and puts `spec` into pool slots 0 ..
// kSyntheticPoolSlots - 1, as the synthetic pool state holds its pool.
void reset_uniform_pool_state(VmState& state, uint64_t total_in, const PoolSlotSpec& spec);

// Resets `state` for `total_in` (vm_reset_state) and puts the synthetic pool into its slots.
void reset_synthetic_pool_state(VmState& state, uint64_t total_in);

// Reads each of `pool_texts` (an address in base58) with getAccountInfo ("confirmed") and loads
// what it finds: a DLMM pair at position i into DLMM slot i (i <= 15); a two-token pool of the
// program `program_id` at position i into pool slot 3i, appended to `fetched`. One line per
// account on standard error: the slot it filled or why it was not used ("  Invalid address: ",
// "  Failed to fetch: ", "  Account not found: ", a pair too short, an unknown account type, which
// includes a pool account of another program). Accounts of another program of 280 bytes or more
// that are no pool are skipped without a line, as are the program's own accounts that are no
// pool. Gives the number of accounts loaded; a read that fails is a line, never an error. When
// `failure` is given it receives why the last account not loaded was left out: the read's error,
// AccountNotFound, InvalidAddress or InvalidAccountData.
uint8_t strategy_fetch_pools(const RpcClient& client, const Pubkey& program_id, VmState& state,
                             std::span<const std::string_view> pool_texts,
                             std::vector<FetchedPool>& fetched, Error* failure = nullptr);

}  // namespace vmr
