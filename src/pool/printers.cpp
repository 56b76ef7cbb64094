#include "pool/printers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "core/output.hpp"

namespace vmr {

namespace {

// Label widths are part of each message; a mistyped blank would misalign a whole block.
constexpr size_t visible_width(std::string_view label) {
  return !label.empty() && label.front() == '\n' ? label.size() - 1 : label.size();
}
#define VMR_POOL_CHECK_FIELD(name, label, width, after) \
  static_assert(visible_width(label) == (width), #name ": label width");
VMR_POOL_TEXT_FIELDS(VMR_POOL_CHECK_FIELD)
VMR_POOL_U64_FIELDS(VMR_POOL_CHECK_FIELD)
VMR_POOL_U8_FIELDS(VMR_POOL_CHECK_FIELD)
#undef VMR_POOL_CHECK_FIELD
#define VMR_POOL_CHECK_DRY_RUN(name, text, width)                                        \
  static_assert(std::string_view(text).starts_with("Mode:") &&                           \
                    std::string_view(text).substr(width) == "DRY RUN\n" &&               \
                    std::string_view(text).find_first_not_of(' ', 5) == size_t{(width)}, \
                #name ": label width");
VMR_POOL_DRY_RUN_LINES(VMR_POOL_CHECK_DRY_RUN)
#undef VMR_POOL_CHECK_DRY_RUN

// One line under the standard-error lock, staged through a small buffer so that short lines
// reach the stream in one write. Chunks are appended in order; the destructor flushes and
// releases the lock. Nothing here allocates.
class Line {
 public:
  Line& text(std::string_view chunk) {
    if (chunk.size() > staging_.size() - used_) {
      flush();
      if (chunk.size() >= staging_.size()) {
        lock_.write(chunk);
        return *this;
      }
    }
    std::memcpy(staging_.data() + used_, chunk.data(), chunk.size());
    used_ += chunk.size();
    return *this;
  }
  Line& number(uint64_t value) {
    std::array<char, 20> digits;
    auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    (void)ec;  // 20 digits always hold a u64
    return text(std::string_view(digits.data(), static_cast<size_t>(end - digits.data())));
  }
  Line& error(Error e) { return text("error.").text(error_name(e)); }
  ~Line() { flush(); }

 private:
  void flush() {
    if (used_ != 0) lock_.write(std::string_view(staging_.data(), used_));
    used_ = 0;
  }
  StderrLock lock_;
  std::array<char, 64> staging_;
  size_t used_ = 0;
};

}  // namespace

#define VMR_POOL_DEFINE_TEXT_FIELD(name, label, width, after) \
  void name(std::string_view value) { Line().text(label).text(value).text(after); }
#define VMR_POOL_DEFINE_U64_FIELD(name, label, width, after) \
  void name(uint64_t value) { Line().text(label).number(value).text(after); }
#define VMR_POOL_DEFINE_U8_FIELD(name, label, width, after) \
  void name(uint8_t value) { Line().text(label).number(value).text(after); }
#define VMR_POOL_DEFINE_DRY_RUN(name, text_, width) \
  void name() { Line().text(text_); }
#define VMR_POOL_DEFINE_FIXED(name, text_) \
  void name() { Line().text(text_); }
#define VMR_POOL_DEFINE_TEXT_MESSAGE(name, before, after) \
  void name(std::string_view value) { Line().text(before).text(value).text(after); }
#define VMR_POOL_DEFINE_ERROR_MESSAGE(name, before, after) \
  void name(Error value) { Line().text(before).error(value).text(after); }
#define VMR_POOL_DEFINE_U64_MESSAGE(name, before, after) \
  void name(uint64_t value) { Line().text(before).number(value).text(after); }

VMR_POOL_TEXT_FIELDS(VMR_POOL_DEFINE_TEXT_FIELD)
VMR_POOL_U64_FIELDS(VMR_POOL_DEFINE_U64_FIELD)
VMR_POOL_U8_FIELDS(VMR_POOL_DEFINE_U8_FIELD)
VMR_POOL_DRY_RUN_LINES(VMR_POOL_DEFINE_DRY_RUN)
VMR_POOL_FIXED_MESSAGES(VMR_POOL_DEFINE_FIXED)
VMR_POOL_TEXT_MESSAGES(VMR_POOL_DEFINE_TEXT_MESSAGE)
VMR_POOL_ERROR_MESSAGES(VMR_POOL_DEFINE_ERROR_MESSAGE)
VMR_POOL_U64_MESSAGES(VMR_POOL_DEFINE_U64_MESSAGE)

void print_error_insufficient_lp_balance(uint64_t have, uint64_t need) {
  Line()
      .text("Error: Insufficient LP balance. Have ")
      .number(have)
      .text(", need ")
      .number(need)
      .text("\n");
}

void print_error_keypair_load_failed_from(std::string_view path, Error error) {
  Line()
      .text("Error: Failed to load keypair from '")
      .text(path)
      .text("': ")
      .error(error)
      .text("\n");
}

void print_resolved_token_line(std::string_view symbol, uint8_t decimals, std::string_view mint) {
  Line()
      .text("  -> ")
      .text(symbol)
      .text(" (decimals=")
      .number(decimals)
      .text(", mint=")
      .text(mint)
      .text(")\n\n");
}

void print_text_fragment(std::string_view text) { Line().text(text); }

void print_amount_line(std::string_view label, double amount, uint64_t raw) {
  // 64 bytes hold any f64 with 6 decimals up to ~1e57; larger figures are cut short rather than
  // allocated for.
  std::array<char, 64> figure;
  const auto written = fmt::format_to_n(figure.data(), figure.size(), "{:.6f}", amount);
  const size_t size = std::min(written.size, figure.size());
  Line()
      .text("  ")
      .text(label)
      .text(": ")
      .text(std::string_view(figure.data(), size))
      .text(" (")
      .number(raw)
      .text(" raw)\n");
}

Result<std::string_view> format_amount_prompt(std::span<char, kAmountPromptCapacity> buffer,
                                              std::string_view symbol) {
  constexpr std::string_view kBefore = "Amount of ";
  constexpr std::string_view kAfter = " (human, e.g. 1.5): ";
  const size_t size = kBefore.size() + symbol.size() + kAfter.size();
  if (size > buffer.size()) return fail(Error::NoSpaceLeft);
  char* out = buffer.data();
  out = std::copy(kBefore.begin(), kBefore.end(), out);
  out = std::copy(symbol.begin(), symbol.end(), out);
  std::copy(kAfter.begin(), kAfter.end(), out);
  return std::string_view(buffer.data(), size);
}

Result<void> print_error_cannot_be_zero(uint64_t value, std::string_view name) {
  if (value != 0) return {};
  Line().text("Error: ").text(name).text(" cannot be zero\n");
  return fail(Error::ZeroAmount);
}

}  // namespace vmr
