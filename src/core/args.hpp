// The word-by-word option scan every command family reads its command line with: each subcommand
// gives its own option table, and the positional words stand either before the options or among
// them. A subcommand that sends scans strictly (scan_send_options): a word it does not know stops
// it before anything is read or signed. Also the options every sending subcommand shares, and the
// opening most subcommands share: a first word that must be an address.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base58.hpp"
#include "core/command.hpp"
#include "core/error.hpp"
#include "core/numbers.hpp"
#include "core/send_flags.hpp"

namespace vmr {

enum class OptionKind : uint8_t {
  // No value; its presence is what counts (`--dry-run`).
  Flag,
  // Takes the next word as it is. Whether and how it is parsed is the subcommand's business; a
  // number that does not parse falls back to the option's default (see ScannedOptions::number).
  // A subcommand that sends takes no number this way: it declares its numbers StrictNumber, or
  // refuses every value that does not read with a check of its own (check_scanned_words), so that
  // a typed value is never replaced by a default.
  Value,
  // Takes the next word, which must be an unsigned 64-bit decimal (parse_decimal): a minimum-output
  // or minimum-LP protection, a count. Where `accepts` is set, the word must be one it accepts
  // instead: a number of a narrower or signed type (`reads_as_number<uint16_t>`), a fraction, a
  // list of numbers. A value that does not read is refused ("Error: Invalid value for <name>:
  // '<text>'\n", InvalidArgument) rather than read as 0 or a default, which would silently drop
  // what was asked for. Every occurrence is checked, even one that a later occurrence would
  // overwrite.
  StrictNumber,
  // The per-token minimums "--min0" .. "--min7": `name` is the prefix "--min", and any word of at
  // least six characters that begins with it and has a word after it matches. The rest of the
  // word is the token index. Refused, each with InvalidArgument: an index that is not a number
  // ("Invalid min flag: <word>\n"), an index of 8 or more ("Error: max 8 tokens (--min0 to
  // --min7)\n"), a value that does not parse ("Invalid min amount: <value>\n").
  PerTokenMinimum,
  // Takes the next word only when `accepts` accepts it (`--ma [n]`); otherwise it stands alone and,
  // as a flag does, holds its own word as its value.
  OptionalValue,
  // Ends the scan where it stands, as a request for the usage text does (`--help`): the words after
  // it are not read, so only a word before it can be refused. It holds its own word as its value.
  Stop,
  // Takes the next word, which must be an address the program may open (is_endpoint_url: http://
  // or https://, no space or control byte): `--rpc <url>`. Every occurrence is checked; one that
  // is refused prints invalid_url_text with the option's word as typed ("Error: Invalid --rpc URL
  // '...'. Must start with http:// or https://\n") and gives InvalidArgument.
  Url,
  // The same for the board relay's address (ws:// or wss://, no user information): `--relay`.
  RelayUrl,
  // Takes the next two words, whatever they look like in a lenient scan (`--tag <k> <v>`), and
  // matches only when both follow it. Each occurrence gives both words, in order, to values() and
  // in_line_order();
  // value() is the second word of the last occurrence.
  ValuePair,
};

// One option a subcommand recognises. Names are matched exactly (case-sensitive).
struct OptionSpec {
  std::string_view name;        // the spelling that lookups use, e.g. "--keypair"
  OptionKind kind;              //
  std::string_view alias = {};  // a second spelling, e.g. "-k"; empty when there is none
  // OptionalValue: whether the word after the option is its value. StrictNumber: whether its
  // value is a number of the option's kind (unset: an unsigned 64-bit decimal).
  bool (*accepts)(std::string_view word) = nullptr;
  // The value is a file's path: a refusal for want of a value says how to write a path that
  // begins with '-'.
  bool names_file = false;
};

// For a StrictNumber's `accepts`: whether `word` reads as a T (parse_decimal: a sign, digits, "_"
// between digits, within T's range).
template <std::integral T>
bool reads_as_number(std::string_view word) {
  return parse_decimal<T>(word).has_value();
}

// For a StrictNumber's `accepts`: whether `word` reads as a real number that is not negative
// (parse_float: digits, a fraction, an exponent), finite and without a minus sign: a percentage,
// a rate or an amount of SOL. "5%", "10k", "5m", "inf", "-1" and "" do not.
bool reads_as_unsigned_real(std::string_view word);

// Whether `word` is one of the spellings of `option` (its name or its alias).
constexpr bool spells_option(std::string_view word, const OptionSpec& option) {
  return word == option.name || (!option.alias.empty() && word == option.alias);
}

// Whether `word` reads as an option: a dash and more, other than a negative number. A sending scan,
// the global flags and `vmr tui` take no such word as an option's value.
bool looks_like_option(std::string_view word);

// ---- Refusals every option scan shares (the global flags, the sending scans, `config set`).

// Whether `word`, standing after a path option that was refused for want of a value, was probably
// meant as the path: it reads as an option but begins with one '-' only, and is longer than a
// short flag ("-user.json", not "-n").
bool reads_as_dash_path(std::string_view word);

// `path` written so that no option scan reads it as an option: "./" before a relative path that
// does (looks_like_option: "-user.json" gives "./-user.json"); any other path as it is.
std::string dash_safe_path(std::string_view path);

// "Error: option '<option>' needs a value\n", the command named when there is one ("Error: option
// '<option>' for '<command>' needs a value\n"). With `dash_path` (the word after the option, which
// reads_as_dash_path), a second line says how to write it: "  a path that begins with '-' is
// written ./-user.json\n".
void print_option_needs_value(std::string_view option, std::string_view command = {},
                              std::optional<std::string_view> dash_path = std::nullopt);

// "Error: Invalid value for <option>: '<value>'\n".
void print_invalid_option_value(std::string_view option, std::string_view value);

// "Error: '<flag>' is a global flag: put it before the command word, e.g. <example>\n".
void print_global_flag_after_command(std::string_view flag, std::string_view example);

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

struct SendingCommand;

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
  // The last value of `name` read as an unsigned 64-bit decimal; nothing when absent or not a
  // number, so a lenient option keeps its default; an option whose text must be a number (a
  // protection, an amount) is refused at the scan by its `accepts` and never reaches here as text.
  std::optional<uint64_t> number(std::string_view name) const;
  uint64_t number_or(std::string_view name, uint64_t fallback) const {
    return number(name).value_or(fallback);
  }
  // The last value of `name` read as a T (parse_decimal: a sign, digits, "_" between digits);
  // nothing when absent, not a number or outside T's range, so that the option keeps its default.
  template <std::integral T>
  std::optional<T> number_as(std::string_view name) const {
    auto text = value(name);
    if (!text) return std::nullopt;
    auto n = parse_decimal<T>(*text);
    if (!n) return std::nullopt;
    return *n;
  }
  // Of the options `names`, the one that occurred last, for a pair of switches such as --enable
  // and --disable where the last one given wins; nothing when none of them occurred.
  std::optional<std::string_view> last_of(std::initializer_list<std::string_view> names) const;
  // The positional words in the order they were met (empty with PositionalWords::Skip).
  const std::vector<std::string_view>& positional() const { return positional_; }
  // The per-token minimums; entries never given are 0.
  const std::array<uint64_t, 8>& per_token_minimums() const { return per_token_minimums_; }
  // Every option value (per-token minimums aside) and every positional word, in the order they
  // stand on the line, so that a subcommand can refuse the first bad one where it stands, even when
  // a later occurrence of the same option replaces it or a later word is also bad.
  const std::vector<ScannedWord>& in_line_order() const { return in_line_order_; }
  // An option of the table that stood without its value, which a lenient scan passes over (as the
  // Parts' scans do); a subcommand that must not run without it refuses it by this.
  std::optional<std::string_view> without_value() const { return without_value_; }

