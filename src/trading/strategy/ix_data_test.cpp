/*
 * Checks the instruction bytes built from a program: once as a complete hexadecimal image under
 * each of the two tags, and once around the length limit, with index-valued code bytes that reveal
 * any shift.
 */
#include "trading/strategy/ix_data.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/hex.hpp"
#include "trading/strategy/emitters.hpp"

namespace vmr {
namespace {

TEST(StrategyIxData, HeaderThenCode) {
  StrategyProgram program;
  // Eight different bytes, so a wrong byte order would show in the expected text.
  program.total_in = 0x0102030405060708;
  program.min_out = 1'000;
  program.exec = 1;
  emit_swap(program, 1, 3);
  emit_tag(program, 0x42);
  auto data = build_strategy_ix_data(program);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(hex_encode(data->data()),
            "0000636578657472"  // rtexec
            "0807060504030201"  // total_in
            "e803000000000000"  // min_out
            "02"                // n_ops
            "01000103"
            "f042");  // SWAP kind 0 dir 1 slot 3, EMIT 0x42

  program.exec = 0;
  data = build_strategy_ix_data(program);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(hex_encode(data->data()).substr(0, 16), "0065746f75717472");  // rtquote
  // 25 header bytes, 4 for the SWAP and 2 for the EMIT.
  EXPECT_EQ(data->len, 31u);
}

// The header takes 25 of an instruction's 208 data bytes: 183 code bytes fit, 184 do not.
TEST(StrategyIxData, CodeUpTo183Bytes) {
  StrategyProgram program;
  program.exec = 1;
  program.n_ops = 7;
  // Each code byte holds its own index, so data offset 25 + i must read i: offset 207, the last
  // one, reads 182.
  for (size_t i = 0; i < program.code.size(); ++i) program.code[i] = static_cast<uint8_t>(i);
  program.len = 183;
  auto data = build_strategy_ix_data(program);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->len, 208u);
  EXPECT_EQ(data->bytes[24], 7);
  EXPECT_EQ(data->bytes[25], 0);
  EXPECT_EQ(data->bytes[207], 182);
  program.len = 184;
  EXPECT_FALSE(build_strategy_ix_data(program).has_value());
  program.len = 256;
  EXPECT_FALSE(build_strategy_ix_data(program).has_value());
}

}  // namespace
}  // namespace vmr
