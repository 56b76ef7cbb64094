/*
 * Turns a mint address into the text, token entry and decimals views show.
 */
#include "pool/pool_view.hpp"

namespace vmr {

MintView view_mint(const Pubkey& mint) {
  MintView view;
  view.text = to_base58(mint);
  view.known = find_known_token_by_mint(view.text);
  if (view.known) view.decimals = view.known->decimals;
  return view;
}

}  // namespace vmr
