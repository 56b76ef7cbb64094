// How the `market` subcommands read their words. Each reader checks every word before anything
// is loaded or sent: a refusal prints its message and gives the error the command returns.
// Options take the next word when there is one; a word no option takes is the question or the
// slot (the first such word that does not begin with "-"), and later ones are skipped.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/command.hpp"
#include "core/error.hpp"
#include "core/send_session.hpp"
#include "protocol/market/terms.hpp"

namespace vmr {

// Defaults of a new market: a YES share starts at 50% of one SOL, and a billion shares.
inline constexpr uint64_t kDefaultMarketBasePrice = 500'000'000;
inline constexpr uint64_t kDefaultMarketSupply = 1'000'000'000;

struct CreateMarketWords {
  std::string_view question;
  uint64_t base_price = kDefaultMarketBasePrice;
  uint64_t supply = kDefaultMarketSupply;
  SendFlags flags;
};

struct CreateOptionWords {
  std::string_view question;
  uint64_t threshold = 0;
  OptionTerms terms;
  int64_t expiry = 0;  // Unix seconds
  uint64_t supply = kDefaultMarketSupply;
  std::optional<std::string_view> oracle;  // shown only: the resolver names the oracle account
  SendFlags flags;
};

struct ResolveWords {
  uint32_t slot = 0;
  uint8_t outcome = 0;  // 0 NO wins, 1 YES wins
  SendFlags flags;
};

struct ResolveOptionWords {
  uint32_t slot = 0;
  std::string_view oracle;  // decoded after the signer has loaded
  SendFlags flags;
};

// `create <question> [--base-price <n>] [--supply <n>] [--keypair <path>] [--dry-run]`.
// Errors: MissingArgument (no question), InvalidArgument (a number that is not a decimal u64).
Result<CreateMarketWords> read_create_market_words(Args words);

// `create-option <question>` with --oracle, --threshold, --condition, --offset, --length,
// --program, --expiry, --supply, --keypair, --dry-run. Errors: MissingArgument (no question, no
// or zero threshold, no or zero expiry), InvalidArgument (a value that does not parse).
Result<CreateOptionWords> read_create_option_words(Args words);

// `resolve <slot> <0|1> [--keypair <path>] [--dry-run]`. Errors: MissingArgument (fewer than two
// words), InvalidArgument (a slot that is not a u32, an outcome that is not 0 or 1).
Result<ResolveWords> read_resolve_words(Args words);

// `resolve-option <slot> --oracle <pubkey> [--keypair <path>] [--dry-run]`. Errors:
// MissingArgument (no slot, no --oracle), InvalidArgument (a slot that is not a u32).
Result<ResolveOptionWords> read_resolve_option_words(Args words);

}  // namespace vmr
