/*
 * Checks the amount prompt at the edge of its fixed buffer: the longest symbol that fits, the
 * first that does not, and that neither outcome writes to stderr.
 */
#include "pool/create_wizard.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "support/captured_stderr.hpp"

namespace vmr {
namespace {

TEST(CreateWizard, AmountPromptFitsOrFails) {
  struct Case {
    size_t symbol_size;
    bool fits;
  };
  // The fixed text takes 10 + 20 = 30 bytes, so a 98-byte symbol fills the 128-byte buffer exactly
  // and a 99-byte one would need 129.
  for (const Case c : {Case{3, true}, Case{98, true}, Case{99, false}, Case{100, false}}) {
    SCOPED_TRACE(c.symbol_size);
    std::array<char, kAmountPromptCapacity> buffer;
    buffer.fill('#');
    const std::string symbol(c.symbol_size, 'S');
    testing::CapturedStderr err;
    const Result<std::string_view> prompt = format_amount_prompt(buffer, symbol);
    EXPECT_EQ(err.text, "");
    if (!c.fits) {
      EXPECT_EQ(prompt, Result<std::string_view>(fail(Error::NoSpaceLeft)));
      continue;
    }
    ASSERT_TRUE(prompt.has_value());
    EXPECT_EQ(*prompt, "Amount of " + symbol + " (human, e.g. 1.5): ");
    EXPECT_EQ(prompt->data(), buffer.data());
    EXPECT_EQ(prompt->size(), c.symbol_size + 30);
  }
  std::array<char, kAmountPromptCapacity> buffer;
  EXPECT_EQ(format_amount_prompt(buffer, "SOL")->size(), 33u);
}

}  // namespace
}  // namespace vmr
