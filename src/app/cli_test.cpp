#include "app/cli.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/output.hpp"

namespace vmr::app {
namespace {

TEST(ExitStatus, NetworkFailuresTwoOnChainFailuresThreeEverythingElseOne) {
  struct Case {
    Error error;
    uint8_t status;
  };
  const Case cases[] = {
      {Error::RpcError, 2},
      {Error::ConnectionRefused, 2},
      {Error::Timeout, 2},
      {Error::HttpError, 2},
      {Error::NetworkUnreachable, 2},
      {Error::CurlFailed, 2},
      {Error::RateLimited, 2},
      {Error::ServerError, 2},
      {Error::RpcFailed, 2},
      {Error::TxRejected, 2},
      {Error::AccountNotFound, 3},
      {Error::TransactionFailed, 3},
      {Error::SimulationFailed, 3},
      {Error::InsufficientBalance, 3},
      {Error::ProgramError, 3},
      {Error::InvalidArgument, 1},
      {Error::MissingArgument, 1},
      {Error::ConfirmationTimeout, 1},
      {Error::FileNotFound, 1},
      {Error::OutOfMemory, 1},
      {Error::CommandFailed, 1},
      {Error::WrongPassword, 1},
      {Error::StoreDamaged, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(error_name(c.error)));
    EXPECT_EQ(exit_status_for_error(c.error), c.status);
  }
}

TEST(StartUpMessages, ExactTexts) {
  std::string captured;
  set_stderr_capture(&captured);
  print_error(Error::InvalidCharacter);
  print_error_message("boom");
  print_invalid_network("mainnet-beta");
  print_unknown_flag("-x");
  set_stderr_capture(nullptr);
  EXPECT_EQ(captured,
            "error: InvalidCharacter\n"
            "Error: boom\n"
            "Error: Invalid network 'mainnet-beta'. Must be: mainnet, devnet, testnet, or "
            "localhost\n"
            "Error: unknown flag '-x'. Run `vmr --help` for the global flags.\n");
}

}  // namespace
}  // namespace vmr::app
