// A small HTTP/1.1 client for the tests' own calls to their stand-ins on 127.0.0.1 (admin calls,
// logs). Tests make thousands of these; a socket in the test process costs a fraction of a `curl`
// child each. One request per connection ("Connection: close"); the reply body may come with a
// Content-Length, chunked, or until the peer closes.
#pragma once

#include <string>
#include <string_view>

namespace vmr::testing {

struct LoopbackHttpReply {
  int status = 0;
  std::string body;
};

// Sends `method path` with `body` to 127.0.0.1:`port` and reads the whole reply. Throws
// std::runtime_error when the peer cannot be reached, closes early or sends no reply within
// `timeout_ms`.
LoopbackHttpReply loopback_http(int port, std::string_view method, std::string_view path,
                                std::string_view body, int timeout_ms = 30000);

// A port of 127.0.0.1 that nothing listens on: one the system just handed out and took back.
int closed_loopback_port();

}  // namespace vmr::testing
