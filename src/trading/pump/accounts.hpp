// PumpFun, the outside bonding-curve program the pump commands trade on: its public ids, the few
// account fields read here, the quote arithmetic, the derived addresses, the fee-recipient
// candidates tried one by one, and the check that a sell landed after its confirmation timed out.
// Everything is a pure computation or a single account read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/account_info.hpp"
#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/rpc.hpp"
#include "core/well_known.hpp"

namespace vmr {

inline constexpr Pubkey kPumpProgramId =
    pubkey_literal("6EF8rrecthR5Dkzon8Nwu78hRvfCKubJ14M5uBEwF6P");
inline constexpr Pubkey kPumpGlobalAccount =
    pubkey_literal("4wTV1YmiEkRvAtNtsSGPtUrqRYQMe5SKy2uB4Jjaxnjf");
// Placed at fixed positions of every trade; their roles are PumpFun's.
inline constexpr Pubkey kPumpFixedAccountC =
    pubkey_literal("Ce6TQqeHC9p8KetsN6JsjHK7UTZk7nasjjnr7XxXp9F1");
inline constexpr Pubkey kPumpGlobalVolumeAccumulator =
    pubkey_literal("Hq2wp8uJ9jCPsYgNHex8RtqdvMPfVGoYwjvF1ATiwn2Y");
inline constexpr Pubkey kPumpFeeConfig =
    pubkey_literal("8Wf5TiAheLUqBrKXeYg2JtAFFMWtKdG2BSFgqUcPVwTt");
inline constexpr Pubkey kPumpFeeProgram =
    pubkey_literal("pfeeUxB6jkeY1Hxd7CsFCAjcbHA9rWtchMGdZ6VojVZ");
inline constexpr Pubkey kPumpFixedSellAccountS =
    pubkey_literal("3ZK4dJGJu68suadEYhFAd21opCdaRY5BspaWF8SpsPqt");

// The built-in fee recipients, tried after the global account's and the caller's; the first is
// also the sell's default.
inline constexpr std::array<std::string_view, 8> kPumpBuiltInFeeRecipients = {
    "62qc2CNXwrYqQScmEdiZFFAnJR262PxWEuNQtxfafNgV", "GesfTA3X2arioaHp8bbKdjG9vJtskViWACZoYvxp4twS",
    "G5UZAVbAf46s7cKWoyKu8kYTip9DGTpbLZ2qa9Aq69dP", "AVmoTthdrX6tKt4nDjco2D775W2YK3sDhxPcMmzUAmTY",
    "8SBKzEQU4nLSzcwF4a74F2iaUDQyTfjGndn6qUWBnrpR", "8sNeir4QsLsJdYpc9RZacohhK1Y5FLU3nC5LXgYB4aa6",
    "463MEnMeGyJekNZFQSTUABBEbLnvMTALbT6ZmsxAbAdq", "7VtfL8fvgNfhz17qKRMjzQEXgbdpnHHHQRh54R9jP2RJ",
};

inline constexpr Pubkey kPumpDefaultFeeRecipient = pubkey_literal(kPumpBuiltInFeeRecipients[0]);

// Byte layouts read here (little-endian).
inline constexpr size_t kCurveVirtualTokensAt = 8;   // u64
inline constexpr size_t kCurveVirtualSolAt = 16;     // u64, lamports
inline constexpr size_t kCurveCompleteAt = 48;       // u8, non-zero once graduated
inline constexpr size_t kGlobalFeeRecipientAt = 41;  // key; further recipients follow every 32
inline constexpr size_t kGlobalMinSize = 73;         // the first recipient's end

inline constexpr size_t kPumpMaxFeeCandidates = 40;
// A candidate text shorter than this is no key to try.
inline constexpr size_t kPumpMinCandidateText = 32;
// Every PumpFun account is read at this commitment.
inline constexpr std::string_view kPumpCommitment = "confirmed";

// The account at `address` (kPumpCommitment); nothing when the read fails or no account lives
// there.
std::optional<AccountInfo> pump_read_account(const RpcClient& client, const Pubkey& address);

struct PumpCurveQuote {
  uint64_t min_tokens = 0;    // 95 % of the curve's output, at least 1 when the output is not 0
  uint64_t max_sol_cost = 0;  // the lamports in plus half
  uint64_t virtual_token_reserves = 0;
  uint64_t virtual_sol_reserves = 0;
  uint64_t tokens_out = 0;  // the curve's output: 0 is a buy of nothing
};

// The buy quote of `lamports_in` on the curve's virtual reserves (no account read).
PumpCurveQuote pump_buy_quote_from_reserves(uint64_t vt, uint64_t vs, uint64_t lamports_in);

// Reads the curve ("confirmed") and quotes a buy. Errors, checked in this order: the read's own
// error, CurveNotFound, NotABondingCurve (another owner), CurveTooSmall (48 bytes or fewer),
// CurveGraduated, ZeroReserves.
Result<PumpCurveQuote> pump_quote_buy(const RpcClient& client, const Pubkey& curve,
                                      uint64_t lamports_in);

// The lamports a sell of `tokens` raw tokens returns (1 % off), from the curve's bytes; nothing
// for fewer than 24 bytes, no tokens or no virtual tokens. Owner and complete flag are not looked
// at.
std::optional<uint64_t> pump_sell_quote_from_data(std::span<const uint8_t> curve_data,
                                                  uint64_t tokens);
// The same after reading the curve ("confirmed"); nothing on any failure.
std::optional<uint64_t> pump_curve_quote(const RpcClient& client, const Pubkey& curve,
                                         uint64_t tokens);
// Lamports per 10^9 raw tokens on the curve; nothing on any failure.
std::optional<uint64_t> pump_curve_price(const RpcClient& client, const Pubkey& curve);

// Derived addresses under PumpFun. Errors: NoBumpSeedFound (as find_program_address).
Result<Pubkey> pump_bonding_curve(const Pubkey& mint);
Result<Pubkey> pump_bonding_curve_v2(const Pubkey& mint);
Result<Pubkey> pump_creator_vault(const Pubkey& creator);
Result<Pubkey> pump_user_volume_accumulator(const Pubkey& user);

// The candidates of a global account's bytes, the caller's comma-separated `extra` text and the
// built-ins, in that order, at most 40 (see pump_fee_candidates).
std::vector<std::string> pump_fee_candidates_from(
    std::optional<std::span<const uint8_t>> global_data, std::string_view extra);

// The fee recipients to try: every non-zero key of the global account's windows (41 + 32k for
// k = 0..11, while the window ends within the data), each piece of `extra` of at least 32
// characters, then the eight built-ins; at most 40. A global account that cannot be read adds
// nothing.
std::vector<std::string> pump_fee_candidates(const RpcClient& client, std::string_view extra);

// The raw token amount in a token account's bytes; 0 when they are too short to hold one.
uint64_t pump_token_amount_of(std::span<const uint8_t> token_account_data);

// Up to 5 tries, 1500 ms apart: true once the token account is gone or holds 0 tokens.
bool wait_token_account_emptied(const RpcClient& client, const Pubkey& token_account);

}  // namespace vmr
