// How the pool subcommands read their words: the family's number rule, the pool word and
// comma-separated lists. The option scan itself, with the options every sending subcommand shares,
// is core's (core/args.hpp); every pool subcommand reads its command line through it, each with its
// own option table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/args.hpp"
#include "core/base58.hpp"
#include "core/command.hpp"
#include "core/error.hpp"

namespace vmr {

// An unsigned 64-bit decimal as the pool commands take it: an optional leading "+", digits, and
// "_" only between digits; "-0" reads as 0. Errors: InvalidCharacter for anything else (the empty
// word included), Overflow for a negative value or one above 18446744073709551615.
Result<uint64_t> parse_pool_u64(std::string_view text);

// A positional number of a sending subcommand (parse_pool_u64). Failure: "Error: Invalid <what>
// '<text>' - must be a positive integer\n", InvalidArgument (`what` is e.g. "amount", "fee").
Result<uint64_t> parse_amount_word(std::string_view text, std::string_view what);

// The line before the usage of a subcommand that is given no pool.
inline constexpr std::string_view kPoolAddressRequiredLine = "Error: Pool address required\n";

// The ways of refusing a pool word that is not a public key ("{word}" stands for the word), for
// required_address_word (core/args.hpp) and parse_pool_word.
inline constexpr WordRefusal kPoolWordQuoted{"Error: Invalid pool address '{word}'\n",
                                             Error::InvalidAddress};
inline constexpr WordRefusal kPoolWordBare{"Error: Invalid pool address\n", Error::InvalidAddress};
inline constexpr WordRefusal kPoolWordLabelled{"Error: Invalid pool address: {word}\n",
                                               Error::InvalidAddress};
inline constexpr WordRefusal kPoolWordPlain{"Invalid pool address: {word}\n",
                                            Error::InvalidArgument};

// The opening of a subcommand whose first word is its pool (required_address_word): without one,
// kPoolAddressRequiredLine, the subcommand's `usage` and `missing_error` (none: success); a word
// that is not a public key is refused as `invalid` says.
constexpr AddressWording pool_wording(std::string_view usage,
                                      std::optional<Error> missing_error = Error::MissingArgument,
                                      const WordRefusal& invalid = kPoolWordQuoted) {
  return {.missing = kPoolAddressRequiredLine,
          .usage = usage,
          .missing_error = missing_error,
          .invalid = invalid};
}

// How a subcommand refuses a pool word that is not a public key.
enum class PoolWordRefusal : uint8_t {
  Quoted,    // kPoolWordQuoted
  Bare,      // kPoolWordBare
  Labelled,  // kPoolWordLabelled
  Plain,     // kPoolWordPlain
};

// Decodes the pool a subcommand names, refusing anything else as `refusal` says.
Result<Pubkey> parse_pool_word(std::string_view text,
                               PoolWordRefusal refusal = PoolWordRefusal::Quoted);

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