 private:
  friend Result<ScannedOptions> scan_options(Args, size_t, std::span<const OptionSpec>,
                                             PositionalWords);
  friend Result<ScannedOptions> scan_send_options(Args, size_t, std::span<const OptionSpec>,
                                                  const SendingCommand&, PositionalWords);
  // The scan of both; `sending` set makes it strict.
  static Result<ScannedOptions> scan(Args words, size_t start, std::span<const OptionSpec> specs,
                                     PositionalWords positional, const SendingCommand* sending);
  struct Entry {
    std::string_view name;
    std::optional<std::string_view> value;  // flags hold their own word
    std::vector<std::string_view> given;    // every value, the last one being `value`
    size_t at = 0;                          // where its last occurrence stands
  };
  const Entry* find(std::string_view name) const;

  std::vector<Entry> entries_;
  std::vector<std::string_view> positional_;
  std::vector<ScannedWord> in_line_order_;
  std::optional<std::string_view> without_value_;
  std::array<uint64_t, 8> per_token_minimums_{};
};

// Scans `words` from index `start` to the end, one word at a time. An option that takes a value
// matches only when another word follows it, and then consumes that word (in this lenient scan,
// even one that looks like an option). A repeated option overwrites the earlier value. Words the
// options do not take are handled as `positional` says. Errors (after their message):
// InvalidArgument from a StrictNumber, PerTokenMinimum, Url or RelayUrl option, at the first bad
// word.
Result<ScannedOptions> scan_options(Args words, size_t start, std::span<const OptionSpec> specs,
                                    PositionalWords positional = PositionalWords::Skip);

// A subcommand that sends, as the refusals of its scan name it.
struct SendingCommand {
  std::string_view name;  // the command as a user types it, e.g. "vmr lottery enter"
  // With PositionalWords::NoDash or Any, the most positional words the subcommand takes; a word
  // past them is refused. The default leaves the count to the subcommand's own check.
  size_t max_positional = std::numeric_limits<size_t>::max();
};

