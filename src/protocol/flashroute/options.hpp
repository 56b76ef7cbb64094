// What `flash borrow` and `route execute` share in reading their options: a numeric value that
// does not parse is refused with the option's own line where it stands on the command line, a
// priority fee of 0 means none, and the signer's failures are worded alike.
#pragma once

#include <span>
#include <string_view>

#include "core/command.hpp"
#include "core/send_session.hpp"
#include "pool/args.hpp"

namespace vmr {

inline constexpr std::string_view kInvalidPriorityFeeLine = "Error: Invalid priority fee\n";

// `--priority-fee` as these commands scan it: a value that is no number is refused by
// check_number_options with kInvalidPriorityFeeLine, where it stands among their other numbers.
inline constexpr OptionSpec kFlashRoutePriorityFeeOption{kPriorityFeeOption.name,
                                                         OptionKind::Value};

inline constexpr SignerWording kFlashRouteSignerWording{
    .no_keypair = "Error: No keypair specified. Use --keypair or set VELMOR_KEYPAIR\n",
    .load_failed = "Error loading keypair: {error}\n",
    .load_failed_result = Error::CommandFailed,
};

// An option whose every value must read as a number: `valid` says whether a value does (an
// unsigned 64-bit decimal unless given), `refusal` is the whole line printed when one does not.
struct NumberOption {
  std::string_view name;
  std::string_view refusal;
  bool (*valid)(std::string_view value) = nullptr;
};

// Refuses the first value of the scan that its option's check rejects, in the order the words
// stand: prints the option's refusal and gives InvalidArgument.
CommandResult check_number_options(const ScannedOptions& scanned,
                                   std::span<const NumberOption> numbers);

// send_flags of the scan, with a priority fee of 0 counted as none.
SendFlags flash_route_send_flags(const ScannedOptions& scanned);

}  // namespace vmr
