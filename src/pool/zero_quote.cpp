/*
 * Turns a quote of 0 into a printed refusal and an error; 1 already passes.
 */
#include "pool/zero_quote.hpp"

#include <string>

#include "core/output.hpp"

namespace vmr {

Result<void> refuse_zero_quote(uint64_t quote) {
  if (quote != 0) return {};
  stderr_write(std::string(kZeroQuoteRefusal) + "\n");
  return fail(Error::ZeroQuote);
}

}  // namespace vmr
