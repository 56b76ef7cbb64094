// Each virtual-pool address from its seeds written out byte by byte.
#include "protocol/vpool/addresses.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/instruction_expect.hpp"

namespace vmr::testing {
namespace {

// Three different keys, so a derivation that mixed up program, owner and global account would give
// another address.
constexpr Pubkey kProgramId = test_key(0xEE);
constexpr Pubkey kOwner = test_key(0x06);
constexpr Pubkey kGlobalKey = test_key(0x31);

using Bytes = std::vector<uint8_t>;

Bytes text_seed(std::string_view t) { return {t.begin(), t.end()}; }
Bytes key_seed(const Pubkey& k) { return {k.bytes.begin(), k.bytes.end()}; }

// Works out the reference address from raw bytes, without the derivation functions or their number
// encoding. It still uses find_program_address, so these tests check the seeds and not the search
// itself.
ProgramAddress expected(const std::vector<Bytes>& seeds) {
  std::vector<PdaSeed> list;
  // Iterates by reference, so each seed is made from the caller's bytes and not from a copy that
  // ends with the loop step.
  for (const Bytes& s : seeds) list.push_back(PdaSeed::bytes(s));
  return find_program_address(list, kProgramId).value();
}

TEST(VpoolAddresses, FromTheirSeeds) {
  struct Case {
    const char* name;
    // Wrapping each call in a function without parameters lets derivations with different
    // arguments share one table.
    std::function<Result<ProgramAddress>()> derive;
    std::vector<Bytes> seeds;
  };
  // 0x2A + 0x01 x 256 = 42 + 256. Two different nonzero bytes make a wrong byte order show up.
  const Bytes pool_id = {0x2A, 0x01, 0x00, 0x00};  // 298
  const Bytes slot = {0x07, 0x00, 0x00, 0x00};
  const Case cases[] = {
      {"global", [] { return derive_global_vpool_pda(kProgramId); }, {text_seed("global_vpool")}},
      {"mint",
       [] { return derive_vpool_mint_pda(kProgramId, 298); },
       {text_seed("vpmint"), pool_id}},
      {"treasury",
       [] { return derive_vpool_treasury_pda(kProgramId, 298); },
       {text_seed("treasury"), pool_id}},
      {"farm vault",
       [] { return derive_vpool_farm_vault_pda(kProgramId, 298); },
       {text_seed("farmvault"), pool_id}},
      {"ve-stake vault",
       [] { return derive_vpool_vestake_vault_pda(kProgramId, 298); },
       {text_seed("vestake"), pool_id}},
      {"holder claim",
       [] { return derive_vpool_holder_claim_pda(kProgramId, 298, kOwner); },
       {text_seed("vpclaim"), pool_id, key_seed(kOwner)}},
      {"creator claim",
       [] { return derive_vpool_creator_claim_pda(kProgramId, kGlobalKey, 7, kOwner); },
       {text_seed("vpclaim"), key_seed(kGlobalKey), slot, key_seed(kOwner)}},
      {"protocol config",
       [] { return derive_protocol_config_pda(kProgramId); },
       {text_seed("pconfig")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = c.derive();
    // Stops the test here on a failure, since the lines below dereference the result.
    ASSERT_TRUE(got.has_value());
    const ProgramAddress want = expected(c.seeds);
    EXPECT_EQ(got->address, want.address);
    // The bump is compared as well as the address, as both are part of what callers receive.
    EXPECT_EQ(got->bump, want.bump);
  }
}

// Ids 1 and 256 encode as 01 00 00 00 and 00 01 00 00, so only the position of the single 1
// differs. The second pair changes just the seed text, and the third just the owner.
TEST(VpoolAddresses, PoolIdsAndOwnersGiveDistinctAddresses) {
  EXPECT_NE(derive_vpool_mint_pda(kProgramId, 1)->address,
            derive_vpool_mint_pda(kProgramId, 256)->address);
  EXPECT_NE(derive_vpool_mint_pda(kProgramId, 1)->address,
            derive_vpool_treasury_pda(kProgramId, 1)->address);
  EXPECT_NE(derive_vpool_holder_claim_pda(kProgramId, 1, kOwner)->address,
            derive_vpool_holder_claim_pda(kProgramId, 1, kGlobalKey)->address);
}

}  // namespace
}  // namespace vmr::testing
