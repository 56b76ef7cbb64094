// The farm-state and protocol-configuration decoders against bytes laid out field by field.
#include <gtest/gtest.h>

#include "protocol/vpool/farm_state.hpp"
#include "protocol/vpool/protocol_config.hpp"
#include "support/account_fixtures.hpp"

namespace vmr::testing {
namespace {

// Four 32-byte keys follow the first 8 bytes, so they end at 8 + 4 x 32 = 136; the last 32 bytes
// bring the record to 168. The filler is nonzero, so a read at a wrong offset would not match a
// key.
TEST(ProtocolConfigRecord, ReadsTheFourKeysAndRefusesShortData) {
  AccountBuilder b(168);
  b.fill(0, 8, 0x77).key(8, fixture_key(1)).key(40, fixture_key(2)).key(72, fixture_key(3));
  b.key(104, fixture_key(4)).fill(136, 32, 0x66);
  auto keys = parse_protocol_config(b.bytes());
  ASSERT_TRUE(decodes_as(keys, std::nullopt));
  EXPECT_EQ(keys->idl_bags, fixture_key(1));
  EXPECT_EQ(keys->idl_pump, fixture_key(2));
  EXPECT_EQ(keys->idl_pool, fixture_key(3));
  EXPECT_EQ(keys->idl_lp, fixture_key(4));

  // One byte under the full length must be refused, although all four keys are still present.
  b.resize(167);
  EXPECT_TRUE(decodes_as(parse_protocol_config(b.bytes()), Error::InvalidDataSize));
}

TEST(FarmStateRecord, ReadsCommitterAndMintFrom720BytesOn) {
  AccountBuilder b(768);
  b.fill(0, 216, 0x55).key(216, fixture_key(9)).fill(248, 40, 0x44).key(288, fixture_key(10));
  auto state = parse_farm_state(b.bytes());
  ASSERT_TRUE(decodes_as(state, std::nullopt));
  EXPECT_EQ(state->committer, fixture_key(9));
  EXPECT_EQ(state->mint, fixture_key(10));
  EXPECT_TRUE(farm_state_has_commitment(*state));

  // Zeroing bytes 216 to 247 clears the committer, which is what "no commitment" means here. The
  // cut to 720 also shows that the shorter length is accepted.
  b.fill(216, 32, 0).resize(720);
  auto no_commit = parse_farm_state(b.bytes());
  ASSERT_TRUE(decodes_as(no_commit, std::nullopt));
  EXPECT_FALSE(farm_state_has_commitment(*no_commit));

  b.resize(719);
  EXPECT_TRUE(decodes_as(parse_farm_state(b.bytes()), Error::InvalidDataSize));
}

}  // namespace
}  // namespace vmr::testing
