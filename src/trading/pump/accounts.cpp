/*
 * Reads PumpFun accounts over RPC and turns their bytes into quotes, a price and fee-recipient
 * candidates, and derives the program's addresses. The arithmetic and parsing are kept in
 * functions that take plain values or bytes, with thin wrappers that fetch the account first. The
 * buy quote reports why it failed, while the sell quote and price return nothing on any failure.
 * Products are formed in 128 bits, since two 64-bit reserves can overflow 64.
 */
#include "trading/pump/accounts.hpp"

#include <array>

#include "core/clock.hpp"
#include "core/little_endian.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/strings.hpp"
#include "pool/zero_quote.hpp"

namespace vmr {
namespace {

// The curve's fields read by the sell quote and the price end here.
constexpr size_t kCurveReservesEnd = 24;
// Fee-recipient windows of the global account looked at.
constexpr size_t kGlobalFeeWindows = 12;
// Five waits of 1500 ms make 7.5 seconds of sleeping at most, plus the time of the reads.
constexpr int kEmptiedTries = 5;
constexpr uint64_t kEmptiedWaitMs = 1500;

// The seed text is hashed together with the key, so changing one character, even a dash to an
// underscore, gives a different address.
Result<Pubkey> pump_address(std::string_view seed, const Pubkey& key) {
  const std::array seeds = {PdaSeed::text(seed), PdaSeed::key(key)};
  auto found = find_program_address(seeds, kPumpProgramId);
  if (!found) return fail(found.error());
  return found->address;
}

// Texts past the limit are dropped silently, so sources added earlier take precedence. Duplicates
// are kept.
void add_candidate(std::vector<std::string>& out, std::string text) {
  if (out.size() < kPumpMaxFeeCandidates) out.push_back(std::move(text));
}

}  // namespace

std::optional<AccountInfo> pump_read_account(const RpcClient& client, const Pubkey& address) {
  auto read = rpc_get_account_info(client, address, kPumpCommitment);
  if (!read || !*read) return std::nullopt;
  return std::move(**read);
}

uint64_t pump_token_amount_of(std::span<const uint8_t> token_account_data) {
  return token_account_amount(token_account_data).value_or(0);
}

// Constant-product swap: with vt = 1000, vs = 100 and 100 lamports in, 1000 x 100 / 200 = 500
// tokens remain, so 500 come out, min_tokens is 475 and max_sol_cost 150. Rounding the remainder
// down can round the output up by a fraction of a token. vs and lamports_in must not both be 0, or
// the division fails.
PumpCurveQuote pump_buy_quote_from_reserves(uint64_t vt, uint64_t vs, uint64_t lamports_in) {
  const u128 denominator = u128{vs} + lamports_in;
  const u128 remaining = u128{vt} * vs / denominator;
  const uint64_t out = vt - static_cast<uint64_t>(remaining);
  return PumpCurveQuote{
      .min_tokens = protected_min_out(out, static_cast<uint64_t>(u128{out} * 95 / 100)),
      .max_sol_cost = static_cast<uint64_t>(u128{lamports_in} + lamports_in / 2),
      .virtual_token_reserves = vt,
      .virtual_sol_reserves = vs,
      .tokens_out = out,
  };
}

Result<PumpCurveQuote> pump_quote_buy(const RpcClient& client, const Pubkey& curve,
                                      uint64_t lamports_in) {
  auto read = rpc_get_account_info(client, curve, kPumpCommitment);
  if (!read) return fail(read.error());
  if (!*read) return fail(Error::CurveNotFound);
  const AccountInfo& account = **read;
  if (account.owner != kPumpProgramId) return fail(Error::NotABondingCurve);
  // At least 49 bytes are needed for the flag at offset 48, which also covers both reserves read
  // below.
  if (account.data.size() <= kCurveCompleteAt) return fail(Error::CurveTooSmall);
  const ByteReader r(account.data);
  if (r.u8(kCurveCompleteAt) != 0) return fail(Error::CurveGraduated);
  const uint64_t vt = r.u64(kCurveVirtualTokensAt);
  const uint64_t vs = r.u64(kCurveVirtualSolAt);
  if (vt == 0 || vs == 0) return fail(Error::ZeroReserves);
  return pump_buy_quote_from_reserves(vt, vs, lamports_in);
}

std::optional<uint64_t> pump_sell_quote_from_data(std::span<const uint8_t> curve_data,
                                                  uint64_t tokens) {
  if (curve_data.size() < kCurveReservesEnd || tokens == 0) return std::nullopt;
  const ByteReader r(curve_data);
  const uint64_t vt = r.u64(kCurveVirtualTokensAt);
  const uint64_t vs = r.u64(kCurveVirtualSolAt);
  if (vt == 0) return std::nullopt;
  // The result is always below vs, so it fits 64 bits again. With vt = 1000, vs = 500 and 1000
  // tokens, gross is 250 and the quote 247 after the 1 % is taken off and rounded down.
  const u128 gross = u128{tokens} * vs / (u128{vt} + tokens);
  return static_cast<uint64_t>(static_cast<uint64_t>(gross) * u128{99} / 100);
}

std::optional<uint64_t> pump_curve_quote(const RpcClient& client, const Pubkey& curve,
                                         uint64_t tokens) {
  const auto account = pump_read_account(client, curve);
  if (!account) return std::nullopt;
  return pump_sell_quote_from_data(account->data, tokens);
}

std::optional<uint64_t> pump_curve_price(const RpcClient& client, const Pubkey& curve) {
  const auto account = pump_read_account(client, curve);
  if (!account || account->data.size() < kCurveReservesEnd) return std::nullopt;
  const ByteReader r(account->data);
  const uint64_t vt = r.u64(kCurveVirtualTokensAt);
  if (vt == 0) return std::nullopt;
  // Scaling before dividing keeps prices below one lamport per raw token: vs = 30 x 10^9 and vt =
  // 10^15 give 30000 instead of 0.
  return static_cast<uint64_t>(u128{r.u64(kCurveVirtualSolAt)} * 1'000'000'000 / vt);
}

Result<Pubkey> pump_bonding_curve(const Pubkey& mint) {
  return pump_address("bonding-curve", mint);
}
Result<Pubkey> pump_bonding_curve_v2(const Pubkey& mint) {
  return pump_address("bonding-curve-v2", mint);
}
Result<Pubkey> pump_creator_vault(const Pubkey& creator) {
  return pump_address("creator-vault", creator);
}
Result<Pubkey> pump_user_volume_accumulator(const Pubkey& user) {
  return pump_address("user_volume_accumulator", user);
}

std::vector<std::string> pump_fee_candidates_from(
    std::optional<std::span<const uint8_t>> global_data, std::string_view extra) {
  std::vector<std::string> out;
  if (global_data) {
    const ByteReader r(*global_data);
    // Window k ends at byte 73 + 32k, so a shorter account yields only the keys it holds whole.
    for (size_t k = 0; k < kGlobalFeeWindows && r.size() >= kGlobalMinSize + 32 * k; ++k) {
      const Pubkey key = r.pubkey(kGlobalFeeRecipientAt + 32 * k);
      if (key != Pubkey{}) add_candidate(out, to_base58(key));
    }
  }
  // Without a comma, substr takes the whole rest and the loop ends. Empty pieces fall to the
  // length test; longer ones are not checked to be valid keys here.
  while (!extra.empty()) {
    const size_t comma = extra.find(',');
    const std::string_view piece = trim(extra.substr(0, comma), " ");
    if (piece.size() >= kPumpMinCandidateText) add_candidate(out, std::string(piece));
    if (comma == std::string_view::npos) break;
    extra.remove_prefix(comma + 1);
  }
  // The built-ins get only the room left: 12 global keys and 28 extras already fill the 40 places.
  for (std::string_view built_in : kPumpBuiltInFeeRecipients) {
    add_candidate(out, std::string(built_in));
  }
  return out;
}

std::vector<std::string> pump_fee_candidates(const RpcClient& client, std::string_view extra) {
  const auto global = pump_read_account(client, kPumpGlobalAccount);
  if (!global) return pump_fee_candidates_from(std::nullopt, extra);
  return pump_fee_candidates_from(std::span<const uint8_t>(global->data), extra);
}

// Sleeps before each read, the first included. A failed read uses up a try but proves nothing, and
// false means only that emptying was not seen in time.
bool wait_token_account_emptied(const RpcClient& client, const Pubkey& token_account) {
  for (int attempt = 0; attempt < kEmptiedTries; ++attempt) {
    client.seams.sleep_ms(kEmptiedWaitMs);
    auto read = rpc_get_account_info(client, token_account, kPumpCommitment);
    if (!read) continue;
    if (!*read) return true;
    // Data too short to hold an amount gives no value, which is not equal to 0, so it does not
    // count as emptied. pump_token_amount_of would turn that case into 0.
    if (token_account_amount((*read)->data) == uint64_t{0}) return true;
  }
  return false;
}

}  // namespace vmr
