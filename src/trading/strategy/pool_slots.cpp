/*
 * Turns addresses into interpreter slots. An address is decoded, its account is read over RPC, and
 * the owner decides the route: a DLMM pair goes to load_dlmm_pair, anything else has to pass a
 * size limit, parse as a pool and belong to the program before pool_slot_spec and vm_set_pool_slot
 * place it. An account that fails a step is left out and the loop goes on, so the state keeps what
 * was loaded around it. The fetch adds to the state it is given, while the two reset functions
 * clear it first.
 */
#include "trading/strategy/pool_slots.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "core/little_endian.hpp"
#include "core/output.hpp"
#include "core/rpc_reads.hpp"
#include "core/settings.hpp"

namespace vmr {
namespace {

// The parts of a DLMM pair account read here; the rest of its layout is not relied on.
constexpr size_t kDlmmPairMinSize = 176;
// The u16 covers bytes 73 to 74 and the i32 bytes 76 to 79, so both lie within the 176 bytes that
// load_dlmm_pair checks for before it reads.
constexpr size_t kDlmmBinStepAt = 73;      // u16
constexpr size_t kDlmmActiveBinIdAt = 76;  // i32
// Accounts of other programs shorter than this are named by their owner.
constexpr size_t kUnknownAccountMaxSize = 280;
// Both caps fit the narrower slot fields, 10,000 in a uint16_t and 100 in a uint8_t, so the casts
// in pool_slot_spec lose nothing.
constexpr uint64_t kMaxFeeBps = 10'000;
constexpr uint64_t kMaxAdminPct = 100;

std::string_view first8(std::string_view text) { return text.substr(0, 8); }

// The 24-hour high and low from the hourly candles (prices scaled by 1,000,000); a side no candle
// gives is 0.
struct HighLow {
  uint64_t high = 0;
  uint64_t low = 0;
};

// Opens of 1,000,000 (+30,000, -20,000) and 950,000 (+5,000, -60,000) give a high of 1,030,000 and
// a low of 890,000. The optional keeps "no low yet" apart from a number until the end.
HighLow candles_high_low(const PoolAccount& pool) {
  HighLow out;
  std::optional<uint64_t> low;
  for (const Candle& c : pool.hourly_candles) {
    if (c.open == 0) continue;
    out.high = std::max<uint64_t>(out.high, uint64_t{c.open} + c.high_delta);
    // The subtraction is unsigned and would wrap for an open of 500 with a low delta of 600. Such
    // a candle still counts for the high. The test also keeps a found low at 1 or more, so 0 can
    // mean that there is none.
    if (c.low_delta < c.open) {
      low = std::min<uint64_t>(low.value_or(UINT64_MAX), c.open - c.low_delta);
    }
  }
  out.low = low.value_or(0);
  return out;
}

void print_unknown_account(std::string_view text, const Pubkey& owner) {
  std::array<char, kPubkeyBase58Max> buf;
  eprint("  [{}] Unknown account type (owner={})\n", first8(text),
         first8(pubkey_to_base58(owner, buf)));
}

// A DLMM pair at position i; whether it was loaded.
bool load_dlmm_pair(VmState& state, size_t i, std::string_view text,
                    std::span<const uint8_t> data) {
  // The size has to be checked before the reader takes its two fields at fixed offsets.
  if (data.size() < kDlmmPairMinSize) {
    eprint("  [{}] LbPair too short ({} bytes)\n", first8(text), data.size());
    return false;
  }
  const ByteReader pair(data);
  const int32_t bin_id = pair.i32(kDlmmActiveBinIdAt);
  if (i < kVmSlotCount) {
    state.dlmm[i] = DlmmSlot{.value = bin_id, .second = 0, .stale = 0, .present = 1};
  }
  eprint("  dlmm[{}]: {} (active_bin_id={} bin_step={}bps)\n", i, text, bin_id,
         pair.u16(kDlmmBinStepAt));
  return true;
}

}  // namespace

// The caps apply before the casts: without them a fee of 70,000 would wrap to 4,464 in 16 bits
// instead of becoming 10,000. The slot is not known here, so the vaults stay at kVaultDefault for
// vm_set_pool_slot to resolve.
PoolSlotSpec pool_slot_spec(const PoolAccount& pool) {
  const HighLow range = candles_high_low(pool);
  return PoolSlotSpec{
      .reserve0 = pool.balance0,
      .reserve1 = pool.balance1,
      .lp_supply = pool.lp_supply,
      .amp = pool.amp,
      .high = range.high,
      .low = range.low,
      .fee_bps = static_cast<uint16_t>(std::min(pool.fee_bps, kMaxFeeBps)),
      .admin_pct = static_cast<uint8_t>(std::min(pool.admin_fee, kMaxAdminPct)),
      .vault_a = kVaultDefault,
      .vault_b = kVaultDefault,
      .paused = pool.paused ? uint8_t{1} : uint8_t{0},
  };
}

void vm_set_pool_slot(VmState& state, size_t slot, const PoolSlotSpec& spec) {
  if (slot >= kVmSlotCount) return;
  uint8_t vault_a = spec.vault_a;
  // The test on the next position keeps the vault inside the slots: slot 14 gets vault_a 15, but
  // its vault_b stays 255, which matches no balance entry.
  if (vault_a == kVaultDefault && slot + 1 < kVmSlotCount) vault_a = static_cast<uint8_t>(slot + 1);
  uint8_t vault_b = spec.vault_b;
  if (vault_b == kVaultDefault && slot + 2 < kVmSlotCount) vault_b = static_cast<uint8_t>(slot + 2);
  state.pools[slot] = VmPoolSlot{
      .reserve0 = spec.reserve0,
      .reserve1 = spec.reserve1,
      .lp_supply = spec.lp_supply,
      .amp = spec.amp,
      .high = spec.high,
      .low = spec.low,
      .fee_bps = spec.fee_bps,
      .admin_pct = spec.admin_pct,
      .vault_a = vault_a,
      .vault_b = vault_b,
      .paused = spec.paused,
      .present = 1,
  };
  // This call gets only the slot number, so the slot must already hold its reserves and resolved
  // vault positions.
  vm_sync_vault_balances(state, static_cast<uint8_t>(slot));
}

void reset_uniform_pool_state(VmState& state, uint64_t total_in, const PoolSlotSpec& spec) {
  vm_reset_state(state, total_in);
  // Neighbouring slots share vault positions, so the order matters. With default vaults, slot s
  // writes reserve1 to s + 2 and slot s + 1 then writes reserve0 there, which leaves reserve0 at
  // positions 1 to 14 and reserve1 at 15.
  for (uint8_t s = 0; s < kSyntheticPoolSlots; ++s) vm_set_pool_slot(state, s, spec);
}

void reset_synthetic_pool_state(VmState& state, uint64_t total_in) {
  reset_uniform_pool_state(state, total_in, kSyntheticPool);
}

uint8_t strategy_fetch_pools(const RpcClient& client, const Pubkey& program_id, VmState& state,
                             std::span<const std::string_view> pool_texts,
                             std::vector<FetchedPool>& fetched, Error* failure) {
  Error unused = Error::InvalidAccountData;
  // Binding to a local when no failure is wanted lets the loop assign the reason without testing
  // the pointer each time.
  Error& left_out = failure != nullptr ? *failure : unused;
  uint8_t count = 0;
  for (size_t i = 0; i < pool_texts.size(); ++i) {
    const std::string_view text = pool_texts[i];
    auto address = pubkey_from_base58(text);
    if (!address) {
      eprint("  Invalid address: {}\n", shown_address_word(text));
      left_out = Error::InvalidAddress;
      continue;
    }
    auto read = rpc_get_account_info(client, *address, "confirmed");
    if (!read) {
      eprint("  Failed to fetch: {}\n", text);
      left_out = read.error();
      continue;
    }
    // The outer result was the read itself; an empty inner value means that the node answered and
    // has no such account.
    if (!*read) {
      eprint("  Account not found: {}\n", text);
      left_out = Error::AccountNotFound;
      continue;
    }
    // Whatever is not loaded below is no pool of the program.
    const Error earlier = left_out;
    // Set in advance so that the exits below need not name a reason. A load puts the earlier one
    // back: a missing account followed by a good pool still reports AccountNotFound.
    left_out = Error::InvalidAccountData;
    const AccountInfo& account = **read;
    if (pubkey_equal(account.owner, kMeteoraDlmmProgramId)) {
      if (load_dlmm_pair(state, i, text, account.data)) {
        ++count;
        left_out = earlier;
      }
      continue;
    }
    if (account.data.size() < kUnknownAccountMaxSize) {
      print_unknown_account(text, account.owner);
      continue;
    }
    auto pool = parse_pool_account(account.data);
    if (!pool) continue;
    // A pool's bytes under another owner are not a pool of this program, whatever they say.
    if (!pubkey_equal(account.owner, program_id)) {
      print_unknown_account(text, account.owner);
      continue;
    }
    const PoolSlotSpec spec = pool_slot_spec(*pool);
    // Position 5 gives slot 15, the last one that vm_set_pool_slot accepts.
    const size_t slot = 3 * i;
    vm_set_pool_slot(state, slot, spec);
    // The pool is kept as parsed: a fee of 20,000 stays 20,000 here while the slot holds 10,000.
    fetched.push_back(FetchedPool{*pool, *address, i});
    eprint("  slot {}: {} (bal0={} bal1={} amp={} fee={}bps{})\n", static_cast<uint8_t>(slot), text,
           spec.reserve0, spec.reserve1, spec.amp, spec.fee_bps, spec.paused != 0 ? " PAUSED" : "");
    ++count;
    left_out = earlier;
  }
  return count;
}

}  // namespace vmr