// scan_options for a subcommand that sends: a word the scan gives no meaning to is refused rather
// than skipped, since the subcommand would otherwise sign after a word it does not know. Refused,
// each with InvalidArgument, at the first such word and before anything is read or signed:
// - "--dry-run" outside the table: "Error: '<name>' has no --dry-run; nothing was sent\n";
// - another word that begins with "-" and no digit (a negative number is no option):
//   "Error: unknown option '<word>' for '<name>'\n";
// - an option of the table that stands last without its value, or whose value would be a word
//   that reads as an option (looks_like_option; a negative number and a lone "-" are values):
//   print_option_needs_value, with the path hint where the option names a file and the word after
//   it is no option of the table but reads_as_dash_path;
// - "-k" where the table takes "--keypair" but not "-k" (the global key-pair flag, written after
//   the command word): print_global_flag_after_command, e.g. "vmr -k key.json pool swap";
// - any other word that is not positional under `positional`, or past `max_positional`:
//   "Error: unexpected word '<word>' for '<name>'\n".
// Under PositionalWords::Any a word that begins with "-" is positional only when a digit follows
// the dash. StrictNumber, PerTokenMinimum, Url and RelayUrl values are refused as scan_options
// refuses them.
Result<ScannedOptions> scan_send_options(Args words, size_t start,
                                         std::span<const OptionSpec> specs,
                                         const SendingCommand& command,
                                         PositionalWords positional = PositionalWords::Skip);

// The options every sending subcommand shares; each subcommand lists the ones it accepts in its
// own option table (`-k` only where kKeypairOrKOption is used).
inline constexpr OptionSpec kKeypairOption{"--keypair", OptionKind::Value, {}, nullptr, true};
inline constexpr OptionSpec kKeypairOrKOption{"--keypair", OptionKind::Value, "-k", nullptr, true};
// The fee is an unsigned 64-bit decimal, as the global flag's: any other value is refused by the
// scan, never sent without its fee.
inline constexpr OptionSpec kPriorityFeeOption{"--priority-fee", OptionKind::StrictNumber};
// The fee of a subcommand whose transactions always carry the compute-budget instructions (see
// scan_always_priority_fee): an unsigned 32-bit decimal.
inline constexpr OptionSpec kAlwaysPriorityFeeOption{
    "--priority-fee", OptionKind::StrictNumber, {}, reads_as_number<uint32_t>};
inline constexpr OptionSpec kDryRunOption{"--dry-run", OptionKind::Flag};

// A request for the usage text, where a command takes it among its options: nothing after it is
// read.
inline constexpr OptionSpec kHelpOption{"--help", OptionKind::Stop, "-h"};

// The shared options out of a scan (options missing from the scan's table stay unset). Views into
// the scanned words.
SendFlags send_flags(const ScannedOptions& scanned);

// The `--priority-fee` of a subcommand whose transactions always carry the compute-budget
// instructions (multi-hop routes, migration swaps), scanned with kAlwaysPriorityFeeOption: a price
// of 0 when absent.
uint64_t scan_always_priority_fee(const ScannedOptions& scanned);

// Called for each word a scan gave meaning to (see ScannedWord). A refusal (after its message) ends
// the walk.
using ScannedWordCheck =
    std::function<CommandResult(std::string_view option, std::string_view word)>;

// Hands the scan's option values and positional words to `check` in the order they stand on the
// line. Lets a subcommand refuse the first bad value where it stands, as a left-to-right scan does.
// Gives the first refusal, else success.
CommandResult check_scanned_words(const ScannedOptions& scanned, const ScannedWordCheck& check);

// A check for check_scanned_words: a value of `option` that is not an unsigned 64-bit decimal is
// refused with `refusal` (a whole line, "{value}" replaced by the value) and InvalidArgument;
// every other word passes.
ScannedWordCheck number_option_check(const OptionSpec& option, std::string_view refusal);

// ---- Address words.

// How a subcommand refuses a word: the whole text it prints, "{word}" standing for the word, and
// the error it then gives.
struct WordRefusal {
  std::string_view text;
  Error error;
};

// `word` read as an address (a public key in base58). A word that does not decode prints
// `invalid`, its "{word}" as shown_address_word shows it, and gives its error.
Result<Pubkey> parse_address_word(std::string_view word, const WordRefusal& invalid);

// How a subcommand whose first word is a required address words that word's refusals. All texts
// are whole lines.
struct AddressWording {
  std::string_view missing;  // printed first when there is no word (may be empty) ...
  std::string_view usage;    // ... then this
  // The result without a word; none: the subcommand ends with success, its usage having been what
  // was asked for.
  std::optional<Error> missing_error = Error::MissingArgument;
  WordRefusal invalid;  // a word that is not an address
};

// An address word, or the result its subcommand ends with.
using AddressWord = std::expected<Pubkey, CommandResult>;

// The first of `words` read as an address, refused as `wording` says when it is missing or does
// not decode:
//   auto farm = required_address_word(words, kClaimWording);
//   if (!farm) return farm.error();
AddressWord required_address_word(Args words, const AddressWording& wording);

}  // namespace vmr
