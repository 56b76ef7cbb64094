#include "pool/args.hpp"

#include "core/console.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "pool/printers.hpp"

namespace vmr {
namespace {

constexpr size_t kPerTokenMinimumCount = 8;
// The shortest per-token minimum word: the prefix and one index character.
constexpr size_t kPerTokenMinimumMinLength = 6;

const OptionSpec* match_exact(std::span<const OptionSpec> specs, std::string_view word) {
  for (const OptionSpec& s : specs) {
    if (s.kind == OptionKind::PerTokenMinimum) continue;
    if (word == s.name || (!s.alias.empty() && word == s.alias)) return &s;
  }
  return nullptr;
}

const OptionSpec* match_prefix(std::span<const OptionSpec> specs, std::string_view word) {
  for (const OptionSpec& s : specs) {
    if (s.kind == OptionKind::PerTokenMinimum && word.size() >= kPerTokenMinimumMinLength &&
        word.starts_with(s.name)) {
      return &s;
    }
  }
  return nullptr;
}

CommandResult store_per_token_minimum(std::string_view prefix, std::string_view word,
                                      std::string_view value, std::array<uint64_t, 8>& minimums) {
  auto index = parse_pool_u64(word.substr(prefix.size()));
  if (!index) {
    eprint("Invalid min flag: {}\n", word);
    return fail(Error::InvalidArgument);
  }
  if (*index >= kPerTokenMinimumCount) {
    stderr_write("Error: max 8 tokens (--min0 to --min7)\n");
    return fail(Error::InvalidArgument);
  }
  auto amount = parse_pool_u64(value);
  if (!amount) {
    eprint("Invalid min amount: {}\n", value);
    return fail(Error::InvalidArgument);
  }
  minimums[*index] = *amount;
  return {};
}

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

Result<uint64_t> parse_pool_u64(std::string_view text) { return parse_decimal<uint64_t>(text); }

Result<uint64_t> parse_amount_word(std::string_view text, std::string_view what) {
  auto n = parse_pool_u64(text);
  if (!n) {
    eprint("Error: Invalid {} '{}' - must be a positive integer\n", what, text);
    return fail(Error::InvalidArgument);
  }
  return *n;
}

Result<Pubkey> parse_pool_word(std::string_view text, PoolWordRefusal refusal) {
  auto key = pubkey_from_base58(text);
  if (key) return *key;
  switch (refusal) {
    case PoolWordRefusal::Quoted:
      print_error_invalid_pool_address_quoted(text);
      return fail(Error::InvalidAddress);
    case PoolWordRefusal::Bare:
      print_error_invalid_pool_address_bare();
      return fail(Error::InvalidAddress);
    case PoolWordRefusal::Labelled:
      print_error_invalid_pool_address(text);
      return fail(Error::InvalidAddress);
    case PoolWordRefusal::Plain:
      print_invalid_pool_address(text);
      return fail(Error::InvalidArgument);
  }
  return fail(Error::InvalidArgument);
}

const ScannedOptions::Entry* ScannedOptions::find(std::string_view name) const {
  for (const Entry& e : entries_) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

bool ScannedOptions::has(std::string_view name) const {
  const Entry* e = find(name);
  return e != nullptr && e->value.has_value();
}

std::optional<std::string_view> ScannedOptions::value(std::string_view name) const {
  const Entry* e = find(name);
  return e != nullptr ? e->value : std::nullopt;
}

std::span<const std::string_view> ScannedOptions::values(std::string_view name) const {
  const Entry* e = find(name);
  if (e == nullptr) return {};
  return e->given;
}

std::optional<uint64_t> ScannedOptions::number(std::string_view name) const {
  auto v = value(name);
  if (!v) return std::nullopt;
  auto n = parse_pool_u64(*v);
  if (!n) return std::nullopt;
  return *n;
}

Result<ScannedOptions> scan_options(Args words, size_t start, std::span<const OptionSpec> specs,
                                    PositionalWords positional) {
  ScannedOptions out;
  out.entries_.reserve(specs.size());
  for (const OptionSpec& s : specs) out.entries_.push_back({s.name, std::nullopt, {}});

  for (size_t i = start; i < words.size(); ++i) {
    const std::string_view word = words[i];
    const bool has_next = i + 1 < words.size();
    const OptionSpec* spec = match_exact(specs, word);
    if (spec != nullptr && spec->kind == OptionKind::Flag) {
      out.entries_[spec - specs.data()].value = word;
      continue;
    }
    if (spec != nullptr && has_next) {
      const std::string_view value = words[++i];
      if (spec->kind == OptionKind::StrictNumber && !parse_pool_u64(value)) {
        eprint("Error: Invalid value for {}: '{}'\n", spec->name, value);
        return fail(Error::InvalidArgument);
      }
      ScannedOptions::Entry& entry = out.entries_[spec - specs.data()];
      entry.value = value;
      entry.given.push_back(value);
      out.in_line_order_.push_back({spec->name, value});
      continue;
    }
    if (spec == nullptr && has_next) {
      if (const OptionSpec* prefix = match_prefix(specs, word)) {
        auto stored =
            store_per_token_minimum(prefix->name, word, words[++i], out.per_token_minimums_);
        if (!stored) return fail(stored.error());
        continue;
      }
    }
    // Not taken by any option (an option word without its value included).
    const bool is_positional =
        positional == PositionalWords::Any ||
        (positional == PositionalWords::NoDash && !word.empty() && word.front() != '-');
    if (is_positional) {
      out.positional_.push_back(word);
      out.in_line_order_.push_back({{}, word});
    }
  }
  return out;
}

SendFlags send_flags(const ScannedOptions& scanned) {
  return SendFlags{
      .keypair_path = scanned.value(kKeypairOption.name),
      .priority_fee = scanned.number(kPriorityFeeOption.name),
      .dry_run = scanned.has(kDryRunOption.name),
  };
}

uint64_t scan_always_priority_fee(const ScannedOptions& scanned) {
  auto text = scanned.value(kPriorityFeeOption.name);
  if (!text) return 0;
  return parse_decimal<uint32_t>(*text).value_or(0);
}

CommandResult check_scanned_words(const ScannedOptions& scanned, const ScannedWordCheck& check) {
  for (const ScannedWord& w : scanned.in_line_order()) {
    if (auto r = check(w.option, w.word); !r) return r;
  }
  return {};
}

ScannedWordCheck number_option_check(const OptionSpec& option, std::string_view refusal) {
  return
      [name = option.name, refusal](std::string_view opt, std::string_view word) -> CommandResult {
        if (opt == name && !parse_pool_u64(word)) {
          print_filled(refusal, {{"{value}", word}});
          return fail(Error::InvalidArgument);
        }
        return {};
      };
}

std::vector<std::string_view> split_comma_list(std::string_view text) {
  std::vector<std::string_view> items;
  size_t from = 0;
  while (true) {
    const size_t comma = text.find(',', from);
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
    items.push_back(n ? std::optional<uint64_t>(*n) : std::nullopt);
  }
  return items;
}

}  // namespace vmr
