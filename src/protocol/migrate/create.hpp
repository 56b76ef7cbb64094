// `vmr migrate create <old_mint> <new_mint> [options]` and the mint-decimals look-up it needs.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base58.hpp"
#include "core/command.hpp"
#include "core/error.hpp"
#include "core/rpc.hpp"

namespace vmr {

CommandResult migrate_create(const Context& ctx, Args words);

// The decimals of `mint` (`mint_text` its base58 text): the override when given, else the
// known-token table's, else the mint account's, read with commitment "confirmed". Anything else
// prints "Error: cannot read decimals for mint <text> — pass --old-decimals/--new-decimals\n" and
// fails: AccountNotFound when no account lives there or the read fails (a network failure keeps
// its own error), InvalidToken when the account is not an initialised SPL Token or Token-2022 mint.
Result<uint8_t> read_mint_decimals(const RpcClient& client, std::string_view mint_text,
                                   const Pubkey& mint, std::optional<uint8_t> override_decimals);

}  // namespace vmr
