/*
 * Reads a command's words against a table of option specs. Both scan functions run the one loop in
 * ScannedOptions::scan, which walks the words left to right and fills an entry per table row, the
 * positional words and a list in line order; the other helpers query that result. A SendingCommand
 * makes the loop strict: a word that nothing takes ends the scan with a printed refusal, where the
 * plain scan notes or drops it. Messages are printed where the fault is found, so callers receive
 * just an error code. The result holds views of the words, which must outlive it.
 */
#include "core/args.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/console.hpp"
#include "core/numbers.hpp"
#include "core/output.hpp"
#include "core/settings.hpp"

namespace vmr {
namespace {

// Must equal the length of the minimums array, since an index is checked against this count before
// the write.
constexpr size_t kPerTokenMinimumCount = 8;
// The global flags' short spelling of the key pair's path.
constexpr std::string_view kGlobalKeypairShort = "-k";
// The shortest per-token minimum word: the prefix and one index character.
constexpr size_t kPerTokenMinimumMinLength = 6;

Result<uint64_t> parse_u64(std::string_view text) { return parse_decimal<uint64_t>(text); }

// Finds the first row whose name or alias is the whole word. Per-token rows are skipped because
// their name is a mere prefix, and the test for an empty alias keeps an empty word from matching a
// row that has none.
const OptionSpec* match_exact(std::span<const OptionSpec> specs, std::string_view word) {
  for (const OptionSpec& s : specs) {
    if (s.kind == OptionKind::PerTokenMinimum) continue;
    if (word == s.name || (!s.alias.empty() && word == s.alias)) return &s;
  }
  return nullptr;
}

// With a row named `--min`, the bare `--min` is too short to match. The text after the prefix is
// not examined here: `--minimum` matches too and is refused by store_per_token_minimum once a
// value follows.
const OptionSpec* match_prefix(std::span<const OptionSpec> specs, std::string_view word) {
  for (const OptionSpec& s : specs) {
    if (s.kind == OptionKind::PerTokenMinimum && word.size() >= kPerTokenMinimumMinLength &&
        word.starts_with(s.name)) {
      return &s;
    }
  }
  return nullptr;
}

// Reads the index from the end of the word, so `--min3 500` stores 500 at position 3 and `--min8`
// is refused. Both numbers are checked before the write, so a refusal leaves the minimums
// unchanged; a repeated index overwrites the earlier amount.
CommandResult store_per_token_minimum(std::string_view prefix, std::string_view word,
                                      std::string_view value, std::array<uint64_t, 8>& minimums) {
  auto index = parse_u64(word.substr(prefix.size()));
  if (!index) {
    eprint("Invalid min flag: {}\n", shown_word(word));
    return fail(Error::InvalidArgument);
  }
  if (*index >= kPerTokenMinimumCount) {
    stderr_write("Error: max 8 tokens (--min0 to --min7)\n");
    return fail(Error::InvalidArgument);
  }
  auto amount = parse_u64(value);
  if (!amount) {
    eprint("Invalid min amount: {}\n", shown_word(value));
    return fail(Error::InvalidArgument);
  }
  minimums[*index] = *amount;
  return {};
}

// Whether `value` is what the StrictNumber option `spec` takes.
bool reads_as_strict_number(const OptionSpec& spec, std::string_view value) {
  // A row without its own test takes any unsigned 64-bit decimal.
  return spec.accepts != nullptr ? spec.accepts(value) : parse_u64(value).has_value();
}

// How a URL option's value is opened; none for other options.
std::optional<EndpointKind> endpoint_kind_of(const OptionSpec& spec) {
  if (spec.kind == OptionKind::Url) return EndpointKind::Http;
  if (spec.kind == OptionKind::RelayUrl) return EndpointKind::Relay;
  return std::nullopt;
}

// Whether `word` is an option of `specs`, per-token minimums included.
bool is_table_option(std::span<const OptionSpec> specs, std::string_view word) {
  return match_exact(specs, word) != nullptr || match_prefix(specs, word) != nullptr;
}

// Refuses word `at`, which a strict scan did not take (see scan_send_options).
CommandResult refuse_unknown_word(Args words, size_t at, std::span<const OptionSpec> specs,
                                  bool known_option, const SendingCommand& command) {
  const std::string_view word = words[at];
  const std::optional<std::string_view> next =
      at + 1 < words.size() ? std::optional(words[at + 1]) : std::nullopt;
  const OptionSpec* spec = match_exact(specs, word);
  // The scan passes a known option here only when the values it needs were missing or, in a strict
  // scan, read as options.
  if (known_option) {
    // A file named `-id.json` reads as an option and so was not taken as the value; the hint then
    // shows `./-id.json`. If the next word is itself in the table, the value was simply left out
    // and no hint is given.
    const bool dash_path = spec != nullptr && spec->names_file && next &&
                           reads_as_dash_path(*next) && !is_table_option(specs, *next);
    print_option_needs_value(word, command.name, dash_path ? next : std::nullopt);
  } else if (word == kGlobalKeypairShort && match_exact(specs, kKeypairOption.name) != nullptr) {
    // The command signs with a key-pair file but reads only the long spelling after its word.
    std::string example = fmt::format("vmr {}", word);
    // The example moves the flag in front of the command word: for the command `vmr swap` and the
    // words `-k id.json` it is built as `vmr -k id.json swap`.
    if (next && !looks_like_option(*next)) example += " " + shown_word(*next);
    if (command.name.starts_with("vmr ")) example += " " + std::string(command.name.substr(4));
    print_global_flag_after_command(word, example);
  } else if (word == kDryRunOption.name) {
    // Comes before the general unknown-option message so that the user learns that nothing was
    // sent.
    eprint("Error: '{}' has no --dry-run; nothing was sent\n", command.name);
  } else if (looks_like_option(word)) {
    eprint("Error: unknown option '{}' for '{}'\n", shown_word(word), command.name);
  } else {
    eprint("Error: unexpected word '{}' for '{}'\n", shown_word(word), command.name);
  }
  return fail(Error::InvalidArgument);
}

}  // namespace

// The minus sign is refused as text, because `-0` would pass a comparison with zero. The finite
// test keeps out infinities and NaN.
bool reads_as_unsigned_real(std::string_view word) {
  if (word.starts_with('-')) return false;
  const auto value = parse_float<double>(word);
  return value && std::isfinite(*value);
}

// A digit after the minus marks a negative number: `-5` is a value, `-k` and `--min0` are options.
// A lone `-` is no option either.
bool looks_like_option(std::string_view word) {
  return word.size() > 1 && word.front() == '-' && (word[1] < '0' || word[1] > '9');
}

// Takes one dash and at least two more characters: `-id.json` passes, `-k` and `--dry-run` do not.
// The first test also guarantees that word[1] exists.
bool reads_as_dash_path(std::string_view word) {
  return looks_like_option(word) && word[1] != '-' && word.size() > 2;
}

std::string dash_safe_path(std::string_view path) {
  return looks_like_option(path) ? "./" + std::string(path) : std::string(path);
}

void print_option_needs_value(std::string_view option, std::string_view command,
                              std::optional<std::string_view> dash_path) {
  std::string text = fmt::format("Error: option '{}'", shown_word(option));
  if (!command.empty()) text += fmt::format(" for '{}'", command);
  text += " needs a value\n";
  if (dash_path) {
    text += fmt::format("  a path that begins with '-' is written {}\n",
                        shown_word(dash_safe_path(*dash_path)));
  }
  stderr_write(text);
}

void print_invalid_option_value(std::string_view option, std::string_view value) {
  eprint("Error: Invalid value for {}: '{}'\n", shown_word(option), shown_word(value));
}

void print_global_flag_after_command(std::string_view flag, std::string_view example) {
  eprint("Error: '{}' is a global flag: put it before the command word, e.g. {}\n", flag, example);
}

// Null means that the name is not in the scanned table. An option that is in the table but was not
// given still has an entry, with an empty value.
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

// For a repeated option this is the last value given; values() has them all.
std::optional<std::string_view> ScannedOptions::value(std::string_view name) const {
  const Entry* e = find(name);
  return e != nullptr ? e->value : std::nullopt;
}

// The span points into this object and is empty for an option that was given without a value, such
// as a flag.
std::span<const std::string_view> ScannedOptions::values(std::string_view name) const {
  const Entry* e = find(name);
  if (e == nullptr) return {};
  return e->given;
}

// Text that is not a number reads the same as an absent option, so a caller that must tell them
// apart needs a StrictNumber row or number_option_check.
std::optional<uint64_t> ScannedOptions::number(std::string_view name) const {
  auto v = value(name);
  if (!v) return std::nullopt;
  auto n = parse_u64(*v);
  if (!n) return std::nullopt;
  return *n;
}

// Compares the positions of the option words, and a repeated option counts by its last one: in
// `--a 1 --b 2 --a 3` the answer is `--a`, at 4 against 2.
std::optional<std::string_view> ScannedOptions::last_of(
    std::initializer_list<std::string_view> names) const {
  const Entry* last = nullptr;
  for (std::string_view name : names) {
    const Entry* e = find(name);
    if (e != nullptr && e->value && (last == nullptr || e->at > last->at)) last = e;
  }
  if (last == nullptr) return std::nullopt;
  return last->name;
}

Result<ScannedOptions> ScannedOptions::scan(Args words, size_t start,
                                            std::span<const OptionSpec> specs,
                                            PositionalWords positional,
                                            const SendingCommand* sending) {
  ScannedOptions out;
  out.entries_.reserve(specs.size());
  // Entries keep the order of the table, which lets `spec - specs.data()` below serve as the index
  // of a matched row's entry.
  for (const OptionSpec& s : specs) out.entries_.push_back({s.name, std::nullopt, {}});

  // Whether the `count` words after word `i` are there to be taken as values. A sending scan takes
  // no word that reads as an option: the option before it stands without its value, so that
  // `--priority-fee --dry-run` is refused rather than sent without the dry run.
  const auto values_follow = [&](size_t i, size_t count) {
    if (i + count >= words.size()) return false;
    // A plain scan takes whatever comes next, even a word that reads as an option.
    if (sending == nullptr) return true;
    for (size_t k = i + 1; k <= i + count; ++k) {
      if (looks_like_option(words[k])) return false;
    }
    return true;
  };
  for (size_t i = start; i < words.size(); ++i) {
    const std::string_view word = words[i];
    // An OptionalValue row must have `accepts` set, because it is called on the next word below
    // without a test.
    const bool has_next = i + 1 < words.size();
    const OptionSpec* spec = match_exact(specs, word);
    // An option that holds its own word: a flag, an optional value left out, a stop.
    const bool alone =
        spec != nullptr &&
        (spec->kind == OptionKind::Flag || spec->kind == OptionKind::Stop ||
         (spec->kind == OptionKind::OptionalValue && !(has_next && spec->accepts(words[i + 1]))));
    // The entry's value becomes the option word itself, which makes has() true, while nothing is
    // added to `given` or to the line order.
    if (alone) {
      Entry& entry = out.entries_[spec - specs.data()];
      entry.value = word;
      entry.at = i;
      // Words after a stop are not read at all, not even to be refused.
      if (spec->kind == OptionKind::Stop) break;
      continue;
    }
    if (spec != nullptr && spec->kind == OptionKind::ValuePair) {
      // With fewer than two usable words the pair is not taken in part; control falls to the
      // handling of untaken words below.
      if (values_follow(i, 2)) {
        Entry& entry = out.entries_[spec - specs.data()];
        // Both words go into `given`, while `value` ends up holding the second.
        for (const std::string_view value : {words[i + 1], words[i + 2]}) {
          entry.value = value;
          entry.given.push_back(value);
          out.in_line_order_.push_back({spec->name, value});
        }
        entry.at = i;
        i += 2;
        continue;
      }
    } else if (spec != nullptr &&
               (spec->kind == OptionKind::OptionalValue || values_follow(i, 1))) {
      // For an OptionalValue the `alone` test has already shown that a next word exists and is
      // accepted, so values_follow is not asked.
      const std::string_view value = words[++i];
      // Refused in plain scans too, and before the entry is written.
      if (spec->kind == OptionKind::StrictNumber && !reads_as_strict_number(*spec, value)) {
        print_invalid_option_value(spec->name, value);
        return fail(Error::InvalidArgument);
      }
      if (auto url_kind = endpoint_kind_of(*spec); url_kind && !is_endpoint_url(value, *url_kind)) {
        stderr_write(invalid_url_text(word, value, *url_kind));
        return fail(Error::InvalidArgument);
      }
      Entry& entry = out.entries_[spec - specs.data()];
      entry.value = value;
      entry.given.push_back(value);
      // `i` now stands on the value, so the option word is one back; last_of compares these
      // positions.
      entry.at = i - 1;
      out.in_line_order_.push_back({spec->name, value});
      continue;
    }
    const OptionSpec* prefix = spec == nullptr ? match_prefix(specs, word) : nullptr;
    if (prefix != nullptr && values_follow(i, 1)) {
      // Per-token minimums go to their own array and not to the line order, so check_scanned_words
      // does not see them.
      auto stored =
          store_per_token_minimum(prefix->name, word, words[++i], out.per_token_minimums_);
      if (!stored) return fail(stored.error());
      continue;
    }
    // Not taken by any option (an option word without its value included).
    if (sending != nullptr) {
      const bool known_option = spec != nullptr || prefix != nullptr;
      // In a strict scan `Any` still refuses words that read as options but takes `-5`; `NoDash`
      // refuses `-5` and the empty word as well. Words beyond max_positional are refused whatever
      // their form.
      const bool is_positional =
          !known_option && out.positional_.size() < sending->max_positional &&
          ((positional == PositionalWords::Any && !looks_like_option(word)) ||
           (positional == PositionalWords::NoDash && !word.empty() && word.front() != '-'));
      if (!is_positional) {
        return fail(refuse_unknown_word(words, i, specs, known_option, *sending).error());
      }
      out.positional_.push_back(word);
      out.in_line_order_.push_back({{}, word});
      continue;
    }
    // Only the first option left without its value is remembered. With `Any` the same word is also
    // kept as positional below; with `NoDash` a word that begins with a dash is dropped.
    if ((spec != nullptr || prefix != nullptr) && !out.without_value_) out.without_value_ = word;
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

Result<ScannedOptions> scan_options(Args words, size_t start, std::span<const OptionSpec> specs,
                                    PositionalWords positional) {
  return ScannedOptions::scan(words, start, specs, positional, nullptr);
}

Result<ScannedOptions> scan_send_options(Args words, size_t start,
                                         std::span<const OptionSpec> specs,
                                         const SendingCommand& command,
                                         PositionalWords positional) {
  return ScannedOptions::scan(words, start, specs, positional, &command);
}

// A fee that was not given stays empty instead of becoming 0, so the caller can still tell the two
// apart.
SendFlags send_flags(const ScannedOptions& scanned) {
  return SendFlags{
      .keypair_path = scanned.value(kKeypairOption.name),
      .priority_fee = scanned.number(kPriorityFeeOption.name),
      .dry_run = scanned.has(kDryRunOption.name),
  };
}

// Here a missing fee and a given 0 look alike.
uint64_t scan_always_priority_fee(const ScannedOptions& scanned) {
  return scanned.number_as<uint32_t>(kAlwaysPriorityFeeOption.name).value_or(0);
}

// Goes in line order and stops at the first refusal, so the leftmost bad word is the one reported.
// Positional words reach the check with an empty option name.
CommandResult check_scanned_words(const ScannedOptions& scanned, const ScannedWordCheck& check) {
  for (const ScannedWord& w : scanned.in_line_order()) {
    if (auto r = check(w.option, w.word); !r) return r;
  }
  return {};
}

// The returned check keeps a view of `refusal`, whose text must outlive it. Comparing with the
// table's name covers the alias too, because the scan records the row's name and not the word as
// typed.
ScannedWordCheck number_option_check(const OptionSpec& option, std::string_view refusal) {
  return
      [name = option.name, refusal](std::string_view opt, std::string_view word) -> CommandResult {
        if (opt == name && !parse_u64(word)) {
          print_filled(refusal, {{"{value}", shown_word(word)}});
          return fail(Error::InvalidArgument);
        }
        return {};
      };
}

// The decoder's own error is dropped in favour of the one chosen by the caller's wording.
Result<Pubkey> parse_address_word(std::string_view word, const WordRefusal& invalid) {
  auto key = pubkey_from_base58(word);
  if (key) return *key;
  print_filled(invalid.text, {{"{word}", shown_address_word(word)}});
  return fail(invalid.error);
}

// The failure side carries a whole CommandResult, because a missing word need not be an error:
// without a missing_error the usage is printed and the command ends as a success. Only the first
// word is read.
AddressWord required_address_word(Args words, const AddressWording& wording) {
  if (words.empty()) {
    stderr_write(std::string(wording.missing) + std::string(wording.usage));
    if (!wording.missing_error) return std::unexpected(CommandResult{});
    return std::unexpected(CommandResult{fail(*wording.missing_error)});
  }
  auto key = parse_address_word(words[0], wording.invalid);
  if (!key) return std::unexpected(CommandResult{fail(key.error())});
  return *key;
}

}  // namespace vmr
