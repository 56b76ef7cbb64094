/*
 * Checks the instruction builders byte for byte, with no node involved. The first test runs a
 * table of builder calls, each on an instruction that already holds other content, and compares
 * the program, the account order, the signer and writable flags and the data with fixed
 * expectations. The second runs one associated-token builder twice, changing just the token
 * program, and compares the accounts.
 */
#include "core/std_instructions.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/hex.hpp"
#include "core/pda.hpp"
#include "core/well_known.hpp"
#include "support/account_fixtures.hpp"

namespace vmr {
namespace {

using testing::fixture_key;

// Account roles as the independent client prints them: 0 read-only, 1 writable,
// 2 read-only signer, 3 writable signer.
struct Role {
  Pubkey key;
  int role;
};

// `build` makes the call; the other fields say what it must leave in the instruction. `data_hex`
// is a borrowed pointer, so a string assembled at run time must outlive the table.
struct BuilderCase {
  const char* name;
  std::function<void(Instruction&)> build;
  Pubkey program;
  std::vector<Role> accounts;
  const char* data_hex;
};

// Expected layouts were produced by the program clients of an independent implementation
// (@solana-program/system and @solana-program/token) for the same arguments, except where a
// comment says otherwise.
TEST(StdInstructions, LayoutsMatchTheProgramsFormats) {
  const Pubkey p = fixture_key(0x01), a = fixture_key(0x44), b = fixture_key(0x55),
               m = fixture_key(0x11), o = fixture_key(0x33);
  // Written out rather than derived, so the two ata_create rows hold the builder's derivation
  // against a fixed value instead of against derive_ata itself.
  const Pubkey ata = pubkey_from_base58("5ycA1J5vrRZn4FyL9xtgvyF9iBxWKWjkxUrtBE35Sjts").value();
  const std::string owner_hex(64, '3');
  const std::string p_hex = hex_encode(p.bytes);
  const std::string token_hex = hex_encode(kTokenProgramId.bytes);
  // Little-endian fields: u32 tag 0, u64 lamports 1461600 = 0x164D60 (60 4d 16, then five zero
  // bytes), u64 space 82 = 0x52, and last the 32-byte owner program.
  const std::string create_account_data = "00000000604d1600000000005200000000000000" + token_hex;
  // Tag 0x14, decimals 9, the mint authority, then a flag byte: 00 ends the data without a freeze
  // authority, while 01 in the next string is followed by that key's 32 bytes.
  const std::string mint2_data = "1409" + p_hex + "00";
  const std::string mint2_freeze_data = "1406" + p_hex + "01" + owner_hex;
  const std::string account3_data = "12" + owner_hex;
  // The lambdas capture the keys by reference and some rows hold c_str() pointers, so the keys and
  // strings above must stay alive and unchanged until the loop ends. Amounts are little-endian:
  // mint_to's 5000000000 is 0x12A05F200, hence 00f2052a01000000 after the tag 07.
  const BuilderCase cases[] = {
      {"create_account",
       [&](Instruction& ix) {
         build_system_create_account_ix(ix, p, a, 1461600, 82, kTokenProgramId);
       },
       kSystemProgramId,
       {{p, 3}, {a, 3}},
       create_account_data.c_str()},
      {"transfer 0 lamports",
       [&](Instruction& ix) { build_system_transfer_ix(ix, p, b, 0); },
       kSystemProgramId,
       {{p, 3}, {b, 1}},
       "020000000000000000000000"},
      {"transfer",
       [&](Instruction& ix) { build_system_transfer_ix(ix, p, b, 0x0102030405060708); },
       kSystemProgramId,
       {{p, 3}, {b, 1}},
       "020000000807060504030201"},
      // Create carries no data (the program reads empty data as Create; the client writes 00).
      {"ata_create",
       [&](Instruction& ix) { build_ata_create_ix(ix, p, o, m, kTokenProgramId); },
       kAssociatedTokenProgramId,
       {{p, 3}, {ata, 1}, {o, 0}, {m, 0}, {kSystemProgramId, 0}, {kTokenProgramId, 0}},
       ""},
      {"ata_create_idempotent",
       [&](Instruction& ix) { build_ata_create_idempotent_ix(ix, p, o, m, kTokenProgramId); },
       kAssociatedTokenProgramId,
       {{p, 3}, {ata, 1}, {o, 0}, {m, 0}, {kSystemProgramId, 0}, {kTokenProgramId, 0}},
       "01"},
      {"mint_to",
       [&](Instruction& ix) { build_token_mint_to_ix(ix, m, a, p, 5000000000); },
       kTokenProgramId,
       {{m, 1}, {a, 1}, {p, 2}},
       "0700f2052a01000000"},
      {"token_transfer",
       [&](Instruction& ix) { build_token_transfer_ix(ix, a, b, p, 42); },
       kTokenProgramId,
       {{a, 1}, {b, 1}, {p, 2}},
       "032a00000000000000"},
      // SPL Token's SyncNative takes the account alone (the client also appends the Rent sysvar,
      // which the program ignores).
      {"sync_native",
       [&](Instruction& ix) { build_token_sync_native_ix(ix, a); },
       kTokenProgramId,
       {{a, 1}},
       "11"},
      {"close_account",
       [&](Instruction& ix) { build_token_close_account_ix(ix, a, p, p, kTokenProgramId); },
       kTokenProgramId,
       {{a, 1}, {p, 1}, {p, 2}},
       "09"},
      {"close_account of a Token-2022 account",
       [&](Instruction& ix) { build_token_close_account_ix(ix, a, p, p, kToken2022ProgramId); },
       kToken2022ProgramId,
       {{a, 1}, {p, 1}, {p, 2}},
       "09"},
      {"initialize_mint2",
       [&](Instruction& ix) { build_token_initialize_mint2_ix(ix, m, 9, p); },
       kTokenProgramId,
       {{m, 1}},
       mint2_data.c_str()},
      {"initialize_mint2 with freeze authority",
       [&](Instruction& ix) { build_token_initialize_mint2_ix(ix, m, 6, p, o); },
       kTokenProgramId,
       {{m, 1}},
       mint2_freeze_data.c_str()},
      {"initialize_account3",
       [&](Instruction& ix) { build_token_initialize_account3_ix(ix, a, m, o); },
       kTokenProgramId,
       {{a, 1}, {m, 0}},
       account3_data.c_str()},
      // ComputeBudget: tag 2 with u32 units, tag 3 with u64 micro-lamports.
      {"set_compute_unit_limit",
       [&](Instruction& ix) { build_set_compute_unit_limit_ix(ix, 400000); },
       kComputeBudgetProgramId,
       {},
       "02801a0600"},
      {"set_compute_unit_price",
       [&](Instruction& ix) { build_set_compute_unit_price_ix(ix, 0x0102030405060708); },
       kComputeBudgetProgramId,
       {},
       "030807060504030201"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Start from a used record: builders must set every count and field they rely on.
    Instruction ix;
    ix.reset(fixture_key(0xEE));
    // A builder that appended to these 24 accounts would miss the expected count, and one that
    // kept the data length of 208 would show 416 hex digits.
    for (int i = 0; i < 24; ++i) ASSERT_TRUE(ix.add_account(AccountMeta::writable_signer(o)));
    ix.data_len = 208;
    ix.data.fill(0xCC);
    c.build(ix);
    EXPECT_EQ(ix.program_id, c.program);
    // A wrong count ends the test here, because the loop below reads both lists at the same index.
    ASSERT_EQ(ix.metas().size(), c.accounts.size());
    for (size_t i = 0; i < c.accounts.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(ix.accounts[i].pubkey, c.accounts[i].key);
      // Bit 0 of a role means writable and bit 1 signer, so role 2 is a read-only signer and role
      // 3 sets both flags.
      EXPECT_EQ(ix.accounts[i].is_writable, (c.accounts[i].role & 1) != 0);
      EXPECT_EQ(ix.accounts[i].is_signer, (c.accounts[i].role & 2) != 0);
    }
    EXPECT_EQ(hex_encode(ix.bytes()), c.data_hex);
  }
}

TEST(StdInstructions, AssociatedTokenBuildersFollowTheTokenProgram) {
  const Pubkey payer = fixture_key(0x01), owner = fixture_key(0x33), mint = fixture_key(0x11);
  Instruction spl, t22;
  build_ata_create_idempotent_ix(spl, payer, owner, mint, kTokenProgramId);
  build_ata_create_idempotent_ix(t22, payer, owner, mint, kToken2022ProgramId);
  // Index 1 is the associated account and index 5 the token program, the order of the ata rows
  // above.
  EXPECT_EQ(t22.accounts[1].pubkey, derive_ata(owner, mint, kToken2022ProgramId).value());
  EXPECT_EQ(t22.accounts[5].pubkey, kToken2022ProgramId);
  // The token program is a seed of the address, so one owner and mint have a different associated
  // account under each program.
  EXPECT_NE(spl.accounts[1].pubkey, t22.accounts[1].pubkey);
}

}  // namespace
}  // namespace vmr
