// The one instruction record that every builder fills: a program id, up to 24 accounts and up to
// 208 data bytes, held inline so that instructions are plain values copied into the send engine's
// working list. Every append checks the capacity and refuses, leaving the record unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/base58.hpp"
#include "core/error.hpp"

namespace vmr {

inline constexpr size_t kMaxInstructionAccounts = 24;
inline constexpr size_t kMaxInstructionData = 208;

// One account of an instruction with its two permissions.
struct AccountMeta {
  Pubkey pubkey;
  bool is_signer = false;
  bool is_writable = false;

  static constexpr AccountMeta writable_signer(const Pubkey& k) { return {k, true, true}; }
  static constexpr AccountMeta writable(const Pubkey& k) { return {k, false, true}; }
  static constexpr AccountMeta readonly_signer(const Pubkey& k) { return {k, true, false}; }
  static constexpr AccountMeta readonly(const Pubkey& k) { return {k, false, false}; }

  friend bool operator==(const AccountMeta&, const AccountMeta&) = default;
};

// Only the first `account_count` accounts and `data_len` data bytes have meaning; what lies past
// them is left as it was. The counts are public so that records can be inspected, but they are
// written through the appends below, which keep them within the capacities; the transaction
// compiler still refuses a record whose counts were set past them by hand.
struct Instruction {
  uint64_t account_count = 0;
  uint64_t data_len = 0;
  Pubkey program_id;
  std::array<AccountMeta, kMaxInstructionAccounts> accounts{};
  std::array<uint8_t, kMaxInstructionData> data{};

  // Starts a new instruction for `program`: both counts go to zero.
  void reset(const Pubkey& program) {
    program_id = program;
    account_count = 0;
    data_len = 0;
  }

  // Appends one account. Error: TooManyInstructionAccounts when 24 are already there.
  [[nodiscard]] Result<void> add_account(const AccountMeta& meta);
  // Appends several accounts, all or none. Error: TooManyInstructionAccounts.
  [[nodiscard]] Result<void> add_accounts(std::span<const AccountMeta> metas);

  // Appends data bytes, all or none. Error: InstructionDataTooLong past 208 bytes.
  [[nodiscard]] Result<void> add_data(std::span<const uint8_t> bytes);
  [[nodiscard]] Result<void> add_text(std::string_view text);
  // Little-endian integers and raw 32-byte keys, each all or none.
  [[nodiscard]] Result<void> add_u8(uint8_t v);
  [[nodiscard]] Result<void> add_u16(uint16_t v);
  [[nodiscard]] Result<void> add_u32(uint32_t v);
  [[nodiscard]] Result<void> add_u64(uint64_t v);
  [[nodiscard]] Result<void> add_i64(int64_t v);
  [[nodiscard]] Result<void> add_pubkey(const Pubkey& key);

  // The used accounts and data bytes (cut at the capacity should a count exceed it).
  std::span<const AccountMeta> metas() const;
  std::span<const uint8_t> bytes() const;

  // Whether both counts are within the capacities. Errors: TooManyInstructionAccounts,
  // InstructionDataTooLong.
  Result<void> check() const;
};

}  // namespace vmr
