// The registry instructions to exact bytes: tag, account order and flags from the layout table.
#include "protocol/registry/instructions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/well_known.hpp"
#include "support/instruction_expect.hpp"

namespace vmr {
namespace {

using testing::instruction_matches;
using testing::test_key;

// Runs five of the builders through one table; init has its own test because it takes fewer keys
// and adds the System program.
TEST(RegistryInstructions, EachInstructionToExactBytes) {
  // Each role gets a different key, so two accounts swapped by a builder show up as a mismatch.
  const Pubkey program = test_key(0xEE), registry = test_key(1), signer = test_key(2),
               other = test_key(3);
  struct Case {
    std::string name;
    // One common order for all cases: program, registry, signer, other. The lambdas capture
    // nothing, so they convert to this plain function pointer, and each one reorders the keys for
    // its builder.
    void (*build)(Instruction&, const Pubkey&, const Pubkey&, const Pubkey&, const Pubkey&);
    std::vector<testing::ExpectedAccount> accounts;
    // The expected data in hex, lowest byte of the tag first: 0x0f60718293041526 reads
    // 261504938271600F.
    std::string data;
  };
  const std::vector<Case> cases = {
      {"register",
       [](Instruction& ix, const Pubkey& p, const Pubkey& r, const Pubkey& s, const Pubkey& o) {
         // The pool builders take the pool before the authority, so the other key goes ahead of
         // the signer.
         build_register_pool_ix(ix, p, r, o, s);
       },
       {{registry, "w"}, {other, "-"}, {signer, "s"}},
       "291807F6E5D4C3B2"},
      {"unregister",
       [](Instruction& ix, const Pubkey& p, const Pubkey& r, const Pubkey& s, const Pubkey& o) {
         build_unregister_pool_ix(ix, p, r, o, s);
       },
       {{registry, "w"}, {other, "-"}, {signer, "s"}},
       "30291807F6E5D4C3"},
      {"initiate",
       [](Instruction& ix, const Pubkey& p, const Pubkey& r, const Pubkey& s, const Pubkey& o) {
         // Here the signer, as current authority, goes before the other key, the reverse of the
         // pool cases.
         build_registry_initiate_transfer_ix(ix, p, r, s, o);
       },
       {{registry, "w"}, {signer, "s"}, {other, "-"}},
       "4130291807F6E5D4"},
      {"complete",
       [](Instruction& ix, const Pubkey& p, const Pubkey& r, const Pubkey& s, const Pubkey&) {
         // Completing names no second party, so the fourth key is left unnamed and must not appear
         // among the accounts.
         build_registry_complete_transfer_ix(ix, p, r, s);
       },
       {{registry, "w"}, {signer, "s"}},
       "524130291807F6E5"},
      {"cancel",
       [](Instruction& ix, const Pubkey& p, const Pubkey& r, const Pubkey& s, const Pubkey&) {
         build_registry_cancel_transfer_ix(ix, p, r, s);
       },
       {{registry, "w"}, {signer, "s"}},
       "261504938271600F"},
  };
  for (const Case& c : cases) {
    // Adds the case name to a failure message, since all cases share the same expectation line.
    SCOPED_TRACE(c.name);
    Instruction ix;
    ix.data.fill(0x5A);  // bytes left from an earlier use must not leak into the data
    c.build(ix, program, registry, signer, other);
    EXPECT_TRUE(instruction_matches(ix, program, c.accounts, c.data));
  }
}

// The payer is expected as "sw", signer and writable at once, and the System program must come
// last with neither flag.
TEST(RegistryInstructions, InitPaysFromTheSignerIntoTheRegistry) {
  const Pubkey program = test_key(0xEE);
  Instruction ix;
  build_registry_init_ix(ix, program, test_key(1), test_key(2));
  EXPECT_TRUE(instruction_matches(
      ix, program, {{test_key(1), "w"}, {test_key(2), "sw"}, {kSystemProgramId, "-"}},
      "1807F6E5D4C3B2A1"));
}

// Derives the address a second time straight from the seed, so a changed seed in
// derive_registry_pda fails here.
TEST(RegistryInstructions, TheRegistryIsTheProgramAddressOfItsSeed) {
  const Pubkey program = test_key(0xEE);
  const PdaSeed seeds[] = {PdaSeed::text("registry")};
  const auto expected = find_program_address(seeds, program);
  // ASSERT rather than EXPECT: the test has to stop here, since the result is dereferenced below.
  ASSERT_TRUE(expected.has_value());
  const auto derived = derive_registry_pda(program);
  ASSERT_TRUE(derived.has_value());
  EXPECT_EQ(derived->address, expected->address);
  EXPECT_EQ(derived->bump, expected->bump);
  // A different program id must give a different registry, which shows that the id takes part in
  // the derivation.
  EXPECT_NE(derive_registry_pda(test_key(0xED))->address, derived->address);
}

}  // namespace
}  // namespace vmr
