#include "core/account_read.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.hpp"
#include "support/account_fixtures.hpp"
#include "support/captured_stderr.hpp"
#include "support/local_node.hpp"
#include "support/node_accounts.hpp"

namespace vmr {
namespace {

// The reader's words come from its caller: each failure prints the caller's line (placeholders
// filled) and ends with the caller's result, except another owner, which core words itself, and a
// network failure, which stays one whatever the caller's result.
TEST(AccountRead, EachFailureInTheCallersWords) {
  auto& node = testing::LocalNode::instance();
  node.reset();
  const Pubkey& program = default_program_id();
  const Pubkey ours = testing::fixture_key(0x71), foreign = testing::fixture_key(0x72),
               absent = testing::fixture_key(0x73), other_program = testing::fixture_key(0x74);
  node.admin("accounts",
             testing::node_accounts_json({
                 testing::node_account_json(ours, program, std::vector<uint8_t>(40, 7)),
                 testing::node_account_json(foreign, other_program, std::vector<uint8_t>(40, 7)),
             }));
  RpcClient client{node.url()};
  client.seams.sleeper = [](uint64_t) {};  // retries wait no real time
  constexpr AccountReadWording kWords{
      .fetch_failed = "Could not read the thing: {error}\n",
      .fetch_failed_result = Error::InvalidArgument,
      .not_found = "No thing at {account}\n",
      .not_found_result = Error::AccountNotFound,
      .invalid = "Thing too small\n",
  };
  struct Case {
    const char* name;
    Pubkey address;
    size_t min_size;
    const char* fault;  // a fault of the next getAccountInfo, or null
    std::string err;    // whole standard error; empty: the data comes back
    Error error;
  };
  const std::vector<Case> cases = {
      {"ours", ours, 40, nullptr, "", Error::InvalidArgument},
      {"absent", absent, 0, nullptr, "No thing at NAMED\n", Error::AccountNotFound},
      {"too small", ours, 41, nullptr, "Thing too small\n", Error::InvalidArgument},
      {"another owner", foreign, 0, nullptr,
       "Error: Account " + to_base58(foreign) + " is not owned by the program " +
           to_base58(program) + "\n",
       Error::InvalidAccountData},
      {"rpc error", ours, 0, R"({"method":"getAccountInfo","rpcError":{"code":-1,"message":"x"}})",
       "Could not read the thing: error.NoResult\n", Error::InvalidArgument},
      {"node down", ours, 0, R"({"method":"getAccountInfo","count":3,"status":503,"body":"busy"})",
       "Could not read the thing: error.ServerError\n", Error::ServerError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fault != nullptr) node.admin("faults", c.fault);
    testing::CapturedStderr err;
    auto data = read_program_account_data(client, program, c.address, "NAMED", kWords, c.min_size);
    EXPECT_EQ(err.text, c.err);
    if (c.err.empty()) {
      ASSERT_TRUE(data.has_value());
      EXPECT_EQ(*data, std::vector<uint8_t>(40, 7));
    } else {
      ASSERT_FALSE(data.has_value());
      EXPECT_EQ(data.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace vmr
