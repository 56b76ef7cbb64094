#include "pool/mint_pair.hpp"

#include "core/console.hpp"
#include "pool/printers.hpp"

namespace vmr {

Result<MintPair> read_mint_pair(Args args, std::string_view usage) {
  if (args.size() < 3) {
    print_error_two_mints_required();
    print_text(usage);
    return fail(Error::MissingArgument);
  }
  const std::string_view text0 = args[1];
  const std::string_view text1 = args[2];
  auto mint0 = pubkey_from_base58(text0);
  if (!mint0) {
    print_error_invalid_mint0();
    return fail(Error::InvalidAddress);
  }
  auto mint1 = pubkey_from_base58(text1);
  if (!mint1) {
    print_error_invalid_mint1();
    return fail(Error::InvalidAddress);
  }
  return MintPair{*mint0, *mint1, text0, text1};
}

}  // namespace vmr
