// `vmr route execute`: one multi-hop swap through two or three two-token pools, sent as one
// protocol instruction that carries every hop and a deadline a minute ahead. Unless --min-out
// names the minimum, the route is quoted hop by hop on the pools' current balances and the
// minimum is that quote less the slippage tolerance. Its handler receives the words after the
// subcommand word.
#pragma once

#include "core/command.hpp"

namespace vmr {

// vmr route execute --pools <p1,p2[,p3]> --directions <d1,d2[,d3]> --amount <n> [options]
CommandResult route_execute(const Context& ctx, Args words);

}  // namespace vmr
