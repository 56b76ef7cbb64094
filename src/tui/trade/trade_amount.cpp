#include "tui/trade/trade_amount.hpp"

#include <charconv>
#include <cmath>

#include "core/decimal_amount.hpp"

namespace vmr::tui {

namespace {

constexpr std::string_view kInvalidAmount = "Invalid amount";
constexpr std::string_view kAmountNotPositive = "Amount must be > 0";
constexpr std::string_view kAmountTooLarge = "Amount too large";

bool has_nonzero_digit(std::string_view text) {
  return text.find_first_of("123456789") != std::string_view::npos;
}

// A text the exact reader refuses may still be a number that is not above zero ("-1", "nan") or
// one past every u64 ("inf"): those keep their own messages.
std::string_view refusal_of_non_decimal(std::string_view text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return kInvalidAmount;
  if (std::isnan(value) || value <= 0) return kAmountNotPositive;
  if (std::isinf(value)) return kAmountTooLarge;
  return kInvalidAmount;
}

}  // namespace

std::expected<uint64_t, std::string_view> scale_trade_amount(std::string_view text,
                                                             uint8_t decimals) {
  auto raw = parse_decimal_amount(text, decimals);
  if (!raw) {
    if (raw.error() == Error::Overflow) return std::unexpected(kAmountTooLarge);
    return std::unexpected(refusal_of_non_decimal(text));
  }
  if (*raw == 0) return std::unexpected(kAmountNotPositive);
  return *raw;
}

uint64_t route_search_amount(std::string_view text, uint8_t decimals) {
  auto raw = parse_decimal_amount(text, decimals);
  if (!raw || !has_nonzero_digit(text)) return kDefaultRouteAmount;
  return *raw;
}

}  // namespace vmr::tui
