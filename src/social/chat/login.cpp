/*
 * Turns a wallet's key into an access token for the chat rooms. chat_login picks one source of
 * keys (a named store wallet, a keypair file or the whole store), and each of these paths ends in
 * chat_authenticate, which fetches a challenge, signs its text and trades the signature for a
 * token. Both of its requests go through chat_http_call, which reports a failed curl run as an
 * empty reply, so the challenge is tested for emptiness before it is parsed. Nothing is kept
 * between calls; the token lives on only in the ChatLogin that is returned.
 */
#include "social/chat/login.hpp"

#include <utility>

#include "core/base58.hpp"
#include "core/curl_request.hpp"
#include "core/json_util.hpp"
#include "core/keypair_file.hpp"
#include "core/little_endian.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/service_endpoints.hpp"
#include "core/settings.hpp"
#include "core/wallet_store.hpp"
#include "social/wallets/chan_wallets.hpp"

namespace vmr {
namespace {

constexpr uint32_t kChatConnectTimeoutMs = 10000;
// This total covers the connect phase too: a connect that takes its full 10 s leaves 5 s for the
// reply.
constexpr uint32_t kChatTotalTimeoutMs = 15000;
constexpr size_t kChatReplyCap = 512 * 1024;

// A wallet of the store with its seed, as authentication needs it.
Result<std::string> authenticate_store_wallet(const Settings& settings, const WalletStore& store,
                                              size_t index, std::string_view password) {
  auto seed = decrypt_wallet_seed(store, index, password);
  // login_with_store skips a wallet silently on this one error, so errors from the service must
  // come back as they are.
  if (!seed) return fail(Error::KeypairLoadFailed);
  return chat_authenticate(settings, to_base58(store.entries[index].pubkey), seed->span());
}

// Uses the one entry that `word` names; when it fails, no other wallet is tried.
Result<ChatLogin> login_with_named_wallet(const Settings& settings, std::string_view word) {
  auto store = chan_wallets_ensure_default(settings);
  if (!store) return fail(Error::KeypairLoadFailed);
  // The number is a uint8_t, so an entry past index 255 can be reached only by its label.
  const std::optional<uint8_t> number = wallet_index_word(word);
  std::optional<size_t> index;
  // The first entry that matches by index or by label wins. For the word "1", an entry 0 labelled
  // "1" is taken before entry 1, as i = 0 is tested first.
  for (size_t i = 0; i < store->entries.size() && !index; ++i) {
    if ((number && *number == i) || store->entries[i].label == word) index = i;
  }
  if (!index) {
    eprint("vmrchan: no wallet '{}' in the store. Run: vmr wallets list\n", shown_word(word));
    return fail(Error::KeypairLoadFailed);
  }
  const WalletEntry& entry = store->entries[*index];
  auto seed = decrypt_wallet_seed(*store, *index, chan_wallet_password(settings));
  if (!seed) return fail(Error::KeypairLoadFailed);
  ChatLogin login;
  login.wallet_address = to_base58(entry.pubkey);
  login.label = entry.label;
  auto token = chat_authenticate(settings, login.wallet_address, seed->span());
  if (!token) {
    eprint("vmrchan: wallet '{}' failed to authenticate ({})\n", shown_word(word),
           error_name(token.error()));
    return fail(token.error());
  }
  login.access_token = std::move(*token);
  return login;
}

Result<ChatLogin> login_with_keypair_file(const Settings& settings, std::string_view path) {
  auto keypair = load_keypair_file(path);
  if (!keypair) {
    eprint("Error loading keypair from {}: error.{}\n", shown_word(path),
           error_name(keypair.error()));
    return fail(Error::KeypairLoadFailed);
  }
  // The label stays empty, which tells cmd_auth to show the address instead.
  ChatLogin login;
  login.wallet_address = to_base58(keypair->public_key);
  auto token = chat_authenticate(settings, login.wallet_address, keypair->seed());
  if (!token) {
    switch (token.error()) {
      case Error::ServerUnreachable:
        stderr_write("vmrchan server unavailable. Try again later.\n");
        break;
      case Error::ParseError:
        stderr_write("vmrchan server returned an error. Try again.\n");
        break;
      default:
        eprint("vmrchan: connection failed ({})\n", error_name(token.error()));
    }
    return fail(token.error());
  }
  login.access_token = std::move(*token);
  return login;
}

// The active wallet first, then every other wallet in store order.
Result<ChatLogin> login_with_store(const Settings& settings) {
  auto store = chan_wallets_ensure_default(settings);
  if (!store) return fail(Error::KeypairLoadFailed);
  const size_t count = store->entries.size();
  if (count == 0) {
    stderr_write("vmrchan: wallet store is empty. Run: vmr wallets\n");
    return fail(Error::KeypairLoadFailed);
  }
  std::vector<size_t> order;
  // An active index outside the store is left out here, and the loop below then lists every entry.
  // With 3 entries and active 2 the order is 2, 0, 1; with active 7 it is 0, 1, 2.
  if (store->active < count) order.push_back(store->active);
  for (size_t i = 0; i < count; ++i) {
    if (i != store->active) order.push_back(i);
  }
  const std::string password = chan_wallet_password(settings);
  std::optional<Error> last_error;  // of the last wallet that reached the service
  for (size_t i : order) {
    const WalletEntry& entry = store->entries[i];
    // Each turn decrypts that wallet's seed and asks for a challenge of its own; the first token
    // ends the loop.
    auto token = authenticate_store_wallet(settings, *store, i, password);
    if (token) {
      if (i != store->active) {
        eprint("vmrchan: authenticated as wallet {} ({})\n", i, shown_wallet_label(entry.label));
      }
      ChatLogin login;
      login.access_token = std::move(*token);
      login.wallet_address = to_base58(entry.pubkey);
      login.label = entry.label;
      return login;
    }
    if (token.error() == Error::KeypairLoadFailed) continue;  // no seed: skipped silently
    last_error = token.error();
    // Printed for the active wallet alone, and only when there is another one to try.
    if (count >= 2 && i == store->active) {
      eprint("vmrchan: wallet '{}' auth failed, trying others...\n",
             shown_wallet_label(entry.label));
    }
  }
  eprint("vmrchan: all {} wallets failed to authenticate.\n", count);
  stderr_write("  Server may be unavailable, or try: vmr wallets list\n");
  // With no seed decrypted for any wallet, last_error is still unset and KeypairLoadFailed is the
  // result.
  return fail(last_error.value_or(Error::KeypairLoadFailed));
}

}  // namespace

Result<std::string> chat_http_call(const Settings& settings, std::string_view method,
                                   std::string url, std::optional<std::string_view> token,
                                   std::optional<std::string_view> body) {
  CurlRequest request = curl_request_for(settings);
  request.method = std::string(method);
  request.url = std::move(url);
  // The bearer header must be pushed before the two fixed ones: the wipe after the call looks for
  // it at index 0, which also needs curl_request_for to start with no headers.
  if (token) {
    std::string header;
    write_bearer_auth_header(header, *token);
    request.headers.push_back(std::move(header));
  }
  request.headers.emplace_back("Content-Type: application/json");
  request.headers.emplace_back("Accept: application/json");
  if (body) request.body = std::string(*body);
  request.connect_timeout_ms = kChatConnectTimeoutMs;
  request.total_timeout_ms = kChatTotalTimeoutMs;
  request.max_reply = kChatReplyCap;
  auto reply = curl_request(request);
  // Done before the reply is examined, so the copy of the token is overwritten on the error path
  // too.
  if (token) secure_wipe(request.headers[0].data(), request.headers[0].size());
  if (!reply) {
    // Refused, unreachable or timed out: the service said nothing.
    if (reply.error() == Error::CurlFailed) return std::string();
    return fail(reply.error());
  }
  return std::move(reply->body);
}

std::string chat_wallet_body(std::string_view address) {
  std::string body = R"({"wallet":")";
  json_write_escaped(body, address);
  body += R"("})";
  return body;
}

