// The messages that several lottery subcommands print alike. Each writes one message to standard
// error under the output lock; an error value prints as "error." and its name.
#pragma once

#include <string_view>

#include "core/args.hpp"
#include "core/error.hpp"

namespace vmr {

// The refusal of a lottery word that is not an address (a pool word is refused as the pool
// family's kPoolWordPlain).
inline constexpr WordRefusal kLotteryAddressRefusal{"Invalid lottery address: {word}\n",
                                                    Error::InvalidArgument};
// "Error fetching lottery: error.<Name>\n"
void print_error_fetching_lottery(Error e);
// "Lottery has already been drawn.\n"
void print_lottery_already_drawn();

}  // namespace vmr
