// The token pair that `pool derive` and `pool find` name by their first two words, read alike by
// both.
#pragma once

#include <string_view>

#include "core/base58.hpp"
#include "core/command.hpp"
#include "core/error.hpp"

namespace vmr {

// The two mints and the words they were read from.
struct MintPair {
  Pubkey mint0;
  Pubkey mint1;
  std::string_view text0;
  std::string_view text1;
};

// Reads the first two of `words` (the words after the subcommand) as mint addresses. Fewer words:
// "Error: Two mint addresses required\n" then `usage` (a whole line), MissingArgument. A word
// that is not an address (mint0 checked first): "Error: Invalid mint0 address\n" or "Error:
// Invalid mint1 address\n", InvalidAddress.
Result<MintPair> read_mint_pair(Args words, std::string_view usage);

}  // namespace vmr
