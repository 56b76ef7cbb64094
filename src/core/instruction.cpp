/*
 * Implements the appends and views of Instruction. The typed appends turn their value into bytes
 * and pass through add_data, and a single account goes through add_accounts, so each capacity rule
 * for appending sits in one place. Both check before copying and raise the count last.
 */
#include "core/instruction.hpp"

#include <algorithm>

#include "core/little_endian.hpp"

namespace vmr {
namespace {

template <size_t N>
std::array<uint8_t, N> little_endian(uint64_t v) {
  std::array<uint8_t, N> out{};
  // The lowest byte comes first: 0x0302 gives 0x02, then 0x03. N may be at most 8, since a larger
  // shift than 56 would exceed the 64-bit value.
  for (size_t i = 0; i < N; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
  return out;
}

}  // namespace

Result<void> Instruction::add_account(const AccountMeta& meta) {
  return add_accounts(std::span<const AccountMeta>(&meta, 1));
}

Result<void> Instruction::add_accounts(std::span<const AccountMeta> metas) {
  // The first test keeps the unsigned subtraction from wrapping when the count was set past 24 by
  // hand. With 20 accounts present, 24 - 20 leaves room for 4, so a list of 5 is refused.
  if (account_count > kMaxInstructionAccounts ||
      metas.size() > kMaxInstructionAccounts - account_count) {
    return fail(Error::TooManyInstructionAccounts);
  }
  std::copy(metas.begin(), metas.end(), accounts.begin() + static_cast<ptrdiff_t>(account_count));
  account_count += metas.size();
  return {};
}

Result<void> Instruction::add_data(std::span<const uint8_t> bytes) {
  if (data_len > kMaxInstructionData || bytes.size() > kMaxInstructionData - data_len) {
    return fail(Error::InstructionDataTooLong);
  }
  std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<ptrdiff_t>(data_len));
  data_len += bytes.size();
  return {};
}

Result<void> Instruction::add_text(std::string_view text) { return add_data(text_bytes(text)); }

Result<void> Instruction::add_u8(uint8_t v) { return add_data(little_endian<1>(v)); }
Result<void> Instruction::add_u16(uint16_t v) { return add_data(little_endian<2>(v)); }
Result<void> Instruction::add_u32(uint32_t v) { return add_data(little_endian<4>(v)); }
Result<void> Instruction::add_u64(uint64_t v) { return add_data(little_endian<8>(v)); }
Result<void> Instruction::add_i64(int64_t v) {
  // The cast keeps the two's complement bits, so -2 is written as 0xFE and seven bytes of 0xFF.
  return add_data(little_endian<8>(static_cast<uint64_t>(v)));
}
Result<void> Instruction::add_pubkey(const Pubkey& key) { return add_data(key.bytes); }

std::span<const AccountMeta> Instruction::metas() const {
  return std::span<const AccountMeta>(accounts).first(
      std::min<uint64_t>(account_count, kMaxInstructionAccounts));
}

std::span<const uint8_t> Instruction::bytes() const {
  return std::span<const uint8_t>(data).first(std::min<uint64_t>(data_len, kMaxInstructionData));
}

Result<void> Instruction::check() const {
  if (account_count > kMaxInstructionAccounts) return fail(Error::TooManyInstructionAccounts);
  if (data_len > kMaxInstructionData) return fail(Error::InstructionDataTooLong);
  return {};
}

}  // namespace vmr
