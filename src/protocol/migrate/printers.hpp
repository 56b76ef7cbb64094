// The messages that several migrate subcommands print alike, each one line on standard error
// under the process-wide lock. An error value prints as "error." followed by its name.
#pragma once

#include <string_view>

#include "core/args.hpp"
#include "core/error.hpp"

namespace vmr {

// The refusals of an address word (parse_address_word, required_address_word).
inline constexpr WordRefusal kInvalidAddressRefusal{"Invalid address: {word}\n",
                                                    Error::InvalidArgument};
inline constexpr WordRefusal kInvalidNewMintRefusal{"Invalid new_mint address: {word}\n",
                                                    Error::InvalidArgument};
inline constexpr WordRefusal kInvalidReferrerRefusal{"Invalid referrer address: {word}\n",
                                                     Error::InvalidArgument};
// "Error deriving new token ATA\n"
void print_error_deriving_new_token_ata();
// "Error deriving RefLink PDA\n"
void print_error_deriving_reflink();

}  // namespace vmr
