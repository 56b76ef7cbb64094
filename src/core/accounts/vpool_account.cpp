/*
 * Decodes raw account bytes into the header and slot structs by fixed offsets, then derives texts
 * and figures from a decoded slot. The header parser checks size and magic; the slot parser checks
 * bounds alone. The progress figure divides by the graduation target, which depends only on the
 * slot's buy and sell counts.
 */
#include "core/accounts/vpool_account.hpp"

#include "core/accounts/account_check.hpp"
#include "core/little_endian.hpp"

namespace vmr {
namespace {

constexpr uint64_t kBps = 10000;
constexpr uint64_t kTargetWithoutBuys = 100'000'000'000;  // 100 SOL
constexpr uint64_t kSellWeight = 8000;                    // 80 % of the range
constexpr uint64_t kLamportsPerBps = 10'000'000;          // 10,000 bps * this = 100 SOL

// Indexed by the raw status byte, so the order must follow VpoolStatus.
constexpr std::array<std::string_view, 4> kStatusNames = {"FREE", "ACTIVE", "GRADUATED", "FLUSHED"};

}  // namespace

Result<VpoolGlobal> parse_vpool_global_account(std::span<const uint8_t> data) {
  auto checked = check_account(data, kVpoolHeaderSize, kVpoolGlobalMagic);
  if (!checked) return fail(checked.error());
  const ByteReader& r = *checked;
  VpoolGlobal g;
  g.discriminator = r.bytes<8>(0);
  g.total_slots = r.u32(8);
  g.next_pool_id = r.u32(12);
  g.fee_balance = r.u64(16);
  g.total_volume = r.u64(24);
  g.active_pools = r.u32(32);
  g.graduated_pools = r.u32(36);
  for (size_t i = 0; i < g.words_40.size(); ++i) g.words_40[i] = r.u64(40 + 8 * i);
  return g;
}

Result<VpoolSlot> parse_vpool_slot(std::span<const uint8_t> data, size_t offset) {
  // The offset is compared first because the subtraction would wrap: size 100 and offset
  // 10,000,000 would leave a huge remainder and pass.
  if (offset > data.size() || data.size() - offset < kVpoolSlotRecordSize)
    return fail(Error::InvalidDataSize);
  const ByteReader r(data.subspan(offset, kVpoolSlotRecordSize));
  VpoolSlot s;
  s.status = r.u8(0);
  s.pool_id = r.u32(4);
  s.creator = r.pubkey(8);
  s.name = r.bytes<32>(40);
  s.symbol = r.bytes<8>(72);
  s.base_price = r.u64(208);
  s.slope = r.u64(216);
  s.total_supply = r.u64(224);
  s.tokens_sold = r.u64(232);
  s.sol_raised = r.u64(240);
  s.word_248 = r.u64(248);
  s.word_256 = r.u64(256);
  s.created_at = r.i64(264);
  s.graduated_at = r.i64(272);
  s.real_pool = r.pubkey(280);
  s.real_mint = r.pubkey(312);
  s.word_344 = r.u64(344);
  s.word_392 = r.u32(392);
  s.byte_396 = r.u8(396);
  s.total_buys = r.u64(404);
  s.total_sells = r.u64(412);
  s.word_420 = r.u64(420);
  return s;
}

std::string_view get_vpool_slot_name(const VpoolSlot& slot) { return fixed_field_text(slot.name); }
std::string_view get_vpool_slot_symbol(const VpoolSlot& slot) {
  return fixed_field_text(slot.symbol);
}

std::string_view vpool_status_name(uint8_t status) {
  return status < kStatusNames.size() ? kStatusNames[status] : "UNKNOWN";
}

uint64_t compute_vpool_graduation_target(const VpoolSlot& slot) {
  if (slot.total_buys == 0) return kTargetWithoutBuys;
  // Sells at or above buys keep the full 10,000 bps, so the subtraction below cannot go under
  // 2,000 bps.
  uint64_t sell_ratio_bps = kBps;
  if (slot.total_sells < slot.total_buys)
    sell_ratio_bps =
        static_cast<uint64_t>(static_cast<u128>(slot.total_sells) * kBps / slot.total_buys);
  // 100 buys and 50 sells give 5,000 bps: 10,000 - 4,000 = 6,000, times 10,000,000 is 60 SOL.
  return (kBps - sell_ratio_bps * kSellWeight / kBps) * kLamportsPerBps;
}

double compute_vpool_progress_pct(const VpoolSlot& slot) {
  // The target is at least 20 SOL, so this never divides by zero.
  return static_cast<double>(slot.sol_raised) /
         static_cast<double>(compute_vpool_graduation_target(slot)) * 100.0;
}

}  // namespace vmr
