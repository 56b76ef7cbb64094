// A local node prepared for `vmr farm`: the trading fixture's funded signer, pools and mints, plus
// farm and position accounts preloaded under the program, and `vmr farm` run against the node.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cli/pool_trade_fixture.hpp"
#include "support/vmr_in_process.hpp"

namespace vmr::testing {

class FarmFixture : public PoolTradeFixture {
 protected:
  // Runs `vmr --rpc-url <node> farm <words...>`, with the signer's keypair configured or not.
  VmrRun run_farm(const std::vector<std::string>& words, bool with_keypair = true,
                  std::map<std::string, std::string> env = {}) {
    return run_family("farm", words, with_keypair, std::move(env));
  }
  void preload_farm(const Pubkey& at, const FarmFields& f) {
    preload(at, default_program_id(), farm_account(f).bytes());
  }
  void preload_position(const Pubkey& at, const UserFarmFields& f) {
    preload(at, default_program_id(), user_farm_account(f).bytes());
  }
};

}  // namespace vmr::testing
