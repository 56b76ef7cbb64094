// The WebSocket test server (tests/localnet/ws_server.mjs) on 127.0.0.1, started for as long as
// this object lives. The paths it serves pick its behaviour; see the script's header.
#pragma once

#include <string>
#include <string_view>

#include "support/child_server.hpp"

namespace vmr::testing {

class WsTestServer {
 public:
  // Starts the server on a free port; throws when it does not come up.
  WsTestServer();

  int port() const { return child_.port(); }
  // "ws://127.0.0.1:<port>" followed by `path_and_query`.
  std::string url(std::string_view path_and_query) const;

 private:
  ChildServer child_;
};

}  // namespace vmr::testing
