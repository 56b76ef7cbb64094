/*
 * Screens the numeric options of a scan and turns the scan into send flags, so callers can later
 * read those numbers without handling a parse failure.
 */
#include "protocol/flashroute/options.hpp"

#include "core/output.hpp"

namespace vmr {

CommandResult check_number_options(const ScannedOptions& scanned,
                                   std::span<const NumberOption> numbers) {
  return check_scanned_words(
      scanned, [numbers](std::string_view option, std::string_view word) -> CommandResult {
        for (const NumberOption& n : numbers) {
          if (option != n.name) continue;
          // An option with no check of its own must read as a u64.
          const bool ok = n.valid != nullptr ? n.valid(word) : parse_pool_u64(word).has_value();
          if (!ok) {
            stderr_write(n.refusal);
            return fail(Error::InvalidArgument);
          }
        }
        return {};
      });
}

SendFlags flash_route_send_flags(const ScannedOptions& scanned) {
  SendFlags flags = send_flags(scanned);
  // A typed 0 becomes the same empty optional as an absent option.
  if (flags.priority_fee == 0u) flags.priority_fee.reset();
  return flags;
}

}  // namespace vmr
