/*
 * Decodes the N-token pool after a length and magic check. The whole 2,048 bytes are required even
 * though reading stops at 1,880.
 */
#include "core/accounts/npool_account.hpp"

#include <algorithm>

#include "core/accounts/account_check.hpp"
#include "core/little_endian.hpp"

namespace vmr {

Result<NPoolAccount> parse_npool_account(std::span<const uint8_t> data) {
  auto checked = check_account(data, kNPoolAccountSize, kNPoolMagic);
  if (!checked) return fail(checked.error());
  const ByteReader& r = *checked;
  NPoolAccount p;
  p.discriminator = r.bytes<8>(0);
  p.authority = r.pubkey(8);
  p.n_tokens = r.u8(40);
  p.paused = r.u8(41) != 0;
  p.bump = r.u8(42);
  p.pad_43 = r.bytes<5>(43);
  p.amp = r.u64(48);
  p.fee_bps = r.u64(56);
  p.admin_fee = r.u64(64);
  p.lp_supply = r.u64(72);
  // Every slot is copied whatever n_tokens says, so callers must bound their loops with
  // npool_token_count.
  for (size_t i = 0; i < kNPoolMaxTokens; ++i) {
    p.mints[i] = r.pubkey(80 + 32 * i);
    p.vaults[i] = r.pubkey(336 + 32 * i);
    p.balances[i] = r.u64(624 + 8 * i);
  }
  p.lp_mint = r.pubkey(592);
  p.tail_688 = r.bytes<1192>(688);
  return p;
}

// The clamp keeps a stored count such as 255 from indexing past the arrays.
size_t npool_token_count(const NPoolAccount& pool) {
  return std::min<size_t>(pool.n_tokens, kNPoolMaxTokens);
}

}  // namespace vmr
