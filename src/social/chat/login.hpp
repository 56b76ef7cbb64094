// Logging in to the chat rooms of the product's service. The service knows a user by a Solana
// address and proves it with an Ed25519 signature over a challenge it hands out; the reply to the
// signature is an access token that every room request sends as a bearer token. Every chat-room
// request goes through chat_http_call.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/crypto.hpp"
#include "core/error.hpp"
#include "core/settings.hpp"

namespace vmr {

// The outcome of a login. The token is wiped when the login goes.
struct ChatLogin {
  std::string access_token;
  std::string wallet_address;  // base58 of the signing key
  std::string label;           // the store wallet's label; empty for a keypair file
  ChatLogin() = default;
  ChatLogin(const ChatLogin&) = default;
  ChatLogin& operator=(const ChatLogin&) = default;
  ~ChatLogin() { secure_wipe(access_token.data(), access_token.size()); }
};

// One request: `method` to `url` with "Content-Type: application/json" and "Accept:
// application/json", the bearer token when given and the body when given, connecting within 10 s
// and done within 15 s, through curl_request (so the token reaches curl on its standard input). The
// reply's body whatever its HTTP status, at most 512 KiB; an empty text when curl could not reach
// the service. Errors: curl's start errors, StdoutStreamTooLong, InvalidArgument (a NUL byte). The
// CA file is that of `settings`.
Result<std::string> chat_http_call(const Settings& settings, std::string_view method,
                                   std::string url, std::optional<std::string_view> token,
                                   std::optional<std::string_view> body);

// {"wallet":"<address>"}, the address JSON-escaped.
std::string chat_wallet_body(std::string_view address);

// Asks for a challenge, signs it and trades the signature for an access token. The challenge's
// "message" is signed when it is a string, else its "nonce"; only plain text is ever signed
// (is_plain_text), so a login can never be made to sign a transaction: anything else prints
// "vmrchan: the service's challenge is not plain text — not signing it\n" and gives
// UnsafeChallenge. Errors: ServerUnreachable (empty challenge reply), ParseError (a reply that is
// not JSON), NoNonce, NoToken, UnsafeChallenge, InvalidSeed / SigningFailed, chat_http_call's
// errors.
Result<std::string> chat_authenticate(const Settings& settings, std::string_view address,
                                      std::span<const uint8_t, 32> seed);

// Logs in with, in this order: the store wallet named by `wallet` (index or label) when it is not
// empty; the keypair file at `keypair_path` (the global --keypair, else VELMOR_KEYPAIR) when given;
// else the store's active wallet, then each other wallet in store order. Prints why it failed;
// errors: KeypairLoadFailed (no usable key) or the failing authentication's error.
Result<ChatLogin> chat_login(const Settings& settings, std::string_view wallet,
                             std::optional<std::string_view> keypair_path);

}  // namespace vmr
