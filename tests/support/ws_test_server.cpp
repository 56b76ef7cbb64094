/*
 * Runs the WebSocket script as a child process and builds URLs from the child's port.
 */
#include "support/ws_test_server.hpp"

namespace vmr::testing {

namespace {

ChildServerOptions ws_server_options() {
  ChildServerOptions options;
  // Port 0 makes the system choose a free port.
  options.argv = node_script_argv("ws_server.mjs", {"--port", "0"});
  return options;
}

}  // namespace

WsTestServer::WsTestServer() : child_(ws_server_options()) {}

std::string WsTestServer::url(std::string_view path_and_query) const {
  return "ws://127.0.0.1:" + std::to_string(port()) + std::string(path_and_query);
}

}  // namespace vmr::testing
