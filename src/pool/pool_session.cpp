/*
 * Prepares what a sending pool subcommand needs before it builds instructions: a session with
 * signer and client, and the pool. Two of the openings read the pool through the session's own
 * client, the stricter one adding an authority check; the third just decodes the pool word. Each
 * step returns at its first failure, so the order of the steps decides which message the user
 * sees.
 */
#include "pool/pool_session.hpp"

#include <utility>

#include "core/config.hpp"
#include "core/console.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/well_known.hpp"

namespace vmr {

Result<PoolSession> open_pool_session(const Context& ctx, const SendFlags& flags,
                                      const SignerWording& signer, const Pubkey& pool,
                                      std::string_view pool_text, const PoolReadWording& read) {
  auto session = open_send_session(ctx, flags, signer);
  if (!session) return fail(session.error());
  auto account = read_pool(session->client, session->program_id(), pool, pool_text, read);
  if (!account) return fail(account.error());
  // The session is moved out only now, after read_pool has finished with its client and program
  // id.
  return PoolSession{std::move(*session), *account};
}

Result<PoolSession> open_admin_session(const Context& ctx, const SendFlags& flags,
                                       const Pubkey& pool, std::string_view pool_text,
                                       const SignerWording& signer) {
  auto opened = open_pool_session(ctx, flags, signer, pool, pool_text, kPlainPoolRead);
  if (!opened) return fail(opened.error());
  const Pubkey& authority = opened->pool.authority;
  // The authority is known only from the decoded pool, so this check has to follow the read.
  if (!pubkey_equal(authority, opened->session.signer.public_key)) {
    stderr_write("Error: Wallet is not pool authority.\n");
    // The label is 22 characters long, so a width of 23 leaves one space before the key.
    print_field("       Pool authority:", 23, to_base58(authority));
    return fail(Error::NotAuthority);
  }
  return opened;
}

Result<PoolWordSession> open_session_naming_pool(const Context& ctx, const SendFlags& flags,
                                                 const SignerWording& signer,
                                                 std::string_view pool_text,
                                                 PoolWordRefusal refusal) {
  const auto& config = ctx.config();
  if (!config) return fail(config.error());
  auto path = named_signer_path(flags, *config, signer);
  if (!path) return fail(path.error());
  // With both a bad pool word and an unreadable keypair file, the pool message is the one printed.
  auto pool = parse_pool_word(pool_text, refusal);
  if (!pool) return fail(pool.error());
  auto keypair = load_signer_file(*path, signer);
  if (!keypair) return fail(keypair.error());
  // The client is built from the configuration before the return statement hands the configuration
  // over.
  RpcClient client = ctx.rpc_client(*config);
  return PoolWordSession{SendSession{std::move(*config), *keypair, std::move(client), flags},
                         *pool};
}

Result<UserTokenAccounts> derive_user_token_accounts(const Pubkey& user, const PoolAccount& pool) {
  // Derived from keys alone: success doesn't mean that the account exists on chain.
  auto token0 = derive_ata(user, pool.mint0, kTokenProgramId);
  if (!token0) {
    stderr_write("Error: Failed to derive token 0 ATA\n");
    return fail(Error::InvalidArgument);
  }
  auto token1 = derive_ata(user, pool.mint1, kTokenProgramId);
  if (!token1) {
    stderr_write("Error: Failed to derive token 1 ATA\n");
    return fail(Error::InvalidArgument);
  }
  return UserTokenAccounts{*token0, *token1};
}

}  // namespace vmr
