/*
 * Carries a `cl` subcommand from loaded configuration to sent transaction. open_cl_session must
 * come first, since the other functions take its ClSession for the program id, signer, client and
 * options. read_cl_pool then supplies the mints that derive_cl_user_tokens needs, while
 * derive_cl_state needs only the pool's address. send_cl_instruction comes last, with an
 * instruction the caller has built from those addresses.
 */
#include "protocol/cl/session.hpp"

#include "core/output.hpp"
#include "core/well_known.hpp"
#include "pool/pool_read.hpp"
#include "pool/printers.hpp"
#include "protocol/cl/instructions.hpp"

namespace vmr {
namespace {

// Fits the printer to the load_failed callback, which also passes a text; that text is dropped, so
// the message shows only the error.
void print_load_failed(std::string_view, Error error) { print_error_keypair_load_failed(error); }

}  // namespace

Result<ClSession> open_cl_session(const FrameOptions& options, bool authority_hint) {
  auto config = load_config();
  if (!config) return fail(config.error());
  SignerMessages messages;
  messages.no_keypair = authority_hint ? print_error_no_keypair_hint : print_error_no_keypair;
  messages.load_failed = print_load_failed;
  messages.print_wallet = false;
  auto signer = load_frame_signer(options.keypair_path, *config, messages);
  if (!signer) return fail(signer.error());
  // The client is made while `config` is still whole; the return below moves it into the session,
  // so nothing may read it afterwards.
  RpcClient client = rpc_client_for(*config);
  return ClSession{std::move(*config), *signer, std::move(client), options};
}

Result<PoolAccount> read_cl_pool(const ClSession& session, const Pubkey& pool) {
  auto account = read_pool_account(session.client, session.config.program_id, pool,
                                   print_error_fetching_pool, Error::RpcError);
  if (!account) return fail(account.error());
  // Two layers are unwrapped here: the outer Result says whether the read worked, the inner
  // optional whether the account exists. Dereferencing it before this check would be undefined for
  // an absent pool.
  if (!account->has_value()) {
    print_error_pool_not_found();
    return fail(Error::InvalidArgument);
  }
  auto decoded = parse_pool_account((*account)->data);
  if (!decoded) {
    print_error_invalid_pool_data();
    return fail(Error::InvalidArgument);
  }
  return *decoded;
}

Result<Pubkey> derive_cl_state(const ClSession& session, const Pubkey& pool) {
  auto state = derive_cl_state_pda(session.config.program_id, pool);
  if (!state) {
    stderr_write("Error: Failed to derive CL state PDA\n");
    return fail(Error::InvalidArgument);
  }
  return state->address;
}

Result<UserTokenAccounts> derive_cl_user_tokens(const ClSession& session, const PoolAccount& pool) {
  const Pubkey& user = session.signer.public_key;
  // The token program is one of the address seeds, so these are the accounts under kTokenProgramId
  // only.
  auto token0 = derive_ata(user, pool.mint0, kTokenProgramId);
  if (!token0) {
    stderr_write("Error: Failed to derive token0 ATA\n");
    return fail(Error::InvalidArgument);
  }
  auto token1 = derive_ata(user, pool.mint1, kTokenProgramId);
  if (!token1) {
    stderr_write("Error: Failed to derive token1 ATA\n");
    return fail(Error::InvalidArgument);
  }
  return UserTokenAccounts{*token0, *token1};
}

CommandResult send_cl_instruction(const ClSession& session, const Instruction& ix,
                                  uint32_t compute_units, std::string_view pool_text,
                                  std::optional<uint8_t> next_steps_action) {
  const SendResult result = send_frame_transaction(session.client, std::span(&ix, 1),
                                                   session.signer, session.options, compute_units);
  // A failed send is not returned early: its result goes through the same report, which decides
  // what the command returns.
  return finish_frame_send(result, session.config.network, pool_text, next_steps_action);
}

}  // namespace vmr
