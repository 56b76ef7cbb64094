// A listing reply fed to its reader in pieces, as a pipe delivers it cut anywhere.
#pragma once

#include <span>
#include <string_view>

#include "core/program_accounts_reply.hpp"

namespace vmr::testing {

// Starts `reader` on `body`, feeds it the pieces that start at `cuts` (ascending; and at 0) and
// returns its outcome.
inline Result<void> read_in_pieces(ProgramAccountsReader& reader, std::string_view body,
                                   std::span<const size_t> cuts) {
  reader.reset();
  size_t at = 0;
  for (size_t cut : cuts) {
    reader.feed(body.substr(at, cut - at));
    at = cut;
  }
  reader.feed(body.substr(at));
  return reader.finish();
}

}  // namespace vmr::testing
