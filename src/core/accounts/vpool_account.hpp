// The single global virtual-pool account ("GPVOOLS!"): a 64-byte header followed by one
// 10,240-byte slot per bonding-curve token launch; the slot accessors and the dynamic
// graduation target of a launch.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/base58.hpp"
#include "core/error.hpp"

namespace vmr {

inline constexpr std::string_view kVpoolGlobalMagic = "GPVOOLS!";
inline constexpr size_t kVpoolHeaderSize = 64;
inline constexpr size_t kVpoolSlotStride = 10240;
inline constexpr size_t kVpoolSlotRecordSize = 440;  // the part of a slot that is decoded

// Account offset of slot `index`: 64 + index * 10,240.
constexpr size_t vpool_slot_offset(size_t index) {
  return kVpoolHeaderSize + index * kVpoolSlotStride;
}

struct VpoolGlobal {
  std::array<uint8_t, 8> discriminator{};
  uint32_t total_slots = 0;
  uint32_t next_pool_id = 0;
  uint64_t fee_balance = 0;   // lamports
  uint64_t total_volume = 0;  // lamports
  uint32_t active_pools = 0;
  uint32_t graduated_pools = 0;
  std::array<uint64_t, 3> words_40{};  // the program's own, at 40, 48 and 56
};

enum class VpoolStatus : uint8_t { Free = 0, Active = 1, Graduated = 2, Flushed = 3 };

struct VpoolSlot {
  uint8_t status = 0;    // see VpoolStatus; other values are shown as "UNKNOWN"
  uint32_t pool_id = 0;  // 0: empty slot
  Pubkey creator;
  std::array<uint8_t, 32> name{};   // zero-padded
  std::array<uint8_t, 8> symbol{};  // zero-padded
  uint64_t base_price = 0;          // lamports per whole token
  uint64_t slope = 0;               // shown divided by 10^18
  uint64_t total_supply = 0;
  uint64_t tokens_sold = 0;
  uint64_t sol_raised = 0;  // lamports
  uint64_t word_248 = 0;
  uint64_t word_256 = 0;
  int64_t created_at = 0;
  int64_t graduated_at = 0;
  Pubkey real_pool;  // after graduation: the real AMM pool
  Pubkey real_mint;  // after graduation: the token's mint
  uint64_t word_344 = 0;
  uint32_t word_392 = 0;
  uint8_t byte_396 = 0;
  uint64_t total_buys = 0;
  uint64_t total_sells = 0;
  uint64_t word_420 = 0;
};

// Decodes the header only. Errors: InvalidDataSize (below 64 bytes), InvalidDiscriminator.
Result<VpoolGlobal> parse_vpool_global_account(std::span<const uint8_t> data);

// Decodes the slot that starts at `offset` of the global account's data (vpool_slot_offset).
// Checks no magic and does not compare the index with total_slots: callers do that first.
// Errors: InvalidDataSize when fewer than 440 bytes remain at `offset`.
Result<VpoolSlot> parse_vpool_slot(std::span<const uint8_t> data, size_t offset);

// The slot's name (at most 32 bytes) and symbol (at most 8) up to their first zero byte; the
// views point into the slot.
std::string_view get_vpool_slot_name(const VpoolSlot& slot);
std::string_view get_vpool_slot_symbol(const VpoolSlot& slot);

// "FREE", "ACTIVE", "GRADUATED", "FLUSHED" or "UNKNOWN".
std::string_view vpool_status_name(uint8_t status);

// SOL (lamports) at which the launch graduates: 100 SOL without buys, falling to 20 SOL as the
// ratio of sells to buys rises to 1.
uint64_t compute_vpool_graduation_target(const VpoolSlot& slot);
// sol_raised / target * 100, not clamped at 100.
double compute_vpool_progress_pct(const VpoolSlot& slot);

}  // namespace vmr
