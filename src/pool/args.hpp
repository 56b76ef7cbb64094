// How the pool subcommands read their words: the family's number rule, the pool word, the
// word-by-word option scan (with positional words either before the options or among them), the
// options every sending subcommand shares, and comma-separated lists. Every pool subcommand reads
// its command line through these, each with its own option table, so that the rules below hold
// alike for all of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/base58.hpp"
#include "core/command.hpp"
#include "core/error.hpp"
#include "core/send_session.hpp"

namespace vmr {

// An unsigned 64-bit decimal as the pool commands take it: an optional leading "+", digits, and
// "_" only between digits; "-0" reads as 0. Errors: InvalidCharacter for anything else (the empty
// word included), Overflow for a negative value or one above 18446744073709551615.
Result<uint64_t> parse_pool_u64(std::string_view text);

// A positional number of a sending subcommand (parse_pool_u64). Failure: "Error: Invalid <what>
// '<text>' - must be a positive integer\n", InvalidArgument (`what` is e.g. "amount", "fee").
Result<uint64_t> parse_amount_word(std::string_view text, std::string_view what);

// How a subcommand refuses a pool word that is not a public key.
enum class PoolWordRefusal : uint8_t {
  Quoted,    // "Error: Invalid pool address '<text>'\n", InvalidAddress
  Bare,      // "Error: Invalid pool address\n", InvalidAddress
  Labelled,  // "Error: Invalid pool address: <text>\n", InvalidAddress
  Plain,     // "Invalid pool address: <text>\n", InvalidArgument
};

// Decodes the pool a subcommand names, refusing anything else as `refusal` says.
Result<Pubkey> parse_pool_word(std::string_view text,
                               PoolWordRefusal refusal = PoolWordRefusal::Quoted);

enum class OptionKind : uint8_t {
  // No value; its presence is what counts (`--dry-run`).
  Flag,
  // Takes the next word as it is. Whether and how it is parsed is the subcommand's business; a
  // number that does not parse falls back to the option's default (see ScannedOptions::number).
  Value,
  // Takes the next word, which must be a pool number: a minimum-output or minimum-LP protection.
  // A value that does not parse is refused ("Error: Invalid value for <name>: '<text>'\n",
  // InvalidArgument) rather than read as 0, which would silently drop the protection. Every
  // occurrence is checked, even one that a later occurrence would overwrite.
  StrictNumber,
  // The per-token minimums "--min0" .. "--min7": `name` is the prefix "--min", and any word of at
  // least six characters that begins with it and has a word after it matches. The rest of the
  // word is the token index. Refused, each with InvalidArgument: an index that is not a number
  // ("Invalid min flag: <word>\n"), an index of 8 or more ("Error: max 8 tokens (--min0 to
  // --min7)\n"), a value that does not parse ("Invalid min amount: <value>\n").
  PerTokenMinimum,
};

// One option a subcommand recognises. Names are matched exactly (case-sensitive).
struct OptionSpec {
  std::string_view name;        // the spelling that lookups use, e.g. "--keypair"
  OptionKind kind;              //
  std::string_view alias = {};  // a second spelling, e.g. "-k"; empty when there is none
};

// What counts as a positional word during the scan.
enum class PositionalWords : uint8_t {
  // Positional words stand at fixed places before the scan's start; every word the options do
  // not take is skipped without a message.
  Skip,
  // Positional words may stand anywhere among the options: a word the options do not take is
  // positional when it is not empty and does not begin with "-"; other words are skipped.
  NoDash,
  // Every word the options do not take is positional, whatever its first character; an option
  // word that stands last without its value is positional too.
  Any,
};

// A word a scan gave meaning to: the value of option `option`, or a positional word when `option`
// is empty.
struct ScannedWord {
  std::string_view option;
  std::string_view word;
};

// The outcome of one scan. Values are views into the scanned words.
class ScannedOptions {
 public:
  // Whether the flag (or value option) occurred with its value.
  bool has(std::string_view name) const;
  // The last value given to option `name`; nothing when it never occurred with a value.
  std::optional<std::string_view> value(std::string_view name) const;
  // Every value given to option `name`, in the order met (a value an option word consumed even
  // when a later occurrence overwrote it), for options whose every value must be valid.
  std::span<const std::string_view> values(std::string_view name) const;
  // The last value of `name` read as a pool number; nothing when absent or not a number, so a
  // lenient option keeps its default (`--slippage abc` behaves as no `--slippage`).
  std::optional<uint64_t> number(std::string_view name) const;
  uint64_t number_or(std::string_view name, uint64_t fallback) const {
    return number(name).value_or(fallback);
  }
  // The positional words in the order they were met (empty with PositionalWords::Skip).
  const std::vector<std::string_view>& positional() const { return positional_; }
  // The per-token minimums; entries never given are 0.
  const std::array<uint64_t, 8>& per_token_minimums() const { return per_token_minimums_; }
  // Every option value (per-token minimums aside) and every positional word, in the order they
  // stand on the line, so that a subcommand can refuse the first bad one where it stands, even when
  // a later occurrence of the same option replaces it or a later word is also bad.
  const std::vector<ScannedWord>& in_line_order() const { return in_line_order_; }

