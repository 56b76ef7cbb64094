/*
 * Turns the raw words of pool subcommands into numbers, keys and lists. The number functions share
 * one decimal rule and the two list parsers share one splitter, so they cut and trim items alike.
 * They differ on a bad item: the key list stops there, the number list keeps an empty place for
 * it. Split items are views, so the text must outlive them.
 */
#include "pool/args.hpp"

#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"
#include "pool/printers.hpp"

namespace vmr {
namespace {

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

Result<uint64_t> parse_pool_u64(std::string_view text) { return parse_decimal<uint64_t>(text); }

Result<uint64_t> parse_amount_word(std::string_view text, std::string_view what) {
  auto n = parse_pool_u64(text);
  // A bad character and an overflow both end as this message and InvalidArgument.
  if (!n) {
    eprint("Error: Invalid {} '{}' - must be a positive integer\n", what, shown_word(text));
    return fail(Error::InvalidArgument);
  }
  return *n;
}

Result<Pubkey> parse_pool_word(std::string_view text, PoolWordRefusal refusal) {
  switch (refusal) {
    case PoolWordRefusal::Quoted:
      return parse_address_word(text, kPoolWordQuoted);
    case PoolWordRefusal::Bare:
      return parse_address_word(text, kPoolWordBare);
    case PoolWordRefusal::Labelled:
      return parse_address_word(text, kPoolWordLabelled);
    case PoolWordRefusal::Plain:
      return parse_address_word(text, kPoolWordPlain);
  }
  return fail(Error::InvalidArgument);
}

std::vector<std::string_view> split_comma_list(std::string_view text) {
  std::vector<std::string_view> items;
  size_t from = 0;
  while (true) {
    const size_t comma = text.find(',', from);
    // On the last item `comma` is npos, and substr clamps the huge length to the end of the text.
    // After a trailing comma `from` equals the size, which substr accepts, giving an empty item.
    items.push_back(trim_spaces(text.substr(from, comma - from)));
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  return items;
}

std::expected<std::vector<Pubkey>, KeyListError> parse_pubkey_list(std::string_view text,
                                                                   size_t max_keys) {
  std::vector<Pubkey> keys;
  for (std::string_view item : split_comma_list(text)) {
    // Tested before decoding, so the limit wins over a bad item.
    if (keys.size() == max_keys) {
      return std::unexpected(KeyListError{KeyListError::Kind::TooMany, item});
    }
    auto key = pubkey_from_base58(item);
    if (!key) return std::unexpected(KeyListError{KeyListError::Kind::Invalid, item});
    keys.push_back(*key);
  }
  return keys;
}

std::vector<std::optional<uint64_t>> parse_u64_list(std::string_view text, size_t max_items) {
  std::vector<std::optional<uint64_t>> items;
  for (std::string_view item : split_comma_list(text)) {
    if (items.size() == max_items) break;
    auto n = parse_pool_u64(item);
    // The empty place keeps later numbers at their own index: "1,x,2" gives 1, nothing, 2.
    items.push_back(n ? std::optional<uint64_t>(*n) : std::nullopt);
  }
  return items;
}

}  // namespace vmr
