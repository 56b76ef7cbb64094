// The API key of the product's service: found in VELMOR_KEY or in the per-user `api_key` file,
// saved there (owner-only) when the user has one, or issued by the service to whoever signs a
// fixed message with an Ed25519 identity key (`identity.json` in the per-user folder, or a key
// pair file the user names). load_api_key is the one lookup of the key for every part of the
// program that calls the service, the coding agent's own included.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.hpp"
#include "core/crypto.hpp"
#include "core/error.hpp"
#include "core/settings.hpp"
#include "core/user_dirs.hpp"

namespace vmr::agent {

// The label the signup gives the key it asks for.
inline constexpr std::string_view kSignupLabel = "vmr-cli";

// The key: load_api_key's when there is one; otherwise, after saying there is none, what
// agent_create_account gives.
Result<std::string> agent_require_key(const Context& ctx,
                                      std::optional<std::string_view> keypair_path);

// Signs up with the identity key pair (the file at `keypair_path`, else identity.json in the
// per-user folder) and saves the key the service issues. Each failure prints why and gives its
// error: the identity's (NoHome, FileNotFound, InvalidKeyfile, ...), the request's (CurlFailed,
// CurlSpawnFailed, EmptyResponse, BadResponseShape), ServerError when the service refused. A key
// that cannot be saved is printed once as an export line and still returned. The request follows
// the settings of `ctx`, and the signed message carries the time of its clock.
Result<std::string> agent_create_account(const Context& ctx,
                                         std::optional<std::string_view> keypair_path);

// The key pair in a key file (relative to the working directory unless absolute): FileNotFound
// when it cannot be opened, FileTooBig past 4,096 bytes, InvalidKeyfile when it is not a JSON
// array of unsigned integers, InvalidKeyLength, InvalidByteValue, InvalidSecretKey,
// PublicKeyMismatch.
Result<Keypair> load_identity_keypair(std::string_view path);

// The longest key the key file gives back whole: load_api_key reads this many bytes of it.
inline constexpr size_t kApiKeyMax = 256;

// VELMOR_KEY when it is set and not empty; else load_saved_api_key.
std::optional<std::string> load_api_key(const Settings& settings);

// The per-user key file's first kApiKeyMax bytes trimmed of blanks, tabs and line ends, when
// something remains. None on every failure.
std::optional<std::string> load_saved_api_key();

// Whether `key` may be kept: not empty, printable ASCII (0x21 to 0x7E) only, so no space, control
// byte or other character that a header or the key file would carry otherwise than as typed.
bool is_keepable_api_key(std::string_view key);

// Writes `key` and a line feed to the per-user key file, mode 0600, replacing it whole; the
// folder is made when missing. Errors: InvalidArgument for a key that is_keepable_api_key refuses
// (nothing is written), NoHome, the file system's.
Result<void> save_api_key(std::string_view key);

// The message the identity signs: "Sign to generate API key for <host>\nTimestamp: <unix
// seconds>\nWallet: <base58 public key>".
std::string signup_message(std::string_view host, int64_t unix_seconds, std::string_view wallet);

// The signup request body: {"wallet":...,"signature":<128 hex digits>,"message":...,
// "label":"vmr-cli"}, written without blanks.
Result<std::string> signup_body(const Keypair& identity, std::string_view message);

}  // namespace vmr::agent
