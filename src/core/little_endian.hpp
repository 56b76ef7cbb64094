// Little-endian reads and writes over byte spans. On-chain layouts are decoded field by field
// through these, never by casting bytes to structs.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/base58.hpp"

namespace vmr {

__extension__ typedef unsigned __int128 u128;
__extension__ typedef __int128 i128;

// The bytes of a text, for routines that take byte spans (hashes, filters, socket writes).
inline std::span<const uint8_t> text_bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The little-endian value at `p`, whose sizeof(T) bytes the caller has checked lie in the data:
// one load, for records read many times over (a pool's candle rings), after one check of the whole.
template <class T>
inline T load_le(const uint8_t* p) {
  static_assert(std::is_integral_v<T>);
  T v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return v;
}

// Reads at fixed offsets. The caller has checked the span's size against the layout; reads past
// the end are a programming error and return zero rather than touching memory outside the span.
class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}

  size_t size() const { return data_.size(); }
  std::span<const uint8_t> data() const { return data_; }

  uint8_t u8(size_t off) const { return off < data_.size() ? data_[off] : 0; }
  uint16_t u16(size_t off) const { return static_cast<uint16_t>(le(off, 2)); }
  uint32_t u32(size_t off) const { return static_cast<uint32_t>(le(off, 4)); }
  uint64_t u64(size_t off) const { return static_cast<uint64_t>(le(off, 8)); }
  int16_t i16(size_t off) const { return static_cast<int16_t>(u16(off)); }
  int32_t i32(size_t off) const { return static_cast<int32_t>(u32(off)); }
  int64_t i64(size_t off) const { return static_cast<int64_t>(u64(off)); }
  u128 u128_at(size_t off) const { return le(off, 16); }
  i128 i128_at(size_t off) const { return static_cast<i128>(le(off, 16)); }

  Pubkey pubkey(size_t off) const {
    Pubkey k;
    copy(off, k.bytes.data(), 32);
    return k;
  }
  template <size_t N>
  std::array<uint8_t, N> bytes(size_t off) const {
    std::array<uint8_t, N> out{};
    copy(off, out.data(), N);
    return out;
  }
  bool matches(size_t off, std::string_view magic) const {
    if (off + magic.size() > data_.size()) return false;
    return std::memcmp(data_.data() + off, magic.data(), magic.size()) == 0;
  }

 private:
  u128 le(size_t off, size_t n) const {
    // In bounds (every read of a checked layout) the bytes are assembled without per-byte
    // checks, which the compiler turns into one load: account listings decode thousands.
    if (n <= 8 && off <= data_.size() && n <= data_.size() - off) {
      uint64_t w = 0;
      for (size_t i = 0; i < n; ++i) w |= static_cast<uint64_t>(data_[off + i]) << (8 * i);
      return w;
    }
    u128 v = 0;
    for (size_t i = 0; i < n; ++i) {
      size_t at = off + i;
      uint8_t b = at < data_.size() ? data_[at] : 0;
      v |= static_cast<u128>(b) << (8 * i);
    }
    return v;
  }
  void copy(size_t off, uint8_t* out, size_t n) const {
    if (off <= data_.size() && n <= data_.size() - off) {
      std::memcpy(out, data_.data() + off, n);
      return;
    }
    for (size_t i = 0; i < n; ++i) out[i] = off + i < data_.size() ? data_[off + i] : 0;
  }

  std::span<const uint8_t> data_;
};

// Appends little-endian values to a growing buffer (instruction data, fixtures).
inline void put_u8(std::vector<uint8_t>& out, uint8_t v) { out.push_back(v); }
inline void put_le(std::vector<uint8_t>& out, u128 v, size_t n) {
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void put_u16(std::vector<uint8_t>& out, uint16_t v) { put_le(out, v, 2); }
inline void put_u32(std::vector<uint8_t>& out, uint32_t v) { put_le(out, v, 4); }
inline void put_u64(std::vector<uint8_t>& out, uint64_t v) { put_le(out, v, 8); }

// Writes the `n` low bytes of `v`, least significant first, at offset `at` of a fixed layout (a
// file record, a header). Bytes that would fall past the end are dropped, as ByteReader reads
// them as zero.
inline void put_le_at(std::span<uint8_t> out, size_t at, u128 v, size_t n) {
  for (size_t i = 0; i < n && at + i < out.size(); ++i) {
    out[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
}
inline void put_pubkey(std::vector<uint8_t>& out, const Pubkey& k) {
  out.insert(out.end(), k.bytes.begin(), k.bytes.end());
}

}  // namespace vmr
