/*
 * Finds, stores and obtains the API key. agent_require_key tries the settings value, then the
 * saved file, and signs up when both are empty. A signup loads an identity key pair, signs a
 * message naming host, time and wallet, posts it as JSON, and checks the issued key before saving
 * and returning it. Reading and writing the key share one file in the per-user folder.
 */
#include "agents/agent/api_key.hpp"

#include <algorithm>
#include <array>

#include "core/atomic_file.hpp"
#include "core/curl_request.hpp"
#include "core/hex.hpp"
#include "core/json_util.hpp"
#include "core/keypair_file.hpp"
#include "core/output.hpp"
#include "core/sanitize.hpp"
#include "core/service_endpoints.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"
#include "core/user_dirs.hpp"

namespace vmr::agent {
namespace {

// A key file path longer than this counts as no saved key.
constexpr size_t kKeyFilePathMax = 512;
constexpr uint32_t kSignupTimeoutMs = 30000;
constexpr size_t kSignupReplyCap = 64 * 1024;
constexpr std::string_view kKeyTrim = " \t\r\n";

// The three ways a signup ends.
struct SignupReply {
  // When set, refusal is empty. A request that failed or a reply of another shape is the Result's
  // error instead, so callers check that first.
  std::optional<std::string> key;
  std::string refusal;  // the service's reason when there is no key
};

// The reply's body decides the outcome, not its HTTP status: a string "key" wins, then a string
// "error" becomes the refusal, and anything else is BadResponseShape. A 429 with {"error":"rate
// limited"} is therefore a refusal.
Result<SignupReply> post_signup(const Settings& settings, const std::string& body) {
  CurlRequest request = curl_request_for(settings);
  request.method = "POST";
  request.url = settings.service_address(kServiceApiKeysPath);
  request.headers = {"Content-Type: application/json"};
  request.body = body;
  request.total_timeout_ms = kSignupTimeoutMs;
  // The reply and curl's status line after it.
  request.max_reply = kSignupReplyCap + 16;
  auto reply = curl_request(request);
  if (!reply) {
    const Error e = reply.error();
    // A reply over the cap is reported as CurlFailed too; the remaining errors become
    // CurlSpawnFailed.
    return fail(e == Error::CurlFailed || e == Error::StdoutStreamTooLong ? Error::CurlFailed
                                                                          : Error::CurlSpawnFailed);
  }
  // Checked before parsing, so that a 502 without a body gives EmptyResponse and not
  // BadResponseShape.
  if (reply->body.empty()) return fail(Error::EmptyResponse);
  auto parsed = json_parse(reply->body);
  if (!parsed || !parsed->is_object()) return fail(Error::BadResponseShape);
  if (auto key = parsed->find("key"); key != parsed->end() && key->is_string()) {
    return SignupReply{key->get<std::string>(), {}};
  }
  if (auto error = parsed->find("error"); error != parsed->end() && error->is_string()) {
    return SignupReply{std::nullopt, error->get<std::string>()};
  }
  return fail(Error::BadResponseShape);
}

}  // namespace

// The signature covers these exact bytes, so a change of wording, order or line ends changes what
// the service has to verify.
std::string signup_message(std::string_view host, int64_t unix_seconds, std::string_view wallet) {
  return "Sign to generate API key for " + std::string(host) +
         "\nTimestamp: " + std::to_string(unix_seconds) + "\nWallet: " + std::string(wallet);
}

// The signature is made over the raw message, while the body carries it JSON-escaped; decoding the
// JSON gives the signed bytes back. Base58 and hex text contain nothing that needs escaping.
Result<std::string> signup_body(const Keypair& identity, std::string_view message) {
  auto signature = ed25519_sign(
      identity, std::span(reinterpret_cast<const uint8_t*>(message.data()), message.size()));
  if (!signature) return fail(signature.error());
  std::string body = R"({"wallet":")" + to_base58(identity.public_key) + R"(","signature":")" +
                     hex_encode(signature->bytes) + R"(","message":")";
  json_write_escaped(body, message);
  body += R"(","label":")";
  body += kSignupLabel;
  body += R"("})";
  return body;
}

Result<Keypair> load_identity_keypair(std::string_view path) {
  // One byte more than the limit tells a file of exactly 4096 bytes from a longer one.
  std::array<char, kKeypairFileMaxBytes + 1> file{};
  auto read = read_key_file(path, file);
  if (!read) {
    // A failed read may have left part of the secret in the buffer, so it is wiped on this way out
    // as well.
    secure_wipe(file.data(), file.size());
    // A failure at the open step becomes FileNotFound whatever its cause; later steps keep their
    // own error.
    if (read.error().step == KeyFileFailure::Step::Open) return fail(Error::FileNotFound);
    return fail(read.error().error);
  }
  if (*read > kKeypairFileMaxBytes) {
    secure_wipe(file.data(), file.size());
    return fail(Error::FileTooBig);
  }
  auto keypair = keypair_from_file_text(std::string_view(file.data(), *read));
  // The parser reads a view into this buffer, so the wipe has to follow it.
  secure_wipe(file.data(), file.size());
  if (!keypair && keypair.error() == Error::InvalidJsonFormat) return fail(Error::InvalidKeyfile);
  return keypair;
}

