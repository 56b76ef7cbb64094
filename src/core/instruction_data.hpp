// Helpers for builders of fixed-layout instructions: the data written field by field and the
// whole Instruction record filled at once. Every program's builders share these, so a layout's
// bytes are produced the same way everywhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/instruction.hpp"

namespace vmr {

// Fixed-size instruction data written field by field, little-endian and packed. A write past N is
// dropped rather than made; every layout's exact bytes are pinned by the tests.
template <size_t N>
class InstructionData {
 public:
  InstructionData& u8(uint8_t v) { return le(v, 1); }
  InstructionData& u16(uint16_t v) { return le(v, 2); }
  InstructionData& u32(uint32_t v) { return le(v, 4); }
  InstructionData& u64(uint64_t v) { return le(v, 8); }
  InstructionData& i64(int64_t v) { return le(static_cast<uint64_t>(v), 8); }
  InstructionData& key(const Pubkey& k) {
    for (uint8_t b : k.bytes) put(b);
    return *this;
  }
  const std::array<uint8_t, N>& done() const { return bytes_; }

 private:
  InstructionData& le(uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) put(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  void put(uint8_t b) {
    if (len_ < N) bytes_[len_++] = b;
  }
  std::array<uint8_t, N> bytes_{};
  size_t len_ = 0;
};

// Instruction data that opens with an 8-byte tag, as every layout of the protocol program does.
template <size_t N>
class TaggedData : public InstructionData<N> {
 public:
  explicit TaggedData(uint64_t tag) { this->u64(tag); }
};

// Builds a record whose size depends on a list, through the checked appends of Instruction. The
// first refusal sticks: later appends are skipped and finish() empties the record and reports it,
// so a builder writes its whole layout as one chain and checks once.
class InstructionAppender {
 public:
  InstructionAppender(Instruction& ix, const Pubkey& program) : ix_(ix) { ix_.reset(program); }
  InstructionAppender& meta(const AccountMeta& m) { return step(ix_.add_account(m)); }
  InstructionAppender& u8(uint8_t v) { return step(ix_.add_u8(v)); }
  InstructionAppender& u16(uint16_t v) { return step(ix_.add_u16(v)); }
  InstructionAppender& u64(uint64_t v) { return step(ix_.add_u64(v)); }
  InstructionAppender& i64(int64_t v) { return step(ix_.add_i64(v)); }
  InstructionAppender& bytes(std::span<const uint8_t> v) { return step(ix_.add_data(v)); }
  Result<void> finish() {
    if (!status_) ix_.reset(ix_.program_id);
    return status_;
  }

 private:
  InstructionAppender& step(Result<void> r) {
    if (status_ && !r) status_ = r;
    return *this;
  }
  Instruction& ix_;
  Result<void> status_{};
};

// Fills the whole record: program, accounts, data and both counts. The sizes are compile-time
// constants, so the capacities are checked when the builder is compiled rather than when it runs.
template <size_t NA, size_t ND>
void fill_instruction(Instruction& ix, const Pubkey& program,
                      const std::array<AccountMeta, NA>& metas,
                      const std::array<uint8_t, ND>& data) {
  static_assert(NA <= kMaxInstructionAccounts && ND <= kMaxInstructionData);
  ix.reset(program);
  for (size_t i = 0; i < NA; ++i) ix.accounts[i] = metas[i];
  for (size_t i = 0; i < ND; ++i) ix.data[i] = data[i];
  ix.account_count = NA;
  ix.data_len = ND;
}

}  // namespace vmr
