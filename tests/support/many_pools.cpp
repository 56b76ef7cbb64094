#include "support/many_pools.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "core/base64.hpp"

namespace vmr::testing {

Pubkey many_pools_key(uint8_t fill, size_t i) {
  Pubkey key = fixture_key(fill);
  for (size_t b = 0; b < 4; ++b) key.bytes[28 + b] = static_cast<uint8_t>(i >> (8 * b));
  return key;
}

PoolFields many_pools_fields(size_t i) {
  PoolFields f;
  f.mint0 = many_pools_key(0x31, i);
  f.mint1 = fixture_key(static_cast<uint8_t>(0x61 + i % 3));
  f.amp = i % 3 == 0 ? 100 : 1;
  f.balance0 = i % 10 == 9 ? 0 : 1'000'000'000ull * (1 + (i * 7'919) % 997);
  f.balance1 = i % 10 == 9 ? 0 : 500'000'000ull * (1 + i % 5);
  return f;
}

std::string many_pools_listing(const Pubkey& program, size_t count) {
  const std::string owner = to_base58(program);
  // One account written by the fixture and its base64 text, then per pool the fields that differ
  // put in place and only the base64 of the 3-byte groups they touch written again (the whole
  // text of 50,000 accounts would take most of a test's time).
  std::vector<uint8_t> bytes = pool_account(many_pools_fields(0)).bytes();
  const std::string layout_text = base64_encode(bytes);
  struct Field {
    size_t at;
    size_t size;
  };
  constexpr std::array<Field, 5> kChanged = {{{40, 32}, {72, 32}, {200, 8}, {256, 8}, {264, 8}}};
  // Distinct addresses without writing 50,000 keys out: the last four digits of one key's text
  // counted up (the text stays a 32-byte key).
  const std::string base = to_base58(fixture_key(0x71));
  constexpr std::string_view kDigits = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
  std::string body = R"({"jsonrpc":"2.0","result":[)";
  body.reserve(count * 1'600);
  for (size_t i = 0; i < count; ++i) {
    const PoolFields f = many_pools_fields(i);
    const std::array<const void*, 5> values = {f.mint0.bytes.data(), f.mint1.bytes.data(), &f.amp,
                                               &f.balance0, &f.balance1};
    std::string text = layout_text;
    for (size_t k = 0; k < kChanged.size(); ++k) {
      const auto [at, size] = kChanged[k];
      std::memcpy(bytes.data() + at, values[k], size);
      const size_t first = at / 3 * 3;
      const size_t last = std::min((at + size + 2) / 3 * 3, bytes.size());
      const std::string part =
          base64_encode(std::span<const uint8_t>(bytes).subspan(first, last - first));
      text.replace(first / 3 * 4, part.size(), part);
    }
    std::string address = base;
    for (size_t d = 0, n = i; d < 4; ++d, n /= kDigits.size())
      address[address.size() - 1 - d] = kDigits[n % kDigits.size()];
    if (i > 0) body += ',';
    body += R"({"account":{"data":[")";
    body += text;
    body += R"(","base64"],"executable":false,"lamports":1,"owner":")";
    body += owner;
    body += R"(","rentEpoch":0,"space":1024},"pubkey":")";
    body += address;
    body += R"("})";
  }
  body += R"(],"id":1})";
  return body;
}

}  // namespace vmr::testing
