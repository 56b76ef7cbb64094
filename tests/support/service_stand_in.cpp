/*
 * Runs a Node server as a child process and drives it over loopback HTTP, so tests can script
 * replies, read back what arrived and steer a relay. One instance serves the process, and two
 * atomic flags decide whether fetching it must first clear earlier state. Methods that change or
 * query the server pass JSON through admin(), which turns any status but 200 into an exception.
 * The TLS port is parsed from the child's ready line. run_until_relay_answered adds a watcher
 * thread that polls the recorded frames and then ends the caller's waits.
 */
#include "support/service_stand_in.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "core/base64.hpp"
#include "core/thread_stop.hpp"
#include "support/eventually.hpp"
#include "support/loopback_http.hpp"
#include "support/vmr_process.hpp"

namespace vmr::testing {
namespace {

std::atomic<bool> g_stand_in_started{false};
// A case has begun since the stand-in was last reset or started.
std::atomic<bool> g_stand_in_reset_owed{false};

ChildServerOptions stand_in_options(const std::string& ready_file,
                                    const TestCertificate& certificate) {
  ChildServerOptions options;
  options.argv = {"node",         std::string(VMR_SOURCE_DIR) + "/tests/service/server.mjs",
                  "--port",       "0",
                  "--ready-file", ready_file,
                  "--tls-cert",   certificate.cert_file,
                  "--tls-key",    certificate.key_file};
  options.ready_file = ready_file;
  return options;
}

// Whether `text` can travel as a JSON string (well-formed UTF-8).
bool is_json_text(const std::string& text) {
  // dump() in its default strict mode throws on invalid UTF-8, while building the json value does
  // not, so the text has to be serialized to find out.
  try {
    (void)nlohmann::json(text).dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

nlohmann::json entry(const ScriptedReply& r) {
  nlohmann::json e = {{"method", r.method},    {"path", r.path},
                      {"status", r.status},    {"contentType", r.content_type},
                      {"delayMs", r.delay_ms}, {"count", r.count}};
  // Bytes that are not UTF-8 (a damaged reply) travel as base64.
  if (is_json_text(r.body)) {
    e["body"] = r.body;
  } else {
    e["bodyBase64"] =
        base64_encode(std::span(reinterpret_cast<const uint8_t*>(r.body.data()), r.body.size()));
  }
  if (r.stall) e["stall"] = true;
  if (r.drop) e["drop"] = true;
  if (r.always) e["always"] = true;
  return e;
}

}  // namespace

bool has_ipv6_loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  // Creating the socket can succeed on a machine whose loopback has no ::1, so only the bind
  // settles it. Port 0 lets the system pick a free port, so a busy one cannot cause a false no.
  const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

// Members are initialized in declaration order, so the ready path and the certificate files exist
// before child_ is started with them.
ServiceStandIn::ServiceStandIn()
    : ready_file_(make_temp_dir() + "/ready"),
      certificate_(make_test_certificate(make_temp_dir())),
      child_(stand_in_options(ready_file_, certificate_)) {}

ServiceStandIn& ServiceStandIn::instance() {
  static ServiceStandIn stand_in;
  // Set only after the static is built: if the constructor throws, the flag stays false and the
  // next call tries to construct again.
  g_stand_in_started.store(true);
  // exchange clears the mark as it reads it, so later calls in the same case keep what the case
  // has scripted.
  if (g_stand_in_reset_owed.exchange(false)) stand_in.reset();
  return stand_in;
}

void ServiceStandIn::reset_before_next_use() {
  // Before the first start there is nothing to clear, so no reset is owed and the first instance()
  // call goes without one.
  if (g_stand_in_started.load()) g_stand_in_reset_owed.store(true);
}

std::string ServiceStandIn::url() const { return "http://127.0.0.1:" + std::to_string(port()); }

std::string ServiceStandIn::admin(std::string_view method, std::string_view path,
                                  std::string body) {
  LoopbackHttpReply reply = loopback_http(port(), method, path, body);
  if (reply.status != 200) {
    throw std::runtime_error("stand-in admin call " + std::string(path) + " answered " +
                             std::to_string(reply.status) + ": " + reply.body);
  }
  // A member of a local is not moved implicitly on return, so without the move the body would be
  // copied.
  return std::move(reply.body);
}

void ServiceStandIn::script(const ScriptedReply& reply) {
  script(std::span<const ScriptedReply>(&reply, 1));
}

void ServiceStandIn::script(std::initializer_list<ScriptedReply> replies) {
  script(std::span(replies.begin(), replies.size()));
}

void ServiceStandIn::script(std::span<const ScriptedReply> replies) {
  // Starting from array() makes an empty span serialize as [] and not as null.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& r : replies) list.push_back(entry(r));
  admin("POST", "/admin/script", list.dump());
}

std::vector<RecordedRequest> ServiceStandIn::requests() {
  const auto log = nlohmann::json::parse(admin("GET", "/admin/log"));
  std::vector<RecordedRequest> out;
  for (const auto& r : log.at("requests")) {
    // Filled by position, so the order must match the fields of RecordedRequest. The empty braces
    // are the headers, added below; a missing "utf8" counts as true.
    RecordedRequest req{r.at("method").get<std::string>(),
                        r.at("path").get<std::string>(),
                        {},
                        r.at("body").get<std::string>(),
                        r.value("utf8", true)};
    for (const auto& [name, value] : r.at("headers").items()) {
      req.headers[name] = value.get<std::string>();
    }
    out.push_back(std::move(req));
  }
  return out;
}

std::vector<RecordedRequest> ServiceStandIn::requests(std::string_view path) {
  std::vector<RecordedRequest> out;
  for (auto& r : requests()) {
    if (r.path == path) out.push_back(std::move(r));
  }
  return out;
}

void ServiceStandIn::reset() { admin("POST", "/admin/reset"); }

// ---- the board relay ----

int ServiceStandIn::tls_port() const {
  // The ready line is "tls <tls port> port <port>".
  std::istringstream words(child_.ready_line());
  // For "tls 40001 port 40000" this reads the tag "tls" and the port 40001. A line that is cut
  // short or holds no number leaves port at 0, which the check below rejects.
  std::string tag;
  int port = 0;
  words >> tag >> port;
  if (tag != "tls" || port <= 0) {
    throw std::runtime_error("stand-in ready line without a TLS port: " + child_.ready_line());
  }
  return port;
}

std::string ServiceStandIn::tls_url() const {
  return "https://127.0.0.1:" + std::to_string(tls_port());
}

std::string ServiceStandIn::relay_url() const {
  return "ws://127.0.0.1:" + std::to_string(port()) + "/vmrchan";
}

std::string ServiceStandIn::tls_relay_url() const {
  return "wss://127.0.0.1:" + std::to_string(tls_port()) + "/vmrchan";
}

const std::string& ServiceStandIn::ca_file() const { return certificate_.cert_file; }

void ServiceStandIn::relay_behaviour(const std::string& json_object) {
  admin("POST", "/admin/relay", json_object);
}

void ServiceStandIn::plant_events(const std::string& json_array) {
  admin("POST", "/admin/relay/events", json_array);
}

std::string ServiceStandIn::stored_events() {
  return nlohmann::json::parse(admin("GET", "/admin/relay/events")).at("events").dump();
}

std::string ServiceStandIn::relay_sign(const std::string& json_object) {
  return admin("POST", "/admin/relay/sign", json_object);
}

int ServiceStandIn::relay_push(const std::string& json_object) {
  return nlohmann::json::parse(admin("POST", "/admin/relay/push", json_object))
      .at("connections")
      .get<int>();
}

std::map<std::string, std::string> ServiceStandIn::relay_environment() const {
  return {{"VELMOR_RELAY_URL", tls_relay_url()}, {"VELMOR_CA_FILE", ca_file()}};
}

std::string ServiceStandIn::relay_frames() { return admin("GET", "/admin/relay/frames"); }

int64_t ServiceStandIn::relay_last_text_at() {
  int64_t at = 0;
  const auto frames = nlohmann::json::parse(relay_frames());
  for (const auto& f : frames.at("frames")) {
    // Each text frame overwrites the one before, so the last in the log wins.
    if (f.at("type") == "text") at = f.at("at").get<int64_t>();
  }
  return at;
}

// The watcher polls from its own thread because run() occupies this one. The two flags work in
// opposite directions: stop ends the waits inside run(), and finished ends the watcher's polling.
void ServiceStandIn::run_until_relay_answered(const std::function<void()>& run) {
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};
  // An empty data matches a frame of that type whatever it carries.
  const auto came = [this](std::string_view type, std::string_view data) {
    const auto frames = nlohmann::json::parse(relay_frames());
    for (const auto& f : frames.at("frames")) {
      if (f.at("type") == type && (data.empty() || f.at("data") == data)) return true;
    }
    return false;
  };
  std::thread watcher([&] {
    // The relay answers a message as it records it, so the ping goes out after the answer.
    const auto pong = [&] {
      // A push that reaches no connection fails at once, as no pong could come.
      return relay_push(R"({"ping":"answered"})") > 0 &&
             eventually([&] { return finished || came("pong", "answered"); });
    };
    const bool answered =
        eventually([&] { return finished || came("text", ""); }) && (finished || pong());
    // Without the pong nothing shows that the client read the answer before its time ran out.
    if (!answered) ADD_FAILURE() << "the relay's client did not answer the ping after its answer";
    // Set after a failure too, so run() is not left waiting for its full time.
    stop = true;
  });
  {
    ThreadStopScope scope([&] { return stop.load(); });
    run();
  }
  // Must come before the join, which would otherwise last until the watcher's polling gives up.
  // The join in turn must precede the return, since the watcher uses this function's locals by
  // reference.
  finished = true;
  watcher.join();
}

void ServiceStandIn::chat_streams(const std::string& json) {
  admin("POST", "/admin/chat-stream", json);
}

}  // namespace vmr::testing
