// `vmr names`: read-only look-ups of .mirl names on the Mirelta cluster's name service. A name's
// record lives at a program address of the names program; its status follows from the current
// slot, the record's expiry and the grace period that the service's config account holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/command.hpp"

namespace vmr {

// Where a name stands at slot `now` given its expiry slot and, once expired, the service's grace
// period in slots (none when the config account could not be read).
enum class NameStatus { Active, InGrace, Claimable, GraceUnknown };

// Active while now < expiry; past it, in grace while now < expiry + grace (the sum saturating at
// the u64 maximum, so an overflowing grace never ends), claimable after, and GraceUnknown when
// the grace is unknown.
NameStatus name_status(uint64_t now, uint64_t expiry, std::optional<uint64_t> grace);

// The words a status is printed with.
std::string_view name_status_text(NameStatus status);

// The usage text of `vmr names`, naming the cluster RPC endpoint that is read and the page where a
// name is registered.
void names_print_usage(const Settings& settings);

// `vmr names lookup <name>[.mirl]`.
CommandResult names_lookup(const Context& ctx, Args words);

}  // namespace vmr
