/*
 * Reads two words as mint keys, stopping at the first that fails, and returns them in the order
 * typed.
 */
#include "pool/mint_pair.hpp"

#include "core/console.hpp"

namespace vmr {

Result<MintPair> read_mint_pair(Args words, std::string_view usage) {
  if (words.size() < 2) {
    print_text("Error: Two mint addresses required\n");
    print_text(usage);
    return fail(Error::MissingArgument);
  }
  const std::string_view text0 = words[0];
  const std::string_view text1 = words[1];
  auto mint0 = pubkey_from_base58(text0);
  if (!mint0) {
    print_text("Error: Invalid mint0 address\n");
    return fail(Error::InvalidAddress);
  }
  auto mint1 = pubkey_from_base58(text1);
  if (!mint1) {
    print_text("Error: Invalid mint1 address\n");
    return fail(Error::InvalidAddress);
  }
  // The texts are views into the caller's words, not copies, so those words must outlive the pair.
  return MintPair{*mint0, *mint1, text0, text1};
}

}  // namespace vmr
