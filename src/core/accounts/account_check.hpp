// What every protocol account decoder does first: the size test, then the 8-byte magic test.
// The order matters: short data with a wrong magic reports the size error.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/error.hpp"
#include "core/little_endian.hpp"

namespace vmr {

// Every protocol account begins with an 8-byte ASCII magic.
inline constexpr size_t kAccountMagicSize = 8;

// Returns a reader over `data` when it holds at least `min_size` bytes (else `size_error`) and
// begins with `magic` (else InvalidDiscriminator).
inline Result<ByteReader> check_account(std::span<const uint8_t> data, size_t min_size,
                                        std::string_view magic,
                                        Error size_error = Error::InvalidDataSize) {
  if (data.size() < min_size) return fail(size_error);
  ByteReader r(data);
  if (!r.matches(0, magic)) return fail(Error::InvalidDiscriminator);
  return r;
}

// The text of a zero-padded fixed field: its bytes up to the first zero byte.
inline std::string_view fixed_field_text(std::span<const uint8_t> field) {
  size_t n = 0;
  while (n < field.size() && field[n] != 0) ++n;
  return {reinterpret_cast<const char*>(field.data()), n};
}

}  // namespace vmr
