#include "core/pda.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/well_known.hpp"
#include "support/account_fixtures.hpp"
#include "support/text_forms.hpp"

namespace vmr {
namespace {

using testing::fixture_key;

// Bytes 01 02 ... 20: the program id the expected values below were derived under.
Pubkey counting_key() {
  Pubkey k;
  for (size_t i = 0; i < 32; ++i) k.bytes[i] = static_cast<uint8_t>(i + 1);
  return k;
}

using testing::key;

// Expected addresses and bumps below were computed by an independent implementation
// (@solana/kit's getProgramDerivedAddress and the token client's associated-token derivation).
TEST(Pda, FindProgramAddressMatchesIndependentImplementation) {
  const Pubkey program = counting_key();
  ASSERT_EQ(to_base58(program), "4wBqpZM9xaSheZzJSMawUKKwhdpChKbZ5eu5ky4Vigw");
  const Pubkey mint0 = fixture_key(0x11);
  const std::array<PdaSeed, 0> none{};
  const PdaSeed pool0[] = {PdaSeed::text("pool"), PdaSeed::key(mint0)};
  const struct {
    const char* name;
    std::span<const PdaSeed> seeds;
    const char* address;
    uint8_t bump;
  } cases[] = {
      // Bump, program id and marker alone.
      {"empty", none, "2wgZxY28MLQeGBWxc5E2Q67ceimJw2YPZZc6gNg3hNcU", 254},
      // Bumps 255 to 250 lie on the curve here, so this also exercises the curve test.
      {"pool+mint0", pool0, "FqteGHbJQ3eXfgx99K1BGhYePbgAUJ6QYpj15vhtCGTD", 249},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = find_program_address(c.seeds, program);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(to_base58(found->address), c.address);
    EXPECT_EQ(found->bump, c.bump);
    // Every higher bump was passed over because it lies on the curve.
    for (int bump = 255; bump > c.bump; --bump) {
      EXPECT_EQ(create_program_address(c.seeds, static_cast<uint8_t>(bump), program).error(),
                Error::AddressOnCurve);
    }
    EXPECT_EQ(create_program_address(c.seeds, c.bump, program).value(), found->address);
  }
}

TEST(Pda, PoolAndNpoolDerivationsUseTheProtocolProgramId) {
  const Pubkey program = counting_key();
  const Pubkey mint0 = fixture_key(0x11), mint1 = fixture_key(0x22);

  auto pool01 = derive_pool_pda(program, mint0);
  ASSERT_TRUE(pool01.has_value());
  EXPECT_EQ(to_base58(pool01->address), "FqteGHbJQ3eXfgx99K1BGhYePbgAUJ6QYpj15vhtCGTD");
  EXPECT_EQ(pool01->bump, 249);
  // The order of the mints matters: a swapped pair is a different pool.
  auto pool10 = derive_pool_pda(program, mint1);
  ASSERT_TRUE(pool10.has_value());
  EXPECT_EQ(to_base58(pool10->address), "8egg77aSngUjCoPbNNk8CWP5G1WVYjnYXcqt16XbyfUf");
  EXPECT_EQ(pool10->bump, 255);

  const Pubkey one[] = {mint0};
  const Pubkey two[] = {mint0, mint1};
  for (std::span<const Pubkey> mints :
       {std::span<const Pubkey>(one), std::span<const Pubkey>(two)}) {
    SCOPED_TRACE(mints.size());
    auto npool = derive_npool_pda(program, mints);
    ASSERT_TRUE(npool.has_value());
    EXPECT_EQ(to_base58(npool->address), "7Cj6UZNJfHra6bcTVewsBis4ZwNSwL5GZX5BL5KVa1Hn");
    EXPECT_EQ(npool->bump, 255);
  }
  EXPECT_EQ(derive_npool_pda(program, {}).error(), Error::NoMints);

  // Another program id gives another pool.
  EXPECT_NE(derive_pool_pda(fixture_key(0x99), mint0).value().address, pool01->address);
}

TEST(Pda, AssociatedTokenAccountsMatchIndependentImplementation) {
  const Pubkey owner = fixture_key(0x33);
  ASSERT_EQ(to_base58(owner), "4Ss5JMkXAD9Z7cktFEdrqeMuT6jGMF1pVozTyPHZ6zT4");
  const Pubkey usdc = key("EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v");
  const struct {
    Pubkey mint;
    const Pubkey* token_program;
    const char* ata;
  } cases[] = {
      {fixture_key(0x11), &kTokenProgramId, "5ycA1J5vrRZn4FyL9xtgvyF9iBxWKWjkxUrtBE35Sjts"},
      {fixture_key(0x11), &kToken2022ProgramId, "Hm2s62wsWmUkAd1ULrtVW9EvMVGCGM45zN8eGNbPXvmB"},
      {kWrappedSolMint, &kTokenProgramId, "ApN9JfDaKawSm3qX4U8vFmQmWoRKw8UQu9vkrXsQAEyB"},
      {kWrappedSolMint, &kToken2022ProgramId, "3D6PeVh59L9i8GNhYWjKDqyKyPTrnvJFevyvFT3z9ivN"},
      {usdc, &kTokenProgramId, "8kC66fVwFvWFKBySzxymGHFPUMLN6SgxRtvzaieF9Kks"},
      {usdc, &kToken2022ProgramId, "48uYkq1aVN3HbJQD5st6CwrGqKNH5KazR3FvEZZ4E3dv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ata);
    auto ata = derive_ata(owner, c.mint, *c.token_program);
    ASSERT_TRUE(ata.has_value());
    EXPECT_EQ(to_base58(*ata), c.ata);
  }
}

TEST(Pda, SeedBounds) {
  const Pubkey program = counting_key();
  std::vector<Pubkey> keys(17);
  for (size_t i = 0; i < keys.size(); ++i) keys[i] = fixture_key(static_cast<uint8_t>(i));
  std::vector<PdaSeed> sixteen;
  for (size_t i = 0; i < 16; ++i) sixteen.push_back(PdaSeed::key(keys[i]));
  std::vector<PdaSeed> seventeen = sixteen;
  seventeen.push_back(PdaSeed::key(keys[16]));
  const std::array<uint8_t, 33> long_seed{};
  const std::array<uint8_t, 32> full_seed{};
  const PdaSeed too_long[] = {PdaSeed::bytes(long_seed)};
  const PdaSeed longest[] = {PdaSeed::bytes(full_seed)};

  // 16 seeds of 32 bytes (512 bytes, the bump not counted) derive normally and repeatably.
  auto a = find_program_address(sixteen, program);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(find_program_address(sixteen, program).value().address, a->address);
  EXPECT_EQ(create_program_address(sixteen, a->bump, program).value(), a->address);
  EXPECT_TRUE(find_program_address(longest, program).has_value());

  EXPECT_EQ(find_program_address(seventeen, program).error(), Error::NoBumpSeedFound);
  EXPECT_EQ(find_program_address(too_long, program).error(), Error::NoBumpSeedFound);
  EXPECT_EQ(create_program_address(seventeen, 255, program).error(), Error::MaxSeedLengthExceeded);
  EXPECT_EQ(create_program_address(too_long, 255, program).error(), Error::MaxSeedLengthExceeded);
}

TEST(Pda, KeySeedSurvivesCopies) {
  // A key seed holds its bytes inline, so a copied seed must not point into the original.
  const Pubkey program = counting_key();
  std::vector<PdaSeed> seeds;
  {
    Pubkey temp = fixture_key(0x11);
    seeds.push_back(PdaSeed::text("pool"));
    seeds.push_back(PdaSeed::key(temp));
    temp = fixture_key(0x00);
  }
  seeds.reserve(64);  // moves the seeds
  EXPECT_EQ(to_base58(find_program_address(seeds, program).value().address),
            "FqteGHbJQ3eXfgx99K1BGhYePbgAUJ6QYpj15vhtCGTD");
}

}  // namespace
}  // namespace vmr
