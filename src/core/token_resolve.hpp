// Resolving a user's token argument (a symbol of the known-token table or a mint address) into
// a mint and its decimals, reading the mint account over RPC when the table does not know it.
#pragma once

#include <string_view>

#include "core/error.hpp"
#include "core/known_tokens.hpp"
#include "core/rpc.hpp"

namespace vmr {

// A known symbol or a known mint resolves from the table without any RPC call. Any other base58
// key is read with getAccountInfo (commitment "confirmed") and must be an initialised mint of SPL
// Token or Token-2022; its symbol is then "???".
// Errors: InvalidToken, silently, for text that is neither a known symbol nor a base58 key;
// InvalidToken after the "cannot read decimals" refusal on standard error when the read fails,
// the account is absent, or it is not a mint. No number of decimals is ever guessed.
Result<ResolvedToken> resolve_token_arg(const RpcClient& client, std::string_view arg);

}  // namespace vmr
