// Compares a built Instruction with what a layout table says it must hold: the program, every
// account with its signer and writable flags in order, and the data bytes as hex text. Tests write
// the expectation from the layout tables, never from the builder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base58.hpp"
#include "core/instruction.hpp"

namespace vmr::testing {

// A key whose 32 bytes are all `fill`: distinct, recognisable fixture keys.
constexpr Pubkey test_key(uint8_t fill) {
  Pubkey k{};
  k.bytes.fill(fill);
  return k;
}

// One expected account: its key and its flags as the tables write them: "w" writable, "s" signer,
// "sw" both, "-" neither.
struct ExpectedAccount {
  Pubkey key;
  std::string_view flags;
};

inline std::string upper_hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (uint8_t b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Success when `ix` is exactly the expected instruction; otherwise names the first difference.
inline ::testing::AssertionResult instruction_matches(const Instruction& ix, const Pubkey& program,
                                                      const std::vector<ExpectedAccount>& accounts,
                                                      std::string_view data_hex) {
  if (ix.program_id != program) return ::testing::AssertionFailure() << "program id differs";
  if (ix.account_count != accounts.size()) {
    return ::testing::AssertionFailure()
           << "account count " << ix.account_count << ", expected " << accounts.size();
  }
  for (size_t i = 0; i < accounts.size(); ++i) {
    const AccountMeta& got = ix.accounts[i];
    const ExpectedAccount& want = accounts[i];
    const bool signer = want.flags.find('s') != std::string_view::npos;
    const bool writable = want.flags.find('w') != std::string_view::npos;
    if (got.pubkey != want.key) {
      return ::testing::AssertionFailure()
             << "account " << i << " is key " << upper_hex(std::span(got.pubkey.bytes).first(1))
             << ".., expected " << upper_hex(std::span(want.key.bytes).first(1)) << "..";
    }
    if (got.is_signer != signer || got.is_writable != writable) {
      return ::testing::AssertionFailure()
             << "account " << i << " flags signer=" << got.is_signer
             << " writable=" << got.is_writable << ", expected \"" << want.flags << "\"";
    }
  }
  const std::string got_hex = upper_hex(ix.bytes());
  if (got_hex != data_hex) {
    return ::testing::AssertionFailure() << "data " << got_hex << "\n expected " << data_hex;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace vmr::testing
