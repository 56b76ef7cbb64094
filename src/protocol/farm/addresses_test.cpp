// The farm's program addresses (seed texts and order) and the refusal of pools a farm cannot use.
#include "protocol/farm/addresses.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/account_fixtures.hpp"
#include "support/captured_stderr.hpp"

namespace vmr::testing {
namespace {

const Pubkey kFarmProgram = fixture_key(0xEE);
const Pubkey kA = fixture_key(0x11);
const Pubkey kB = fixture_key(0x22);

// The address of `seeds` (texts and keys as raw bytes, in order) under kFarmProgram.
ProgramAddress expected_address(const std::vector<std::vector<uint8_t>>& seeds) {
  std::vector<PdaSeed> list;
  for (const auto& s : seeds) list.push_back(PdaSeed::bytes(s));
  auto found = find_program_address(list, kFarmProgram);
  EXPECT_TRUE(found.has_value());
  return found.value_or(ProgramAddress{});
}

std::vector<uint8_t> seed_bytes(std::string_view text) { return {text.begin(), text.end()}; }
std::vector<uint8_t> seed_bytes(const Pubkey& key) { return {key.bytes.begin(), key.bytes.end()}; }

void expect_same(const Result<ProgramAddress>& got, const ProgramAddress& want) {
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->address, want.address);
  EXPECT_EQ(got->bump, want.bump);
}

TEST(FarmAddresses, SeedsInTheirOrder) {
  expect_same(derive_farm_pda(kFarmProgram, kA),
              expected_address({seed_bytes("farm"), seed_bytes(kA)}));
  expect_same(derive_farm_vault_pda(kFarmProgram, kA, kB),
              expected_address({seed_bytes("vault"), seed_bytes(kA), seed_bytes(kB)}));
  expect_same(derive_user_position_pda(kFarmProgram, kA, kB),
              expected_address({seed_bytes("ufarm"), seed_bytes(kA), seed_bytes(kB)}));
  // The order of the keys matters: the LP vault of pool A for mint B is not pool B's for mint A.
  EXPECT_NE(derive_farm_vault_pda(kFarmProgram, kA, kB)->address,
            derive_farm_vault_pda(kFarmProgram, kB, kA)->address);
  // The program id is part of every address.
  EXPECT_NE(derive_farm_pda(kFarmProgram, kA)->address,
            derive_farm_pda(fixture_key(0xEF), kA)->address);
}

TEST(LoadFarmPool, RefusesWhatIsNoTwoTokenPool) {
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    bool loads;
    std::string message;
  };
  std::vector<uint8_t> npool = npool_account().bytes();
  std::vector<uint8_t> magic_only(npool.begin(), npool.begin() + 8);
  std::vector<uint8_t> short_pool = pool_account().resize(1023).bytes();
  std::vector<uint8_t> seven(npool.begin(), npool.begin() + 7);
  const std::vector<Case> cases = {
      {"two-token pool", pool_account().bytes(), true, ""},
      {"N-token pool", npool, false,
       "Error: this is an N-pool (3+ tokens). Farms work on 2-token pools only.\n"},
      {"the N-pool magic alone", magic_only, false,
       "Error: this is an N-pool (3+ tokens). Farms work on 2-token pools only.\n"},
      {"seven bytes of the N-pool magic", seven, false, "Error: Invalid pool data\n"},
      {"a pool cut short", short_pool, false, "Error: Invalid pool data\n"},
      {"no data", {}, false, "Error: Invalid pool data\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturedStderr err;
    auto pool = load_farm_pool(c.data);
    EXPECT_EQ(pool.has_value(), c.loads);
    if (!c.loads) {
      EXPECT_EQ(pool.error(), Error::InvalidArgument);
    } else {
      EXPECT_EQ(pool->lp_mint, fixture_key(6));
    }
    EXPECT_EQ(err.text, c.message);
  }
}

}  // namespace
}  // namespace vmr::testing
