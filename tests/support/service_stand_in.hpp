// The product-service stand-in (tests/service/server.mjs) for tests: one per test process, started
// on first use with port 0 and stopped when the process ends. The test main resets it before every
// test case (reset_if_started), so each case starts with nothing scripted and an empty log. Point
// the program at it with VELMOR_SERVICE_URL=url(). The contract is in tests/service/README.md.
#pragma once

#include <initializer_list>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_server.hpp"

namespace vmr::testing {

// One scripted reply: the next `count` requests of `method` on `path` get it.
struct ScriptedReply {
  std::string method = "GET";  // "*" for any method
  // The path ("/v1/strategy/nl", any query); with "?" the whole target ("/pumpfun?limit=60");
  // ending in "*" every target that starts with the rest ("/vmrchat/rooms/*").
  std::string path;
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  int delay_ms = 0;     // wait before answering (or before a drop)
  bool stall = false;   // read the request, never answer
  bool drop = false;    // close the connection without an answer
  int count = 1;        // how many requests it answers
  bool always = false;  // answers every matching request until the reset
};

// One request the stand-in received (admin calls are not recorded).
struct RecordedRequest {
  std::string method;
  std::string path;                            // path and query, as sent
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;                            // read as UTF-8
};

class ServiceStandIn {
 public:
  // The process's stand-in, started on first call. Throws when it cannot start.
  static ServiceStandIn& instance();
  // Resets the process's stand-in when one was started; starts none.
  static void reset_if_started();

  ServiceStandIn(const ServiceStandIn&) = delete;
  ServiceStandIn& operator=(const ServiceStandIn&) = delete;

  std::string url() const;  // "http://127.0.0.1:<port>", the value for VELMOR_SERVICE_URL
  int port() const { return child_.port(); }

  // Adds replies after those already scripted. Throws when the stand-in refuses one.
  void script(const ScriptedReply& reply);
  void script(std::initializer_list<ScriptedReply> replies);
  void script(std::span<const ScriptedReply> replies);
  // Every request received since the last reset, oldest first.
  std::vector<RecordedRequest> requests();
  // Nothing scripted, an empty log, stalled connections closed.
  void reset();
  // An admin call; its reply body. Throws unless it answers 200. The helpers of a route with
  // admin calls of its own (tests/support/rh_stand_in.hpp) go through it.
  std::string admin(std::string_view method, std::string_view path, std::string body = {});

 private:
  ServiceStandIn();

  std::string ready_file_;
  ChildServer child_;
};

}  // namespace vmr::testing
