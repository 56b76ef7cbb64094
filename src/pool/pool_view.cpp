#include "pool/pool_view.hpp"

#include <cmath>

namespace vmr {

MintView view_mint(const Pubkey& mint) {
  MintView view;
  view.text = to_base58(mint);
  view.known = find_known_token_by_mint(view.text);
  if (view.known) view.decimals = view.known->decimals;
  return view;
}

double human_amount(uint64_t raw, uint8_t decimals) {
  return static_cast<double>(raw) / std::pow(10.0, static_cast<double>(decimals));
}

}  // namespace vmr