 private:
  friend Result<ScannedOptions> scan_options(Args, size_t, std::span<const OptionSpec>,
                                             PositionalWords);
  struct Entry {
    std::string_view name;
    std::optional<std::string_view> value;  // flags hold their own word
    std::vector<std::string_view> given;    // every value, the last one being `value`
  };
  const Entry* find(std::string_view name) const;

  std::vector<Entry> entries_;
  std::vector<std::string_view> positional_;
  std::vector<ScannedWord> in_line_order_;
  std::array<uint64_t, 8> per_token_minimums_{};
};

// Scans `words` from index `start` to the end, one word at a time. An option that takes a value
// matches only when another word follows it, and then consumes that word (even one that looks
// like an option). A repeated option overwrites the earlier value. Words the options do not take
// are handled as `positional` says. Errors (after their message): InvalidArgument from a
// StrictNumber or PerTokenMinimum option, at the first bad word.
Result<ScannedOptions> scan_options(Args words, size_t start, std::span<const OptionSpec> specs,
                                    PositionalWords positional = PositionalWords::Skip);

// The options every sending subcommand shares; each subcommand lists the ones it accepts in its
// own option table (`-k` only where kKeypairOrKOption is used).
inline constexpr OptionSpec kKeypairOption{"--keypair", OptionKind::Value};
inline constexpr OptionSpec kKeypairOrKOption{"--keypair", OptionKind::Value, "-k"};
inline constexpr OptionSpec kPriorityFeeOption{"--priority-fee", OptionKind::Value};
inline constexpr OptionSpec kDryRunOption{"--dry-run", OptionKind::Flag};

// The shared options out of a scan (options missing from the scan's table stay unset; a priority
// fee that is not a number is none). Views into the scanned words.
SendFlags send_flags(const ScannedOptions& scanned);

// The `--priority-fee` of a subcommand whose transactions always carry the compute-budget
// instructions (multi-hop routes, migration swaps), read as an unsigned 32-bit decimal: a value
// that is absent, not a number or above 4294967295 is a price of 0.
uint64_t scan_always_priority_fee(const ScannedOptions& scanned);

// Called for each word a scan gave meaning to (see ScannedWord). A refusal (after its message) ends
// the walk.
using ScannedWordCheck =
    std::function<CommandResult(std::string_view option, std::string_view word)>;

// Hands the scan's option values and positional words to `check` in the order they stand on the
// line. Lets a subcommand refuse the first bad value where it stands, as a left-to-right scan does.
// Gives the first refusal, else success.
CommandResult check_scanned_words(const ScannedOptions& scanned, const ScannedWordCheck& check);

// A check for check_scanned_words: a value of `option` that is not a pool number is refused with
// `refusal` (a whole line, "{value}" replaced by the value) and InvalidArgument; every other word
// passes.
ScannedWordCheck number_option_check(const OptionSpec& option, std::string_view refusal);

// Splits `text` at every "," and trims the space character (only that) from both ends of each
// item. An empty text is one empty item; "a,,b" and "a," hold empty items.
std::vector<std::string_view> split_comma_list(std::string_view text);

// Why a public-key list was refused.
struct KeyListError {
  enum class Kind : uint8_t {
    TooMany,  // an item follows after `max_keys` keys were taken
    Invalid,  // `item` (trimmed; possibly empty) is not a public key
  };
  Kind kind;
  std::string_view item;
};

// Decodes the items of a comma-separated list as public keys, in order, stopping at the first
// problem: an item that does not decode, or an item beyond the first `max_keys` (reported even
// when that item is itself invalid). Prints nothing; the caller words the refusal.
std::expected<std::vector<Pubkey>, KeyListError> parse_pubkey_list(std::string_view text,
                                                                   size_t max_keys);

// The first `max_items` items of a comma-separated list read as pool numbers, an item that does
// not parse giving nothing; later items are ignored.
std::vector<std::optional<uint64_t>> parse_u64_list(std::string_view text, size_t max_items);

}  // namespace vmr
