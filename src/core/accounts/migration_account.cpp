/*
 * Turns a migration pool's bytes into a MigrationPool, or into the few fields a listing needs, and
 * renders parts of it as text. Both parsers share the same magic and the same offsets, so a layout
 * change has to be made in both. The text helpers work on an already decoded pool and return
 * views, not owned strings.
 */
#include "core/accounts/migration_account.hpp"

#include <cstring>

#include "core/accounts/account_check.hpp"
#include "core/little_endian.hpp"

namespace vmr {
namespace {

// The index is the bit number, so the order must match the kMigFlag constants.
constexpr std::array<std::string_view, 7> kFlagWords = {"VEST",  "DECAY", "BURN", "GATED",
                                                        "WLCAP", "SOL",   "REF"};

// Indexed directly by the stored migration_type byte.
constexpr std::array<std::string_view, 13> kTypeNames = {
    "1:1 Simple",    "Fixed Ratio",       "Ratio + Fee",   "Vesting",           "Time-Decay Bonus",
    "Burn-and-Mint", "Multi-Token Merge", "Capped (FCFS)", "Gated (Whitelist)", "Per-Wallet Cap",
    "Vest + Bonus",  "Burn + Vest",       "SOL-for-Token"};

}  // namespace

Result<MigrationPool> parse_migration_pool_account(std::span<const uint8_t> data) {
  // The explicit last argument makes short data report InvalidData here, as the header promises.
  auto checked = check_account(data, kMigrationPoolSize, kMigrationPoolMagic, Error::InvalidData);
  if (!checked) return fail(checked.error());
  const ByteReader& r = *checked;
  MigrationPool m;
  m.discriminator = r.bytes<8>(0);
  m.authority = r.pubkey(8);
  m.old_mint = r.pubkey(40);
  m.new_mint = r.pubkey(72);
  m.old_vault = r.pubkey(104);
  m.new_vault = r.pubkey(136);
  m.migration_type = r.u8(168);
  m.flags = r.u8(169);
  m.paused = r.u8(170);
  m.bump = r.u8(171);
  m.old_decimals = r.u8(172);
  m.new_decimals = r.u8(173);
  m.start_time = r.i64(176);
  m.end_time = r.i64(184);
  // The five parameters lie back to back at 192, 200, 208, 216 and 224, ending where
  // total_migrated_old begins.
  for (size_t i = 0; i < m.params.size(); ++i) m.params[i] = r.u64(192 + 8 * i);
  m.total_migrated_old = r.u64(232);
  m.total_migrated_new = r.u64(240);
  m.fees_collected = r.u64(248);
  m.user_count = r.u64(256);
  m.tx_count = r.u64(264);
  m.last_migrate_time = r.i64(272);
  m.total_deposited_new = r.u64(280);
  m.word_288 = r.u64(288);
  m.key_296 = r.pubkey(296);
  m.key_328 = r.pubkey(328);
  m.word_360 = r.u64(360);
  m.key_368 = r.pubkey(368);
  m.word_400 = r.u64(400);
  m.name = r.bytes<32>(408);
  m.description = r.bytes<64>(440);
  m.referral_bps = r.u16(504);
  m.referral_levels = r.u8(506);
  m.l2_decay = r.u8(507);
  m.l3_decay = r.u8(508);
  m.byte_509 = r.u8(509);
  return m;
}

// Appends each word with a trailing blank and drops the last blank on return. Flags 5 writes "VEST
// " and "BURN ", so len is 10 and the view covers the 9 characters of "VEST BURN".
std::string_view format_migration_flags(const MigrationPool& pool, std::span<char> buf) {
  size_t len = 0;
  for (size_t bit = 0; bit < kFlagWords.size(); ++bit) {
    if ((pool.flags & (1u << bit)) == 0) continue;
    const std::string_view word = kFlagWords[bit];
    // The added 1 reserves room for the blank. The loop stops at the first word that does not fit,
    // even if a later one would: with 9 bytes, VEST, DECAY and SOL give just "VEST".
    if (len + word.size() + 1 > buf.size()) break;  // a buffer below 36 bytes keeps what fits
    std::memcpy(buf.data() + len, word.data(), word.size());
    len += word.size();
    buf[len++] = ' ';
  }
  // Also reached when the buffer cannot hold even the first word.
  if (len == 0) return "none";
  return {buf.data(), len - 1};
}

std::string_view get_migration_type_name(const MigrationPool& pool) {
  return migration_type_name(pool.migration_type);
}

std::string_view migration_type_name(uint8_t migration_type) {
  return migration_type < kTypeNames.size() ? kTypeNames[migration_type] : "Unknown";
}

// The last field read, tx_count, ends at 264 + 8 = 272, exactly the slice length. A further field
// beyond that needs a longer slice.
Result<MigrationListFields> parse_migration_list_slice(std::span<const uint8_t> data) {
  auto checked =
      check_account(data, kMigrationListSliceLength, kMigrationPoolMagic, Error::InvalidData);
  if (!checked) return fail(checked.error());
  const ByteReader& r = *checked;
  MigrationListFields f;
  f.migration_type = r.u8(168);
  f.paused = r.u8(170);
  f.user_count = r.u64(256);
  f.tx_count = r.u64(264);
  return f;
}

// The view points into the pool, so the pool must outlive it; a temporary would leave it dangling.
std::string_view migration_pool_name(const MigrationPool& pool) {
  return fixed_field_text(pool.name);
}
std::string_view migration_pool_description(const MigrationPool& pool) {
  return fixed_field_text(pool.description);
}

}  // namespace vmr
