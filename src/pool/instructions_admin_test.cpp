// Administration instructions of a two-token pool: fee, admin-fee withdrawal, pause,
// amplification, authority transfer, circuit breaker, rate limit and oracle.
#include <gtest/gtest.h>

#include "pool/instructions.hpp"
#include "pool/instructions_test_fixture.hpp"

namespace vmr::testing {
namespace {

// The authority is kUser in every case.
const std::vector<ExpectedAccount> kPoolAndAuthority = {{kPool, "w"}, {kUser, "s"}};

// Pins the exact account order, account flags and data bytes of the admin builders. Such an
// instruction is matched by position and by byte offset, so a reordered account or a field of
// another width would still compile; comparing with literals brings it to light.
TEST(AdminInstructions, MatchTheirLayouts) {
  // A row holds a name, the builder call, the expected accounts and the expected data in hex. The
  // flags read "w" writable, "s" signer, "sw" both and "-" neither. The data opens with an
  // eight-byte tag and the arguments follow in little-endian order, so a fee of 30 ends in
  // 1E00000000000000 and pause differs from resume only in the last byte, 01 against 00.
  const IxCase cases[] = {
      {"update fee 30 bps",
       [](Instruction& ix) { build_update_fee_ix(ix, kProgram, kPool, kUser, 30); },
       kPoolAndAuthority, "4A1F9D7C5B2E3A8F1E00000000000000"},
      {"withdraw admin fees",
       [](Instruction& ix) {
         // The call takes no amount, so the data is the eight-byte tag alone. Both vaults come
         // before both user accounts, and token 0 comes before token 1 within each pair.
         build_withdraw_admin_fees_ix(ix, kProgram, kPool, kVault0, kVault1, kUserToken0,
                                      kUserToken1, kUser, kTokenProgram);
       },
       {{kPool, "w"},
        {kVault0, "w"},
        {kVault1, "w"},
        {kUserToken0, "w"},
        {kUserToken1, "w"},
        {kUser, "s"},
        {kTokenProgram, "-"}},
       "F8E7B1C8A2D3E5F9"},
      {"pause", [](Instruction& ix) { build_set_paused_ix(ix, kProgram, kPool, kUser, true); },
       kPoolAndAuthority, "C96E0D7E2B7675E001"},
      {"resume", [](Instruction& ix) { build_set_paused_ix(ix, kProgram, kPool, kUser, false); },
       kPoolAndAuthority, "C96E0D7E2B7675E000"},
      {"commit amp: the tag alone",
       [](Instruction& ix) { build_commit_amp_ix(ix, kProgram, kPool, kUser); }, kPoolAndAuthority,
       "C4E2B8A5F7E3D9C1"},
      {"ramp amp to 100000 over 604800 s",
       [](Instruction& ix) { build_ramp_amp_ix(ix, kProgram, kPool, kUser, 100000, 604800); },
       kPoolAndAuthority, "6A8E2D7B3F5E1C9AA086010000000000803A090000000000"},
      {"ramp amp with a negative duration travels signed",
       [](Instruction& ix) { build_ramp_amp_ix(ix, kProgram, kPool, kUser, 1, -5); },
       kPoolAndAuthority, "6A8E2D7B3F5E1C9A0100000000000000FBFFFFFFFFFFFFFF"},
      {"stop ramp", [](Instruction& ix) { build_stop_ramp_ix(ix, kProgram, kPool, kUser); },
       kPoolAndAuthority, "5310A215BB27943C"},
      {"initiate authority transfer: the new authority is a read-only account",
       [](Instruction& ix) {
         // The current authority signs here and the new one is only named, so its signature is not
         // needed at this step.
         build_initiate_authority_transfer_ix(ix, kProgram, kPool, kUser, kNewAuthority);
       },
       {{kPool, "w"}, {kUser, "s"}, {kNewAuthority, "-"}},
       "F4E8B1D3C9A7E2F5"},
      {"complete authority transfer, signed by the new authority",
       [](Instruction& ix) {
         // The new authority takes the signer's slot and the old one is absent from the list, so
         // this step can be sent only with the new key's signature.
         build_complete_authority_transfer_ix(ix, kProgram, kPool, kNewAuthority);
       },
       {{kPool, "w"}, {kNewAuthority, "s"}},
       "F5E1B9C7A4D2E8F6"},
      {"cancel authority transfer",
       [](Instruction& ix) { build_cancel_authority_transfer_ix(ix, kProgram, kPool, kUser); },
       kPoolAndAuthority, "F6E8B2D5C1A9E3F7"},
      {"set circuit breaker with the defaults 1000, 10, 9000, 54000",
       [](Instruction& ix) {
         // The four values have two widths: 1000 and 10 take two bytes each (E803, 0A00), 9000 and
         // 54000 take four each (28230000, F0D20000). With the tag that makes 20 bytes.
         build_set_circuit_breaker_ix(ix, kProgram, kPool, kUser, 1000, 10, 9000, 54000);
       },
       kPoolAndAuthority, "01CB01CB01CB01CBE8030A0028230000F0D20000"},
      {"reset circuit breaker",
       [](Instruction& ix) { build_reset_circuit_breaker_ix(ix, kProgram, kPool, kUser); },
       kPoolAndAuthority, "02CB02CB02CB02CB"},
      {"set rate limit 5000000 volume, 7 swaps",
       [](Instruction& ix) { build_set_rate_limit_ix(ix, kProgram, kPool, kUser, 5000000, 7); },
       kPoolAndAuthority, "6C72016C72016C72404B4C000000000007000000"},
      {"set oracle: 300 s, 500 bps, the oracle as third account",
       [](Instruction& ix) { build_set_oracle_ix(ix, kProgram, kPool, kUser, kOracle, 300, 500); },
       {{kPool, "w"}, {kUser, "s"}, {kOracle, "-"}},
       "040302016C63726F2C010000F401"},
  };
  // A new admin builder needs only another row above, not a loop of its own.
  run_ix_cases(cases);
}

}  // namespace
}  // namespace vmr::testing
