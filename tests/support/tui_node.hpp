// The local node for terminal-application runs: emptied, then holding every account of the
// terminal application's fixture under the default program id.
#pragma once

#include <string>
#include <vector>

#include "core/settings.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"
#include "support/tui_state_fixture.hpp"

namespace vmr::testing {

inline void load_tui_fixture_into_node(LocalNode& node) {
  node.reset();
  std::vector<std::string> accounts;
  for (const auto& a : tui_fixture_accounts()) {
    accounts.push_back(node_account_json(a.address, default_program_id(), a.data));
  }
  node.admin("accounts", node_accounts_json(accounts));
}

}  // namespace vmr::testing
