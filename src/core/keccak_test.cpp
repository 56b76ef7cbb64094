// Keccak-256 against digests computed with an independent implementation, at the block edges
// (the rate is 136 bytes: 135 leaves room for both padding bits in one byte, 136 needs a whole
// padding block, 137 spills one byte into the second block).
#include "core/keccak.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/hex.hpp"

namespace vmr {
namespace {

std::vector<uint8_t> pattern(size_t len) {
  std::vector<uint8_t> out(len);
  for (size_t i = 0; i < len; ++i) out[i] = static_cast<uint8_t>(i * 7 + 1);
  return out;
}

TEST(Keccak256, MatchesReferenceDigests) {
  struct Case {
    std::vector<uint8_t> input;
    const char* digest;
  };
  const std::vector<uint8_t> abc = {'a', 'b', 'c'};
  const Case cases[] = {
      {{}, "c5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"},
      {abc, "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45"},
      {pattern(135), "34bd7bed52ea092f88bc887256e7f06500ee814afa9a5566e22030af2ef1c5c0"},
      {pattern(136), "2b31811a93dfc4bdc41b6aa7790e784b987c25a2c8a0e101cfa694552dc8ae39"},
      {pattern(137), "a6103b089a404974c2b460048bfddd45108748fbdd9bad451f54d1fe95f8f284"},
      {pattern(200), "821d65a5a6cb642f6103930f83c3b73f893a998eacaf603e7ae93cbd636182cb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.size());
    EXPECT_EQ(hex_encode(keccak256(c.input)), c.digest);
    // The same input fed in uneven pieces.
    Keccak256 h;
    size_t at = 0;
    for (size_t step = 1; at < c.input.size(); step = step * 3 + 1) {
      const size_t n = std::min(step, c.input.size() - at);
      h.update(std::span(c.input).subspan(at, n));
      at += n;
    }
    EXPECT_EQ(hex_encode(h.finish()), c.digest);
  }
  EXPECT_EQ(hex_encode(keccak256(std::string_view("abc"))),
            "4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45");
}

}  // namespace
}  // namespace vmr