std::optional<std::string> load_api_key(const Settings& settings) {
  std::string key = settings.value(Setting::ApiKey);
  if (!key.empty()) return key;
  return load_saved_api_key();
}

std::optional<std::string> load_saved_api_key() {
  auto path = user_config_file(kApiKeyFileName);
  if (!path || path->size() > kKeyFilePathMax) return std::nullopt;
  // A longer file is cut, not refused: 300 letters give the first 256. Blanks and line ends count
  // towards the limit, as trimming comes after the read.
  std::array<char, kApiKeyMax> buf{};
  auto read = read_key_file(*path, buf);
  if (!read) return std::nullopt;
  const std::string_view text = trim(std::string_view(buf.data(), *read), kKeyTrim);
  std::optional<std::string> out;
  // Copied out before the wipe, since text points into buf.
  if (!text.empty()) out = std::string(text);
  secure_wipe(buf.data(), buf.size());
  return out;
}

bool is_keepable_api_key(std::string_view key) {
  // Bytes from 0x80 up fail whichever way char is signed: as negative values they are not above
  // the space, as positive ones not below 0x7f.
  return !key.empty() && std::ranges::all_of(key, [](char c) { return c > ' ' && c < 0x7f; });
}

Result<void> save_api_key(std::string_view key) {
  if (!is_keepable_api_key(key)) return fail(Error::InvalidArgument);
  auto dir = ensure_user_config_dir();
  if (!dir) return fail(dir.error());
  std::string text = std::string(key) + "\n";
  auto written = write_file_atomically(*dir + "/" + std::string(kApiKeyFileName), text, 0600);
  // Wiped whether or not the write succeeded; the result is returned afterwards.
  secure_wipe(text.data(), text.size());
  return written;
}

Result<std::string> agent_create_account(const Context& ctx,
                                         std::optional<std::string_view> keypair_path) {
  const Settings& settings = ctx.settings();
  // NoHome stands when no path was named and the per-user folder cannot be found. A named file
  // that fails is not replaced by identity.json.
  Result<Keypair> identity = fail(Error::NoHome);
  if (keypair_path) {
    identity = load_identity_keypair(*keypair_path);
  } else if (auto path = user_config_file(kIdentityFileName)) {
    identity = load_identity_keypair(*path);
  }
  if (!identity) {
    eprint("vmr agent: cannot open an identity keypair ({}).\n", error_name(identity.error()));
    if (keypair_path) {
      eprint("  --keypair {} must be a Solana keypair JSON ([64 ints]).\n",
             shown_word(*keypair_path));
    }
    return fail(identity.error());
  }
  stderr_write("vmr agent: creating an Velmor account (no form, no card).\n");

  const std::string host = settings.service_host_name();
  const std::string wallet = to_base58(identity->public_key);
  const std::string prefix = settings.value(Setting::ApiKeyPrefix);
  auto body = signup_body(*identity, signup_message(host, ctx.now_unix_seconds(), wallet));
  // A signing failure skips the request and is reported through the same branch as a failed one.
  auto reply = body ? post_signup(settings, *body) : Result<SignupReply>(fail(body.error()));
  if (!reply) {
    eprint(
        "vmr agent: could not reach {} ({}).\n  wallet: {}\n"
        "  Retry, or if you already have a key: vmr agent login {}...\n",
        host, error_name(reply.error()), wallet, shown_word(prefix));
    return fail(reply.error());
  }
  if (!reply->key) {
    eprint(
        "vmr agent: {} refused the signup: {}\n  wallet: {}\n"
        "  If you already have a key: vmr agent login {}...\n",
        host, sanitize_outside_line(reply->refusal), wallet, shown_word(prefix));
    return fail(Error::ServerError);
  }
  // Comes before the save and any printing of the key, so a key with control bytes reaches neither
  // the file nor the terminal.
  if (!is_keepable_api_key(*reply->key)) {
    secure_wipe(reply->key->data(), reply->key->size());
    eprint(
        "vmr agent: {} gave a key that is not printable ASCII without spaces; nothing was "
        "saved.\n",
        host);
    return fail(Error::BadResponseShape);
  }
  // A failed save does not fail the signup: the service has already issued the key, so it is shown
  // for the user to keep and returned.
  if (auto saved = save_api_key(*reply->key); !saved) {
    eprint(
        "vmr agent: got a key but could not save it ({}). Save it yourself:\n"
        "  export VELMOR_KEY={}\n",
        error_name(saved.error()), sanitize_outside_line(*reply->key));
  }
  return std::move(*reply->key);
}

Result<std::string> agent_require_key(const Context& ctx,
                                      std::optional<std::string_view> keypair_path) {
  if (auto key = load_api_key(ctx.settings())) return std::move(*key);
  stderr_write("vmr agent: no Velmor key yet.\n");
  return agent_create_account(ctx, keypair_path);
}

}  // namespace vmr::agent
