// Token-migration pools ("MIGPOOL!", 512 bytes): the decoded pool, the words of its flag bits and
// the names of its migration types.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/base58.hpp"
#include "core/error.hpp"

namespace vmr {

inline constexpr std::string_view kMigrationPoolMagic = "MIGPOOL!";
inline constexpr size_t kMigrationPoolSize = 512;
// Migration-pool listings filter on dataSize 512 and memcmp of the magic at offset 0.
inline constexpr uint64_t kMigrationPoolListDataSize = kMigrationPoolSize;
inline constexpr size_t kMigrationPoolListMagicOffset = 0;

// Flag bits of `flags`; bit 7 marks the extension and has no word.
inline constexpr uint8_t kMigFlagVest = 1;
inline constexpr uint8_t kMigFlagDecay = 2;
inline constexpr uint8_t kMigFlagBurn = 4;
inline constexpr uint8_t kMigFlagGated = 8;
inline constexpr uint8_t kMigFlagWlcap = 16;
inline constexpr uint8_t kMigFlagSol = 32;
inline constexpr uint8_t kMigFlagRef = 64;
inline constexpr uint8_t kMigFlagExt = 128;

// The longest flag text: all seven words with blanks between them.
inline constexpr size_t kMigrationFlagsTextMax = 35;

struct MigrationPool {
  std::array<uint8_t, 8> discriminator{};
  Pubkey authority;
  Pubkey old_mint;
  Pubkey new_mint;
  Pubkey old_vault;
  Pubkey new_vault;
  uint8_t migration_type = 0;  // 0..12, see get_migration_type_name
  uint8_t flags = 0;
  uint8_t paused = 0;  // raw byte as stored; any non-zero value is paused
  uint8_t bump = 0;
  uint8_t old_decimals = 0;
  uint8_t new_decimals = 0;
  int64_t start_time = 0;
  int64_t end_time = 0;
  std::array<uint64_t, 5> params{};  // param0..param4, meaning by migration type
  uint64_t total_migrated_old = 0;
  uint64_t total_migrated_new = 0;
  uint64_t fees_collected = 0;
  uint64_t user_count = 0;
  uint64_t tx_count = 0;
  int64_t last_migrate_time = 0;
  uint64_t total_deposited_new = 0;
  uint64_t word_288 = 0;
  Pubkey key_296;
  Pubkey key_328;
  uint64_t word_360 = 0;
  Pubkey key_368;
  uint64_t word_400 = 0;
  std::array<uint8_t, 32> name{};         // zero-padded text
  std::array<uint8_t, 64> description{};  // zero-padded text
  uint16_t referral_bps = 0;
  uint8_t referral_levels = 0;
  uint8_t l2_decay = 0;  // percent
  uint8_t l3_decay = 0;  // percent
  uint8_t byte_509 = 0;
};

// Errors: InvalidData (fewer than 512 bytes), InvalidDiscriminator.
Result<MigrationPool> parse_migration_pool_account(std::span<const uint8_t> data);

// The words of flag bits 0..6 in bit order, one blank apart, in `buf` (at least 36 bytes);
// "none" when no such bit is set. The result views `buf` or a constant.
std::string_view format_migration_flags(const MigrationPool& pool, std::span<char> buf);

// The migration type's name; "Unknown" above 12.
std::string_view get_migration_type_name(const MigrationPool& pool);
std::string_view migration_type_name(uint8_t migration_type);

// What a listing of pools shows of each (type, pause, user and transaction counts) and the magic
// lie in its first kMigrationListSliceLength bytes: a listing asks the node for those alone.
inline constexpr uint64_t kMigrationListSliceLength = 272;
struct MigrationListFields {
  uint64_t user_count = 0;
  uint64_t tx_count = 0;
  uint8_t migration_type = 0;
  uint8_t paused = 0;
};
// Those fields of a pool's first kMigrationListSliceLength bytes or more (a whole pool too).
// Errors: InvalidData (fewer bytes), InvalidDiscriminator.
Result<MigrationListFields> parse_migration_list_slice(std::span<const uint8_t> data);

// Name and description up to their first zero byte (views into the record).
std::string_view migration_pool_name(const MigrationPool& pool);
std::string_view migration_pool_description(const MigrationPool& pool);

}  // namespace vmr
