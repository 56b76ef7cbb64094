#include "core/slippage.hpp"

namespace vmr {
namespace {

constexpr uint64_t kBpsPerPercent = 100;
constexpr size_t kPercentDecimals = 2;
// More digits than this can only be more than the whole (leading zeros aside, which no one types
// at such length).
constexpr size_t kMaxWholeDigits = 5;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of a run of digits (at most kMaxWholeDigits of them); nothing for anything else.
std::optional<uint64_t> digits_value(std::string_view text) {
  if (text.size() > kMaxWholeDigits) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

}  // namespace

std::optional<uint64_t> parse_slippage_bps(std::string_view text) {
  if (text.empty()) return std::nullopt;
  const auto bps = digits_value(text);
  if (!bps || *bps > kMaxSlippageBps) return std::nullopt;
  return bps;
}

std::optional<uint64_t> parse_slippage_percent_bps(std::string_view text) {
  const size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  if (whole.empty() && fraction.empty()) return std::nullopt;
  if (fraction.size() > kPercentDecimals) return std::nullopt;
  const auto percent = digits_value(whole);
  const auto hundredths = digits_value(fraction);
  if (!percent || !hundredths) return std::nullopt;
  uint64_t bps = *percent * kBpsPerPercent + *hundredths * (fraction.size() == 1 ? 10 : 1);
  if (bps > kMaxSlippageBps) return std::nullopt;
  return bps;
}

}  // namespace vmr
