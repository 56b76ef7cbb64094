/*
 * Decodes the two lottery layouts from raw account bytes into plain structs. Each parser first
 * passes the data through check_account, which tests length and magic, and only then reads fields
 * at fixed offsets, so no read can run past the checked minimum.
 */
#include "core/accounts/lottery_account.hpp"

#include "core/accounts/account_check.hpp"
#include "core/little_endian.hpp"

namespace vmr {

std::optional<LotteryAccount> parse_lottery_account(std::span<const uint8_t> data) {
  auto checked = check_account(data, kLotteryAccountMinSize, kLotteryMagic);
  // The reason for the refusal is dropped here; the extended parser below passes it on.
  if (!checked) return std::nullopt;
  const ByteReader& r = *checked;
  LotteryAccount l;
  l.discriminator = r.bytes<8>(0);
  l.pool = r.pubkey(8);
  l.authority = r.pubkey(40);
  l.vault = r.pubkey(72);
  l.ticket_price = r.u64(104);
  l.total_tickets = r.u64(112);
  l.prize_pool = r.u64(120);
  l.end_time = r.i64(128);
  l.winning_ticket = r.u64(136);
  // Any non-zero byte counts as true.
  l.drawn = r.u8(144) != 0;
  l.claimed = r.u8(145) != 0;
  return l;
}

Result<LotteryAccountExt> parse_lottery_account_ext(std::span<const uint8_t> data) {
  auto checked = check_account(data, kLotteryExtAccountMinSize, kLotteryExtMagic);
  if (!checked) return fail(checked.error());
  const ByteReader& r = *checked;
  LotteryAccountExt l;
  l.discriminator = r.bytes<8>(0);
  l.pool = r.pubkey(8);
  l.authority = r.pubkey(40);
  l.vault = r.pubkey(72);
  l.lp_mint = r.pubkey(104);
  l.ticket_price = r.u64(136);
  l.end_time = r.i64(144);
  l.winner = r.pubkey(152);
  l.total_tickets = r.u64(184);
  l.total_lp_locked = r.u64(192);
  l.drawn = r.u8(200) != 0;
  l.claimed = r.u8(201) != 0;
  // Offset 202 is the last byte read, which is why the minimum size is 203.
  l.bump = r.u8(202);
  return l;
}

}  // namespace vmr