Result<std::string> chat_authenticate(const Settings& settings, std::string_view address,
                                      std::span<const uint8_t, 32> seed) {
  auto challenge =
      chat_http_call(settings, "POST", settings.service_address(kServiceChatChallengePath),
                     std::nullopt, chat_wallet_body(address));
  if (!challenge) return fail(challenge.error());
  // A service that answers with an empty body ends here as well, not just one that curl could not
  // reach.
  if (challenge->empty()) return fail(Error::ServerUnreachable);
  auto root = json_parse(*challenge);
  if (!root) return fail(Error::ParseError);
  // The nonce and the signed text are views into *root, so root has to stay alive until the verify
  // body is built.
  const auto nonce = json_get_string(*root, "nonce");
  if (!nonce) return fail(Error::NoNonce);
  const std::string_view signed_text = json_get_string(*root, "message").value_or(*nonce);
  // Tested before the keypair is made, so a refused text never gets near ed25519_sign.
  if (!is_plain_text(signed_text)) {
    stderr_write("vmrchan: the service's challenge is not plain text — not signing it\n");
    return fail(Error::UnsafeChallenge);
  }

  auto keypair = keypair_from_seed(seed);
  if (!keypair) return fail(keypair.error());
  auto signature = ed25519_sign(*keypair, text_bytes(signed_text));
  if (!signature) return fail(signature.error());

  // The address and the nonce are escaped, as either may hold a quote; base58 has no character
  // that JSON would escape.
  std::string body = R"({"wallet":")";
  json_write_escaped(body, address);
  body += R"(","signature":")";
  body += to_base58(*signature);
  body += R"(","nonce":")";
  json_write_escaped(body, *nonce);
  body += R"("})";
  auto verified = chat_http_call(settings, "POST", settings.service_address(kServiceChatVerifyPath),
                                 std::nullopt, body);
  if (!verified) return fail(verified.error());
  auto reply = json_parse(*verified);
  // The parsed reply has its own copy, so the raw text can go before either early return.
  secure_wipe(verified->data(), verified->size());  // it holds the token
  if (!reply) return fail(Error::ParseError);
  const auto token = json_get_string(*reply, "access_token");
  if (!token) return fail(Error::NoToken);
  return std::string(*token);
}

Result<ChatLogin> chat_login(const Settings& settings, std::string_view wallet,
                             std::optional<std::string_view> keypair_path) {
  // A wallet word that is not found is an error even when a keypair path is given; it does not
  // fall back to the file.
  if (!wallet.empty()) return login_with_named_wallet(settings, wallet);
  if (keypair_path) return login_with_keypair_file(settings, *keypair_path);
  return login_with_store(settings);
}

}  // namespace vmr
