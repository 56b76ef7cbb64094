// Fixed keys and the table runner shared by the tests of the pool instruction builders. Each key
// is 32 copies of one byte, so a misplaced account shows at a glance.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <vector>

#include "core/instruction.hpp"
#include "support/instruction_expect.hpp"

namespace vmr::testing {

inline constexpr Pubkey kProgram = test_key(0xEE);
inline constexpr Pubkey kPool = test_key(0x01);
inline constexpr Pubkey kVault0 = test_key(0x02);
inline constexpr Pubkey kVault1 = test_key(0x03);
inline constexpr Pubkey kUserToken0 = test_key(0x04);
inline constexpr Pubkey kUserToken1 = test_key(0x05);
inline constexpr Pubkey kUser = test_key(0x06);
inline constexpr Pubkey kTokenProgram = test_key(0x07);
inline constexpr Pubkey kLpMint = test_key(0x08);
inline constexpr Pubkey kUserLp = test_key(0x09);
inline constexpr Pubkey kFarmState = test_key(0x0A);
inline constexpr Pubkey kMint0 = test_key(0x0B);
inline constexpr Pubkey kMint1 = test_key(0x0C);
inline constexpr Pubkey kPayer = test_key(0x0D);
inline constexpr Pubkey kSystem = test_key(0x0E);
inline constexpr Pubkey kNewAuthority = test_key(0x0F);
inline constexpr Pubkey kOracle = test_key(0x10);

// One row of a builder table: how to build, and what the layout tables say must come out.
struct IxCase {
  const char* name;
  std::function<void(Instruction&)> build;
  std::vector<ExpectedAccount> accounts;
  const char* data_hex;
};

// A record left over from a larger instruction: full counts and non-zero bytes everywhere, so a
// builder that does not fill the whole record is caught.
inline Instruction used_record() {
  Instruction ix;
  ix.program_id = test_key(0x99);
  ix.account_count = kMaxInstructionAccounts;
  ix.data_len = kMaxInstructionData;
  ix.accounts.fill(AccountMeta::writable_signer(test_key(0x98)));
  ix.data.fill(0x5A);
  return ix;
}

inline void run_ix_cases(std::span<const IxCase> cases) {
  for (const IxCase& c : cases) {
    SCOPED_TRACE(c.name);
    Instruction ix = used_record();
    c.build(ix);
    EXPECT_TRUE(instruction_matches(ix, kProgram, c.accounts, c.data_hex));
  }
}

}  // namespace vmr::testing
