/*
 * Gives a pool its vault token accounts and LP mint by building instructions, sending them and
 * waiting for what they create. For two-token pools the pieces stay separate: one function sends
 * the account set-up, another only fills instructions that the caller must send. For N-token pools
 * pool_setup_vaults drives the whole sequence: it waits for the pool account, sends vault batches
 * through send_labelled_step, then sends one last transaction for the LP mint and the
 * registrations. Nothing is remembered between calls, so progress lives only on chain.
 */
#include "pool/pool_setup.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "core/accounts/npool_account.hpp"
#include "core/clock.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/send_result.hpp"
#include "core/std_instructions.hpp"
#include "core/well_known.hpp"
#include "pool/instructions.hpp"
#include "pool/printers.hpp"

namespace vmr {
namespace {

// Vault accounts created per transaction.
constexpr size_t kVaultsPerBatch = 3;
constexpr std::string_view kVaultsLabel = "Creating vault accounts";
constexpr std::string_view kLpMintLabel = "Creating LP mint and registering vaults";

}  // namespace

SendResult send_pool_account_setup(const RpcClient& client, const Signer& payer,
                                   const Keypair& lp_mint, const Pubkey& pool, const Pubkey& mint0,
                                   const Pubkey& mint1) {
  Instruction setup[4];
  // The account must be allocated and owned by the token program before it can be initialised as a
  // mint, so this instruction comes first. Instructions of one transaction succeed or fail
  // together, so no half-made mint is left behind.
  build_system_create_account_ix(setup[0], payer.pubkey, lp_mint.public_key, kMintAccountLamports,
                                 kMintAccountSize, kTokenProgramId);
  build_token_initialize_mint2_ix(setup[1], lp_mint.public_key, kLpMintDecimals, pool);
  build_ata_create_idempotent_ix(setup[2], payer.pubkey, pool, mint0, kTokenProgramId);
  build_ata_create_idempotent_ix(setup[3], payer.pubkey, pool, mint1, kTokenProgramId);
  // The system program demands the signature of the account being created, so the mint's own key
  // signs beside the payer.
  const Signer signers[] = {payer, Signer{lp_mint, lp_mint.public_key}};
  return send_and_confirm(client, setup, payer.pubkey, signers,
                          creation_send_options(kCreationSetupUnits));
}

void build_pool_init_ixs(std::span<Instruction, 3> out, const Pubkey& program, const Pubkey& pool,
                         const Pubkey& vault0, const Pubkey& vault1, const Pubkey& lp_mint,
                         const Pubkey& payer) {
  build_init_vault0_ix(out[0], program, pool, vault0, payer, kSystemProgramId);
  build_init_vault1_ix(out[1], program, pool, vault1, payer, kSystemProgramId);
  build_init_lp_mint_ix(out[2], program, pool, lp_mint, payer, kSystemProgramId);
}

Result<Keypair> fresh_keypair(const Seams& seams) {
  SecretBytes<32> seed;
  // A failed random read returns here, before a key could be derived from an unfilled seed.
  if (auto r = seams.random_bytes(seed.span()); !r) return fail(r.error());
  return keypair_from_seed(seed.span());
}

CommandResult stop_unless_reachable(const Result<std::optional<AccountInfo>>& read) {
  // A successful read passes whether or not it found an account, so the caller has to inspect the
  // optional itself to refuse an existing pool.
  if (!read && is_network_error(read.error())) {
    print_error_fetch_pool_failed(read.error());
    return fail(read.error());
  }
  return {};
}

bool wait_for_account(const RpcClient& client, const Pubkey& address, size_t min_data_len) {
  for (int read = 0; read < kAccountWaitReads; ++read) {
    auto info = rpc_get_account_info(client, address, "confirmed");
    // The checks run from outer to inner: the read worked, the account exists, its data is long
    // enough. Reordering them would dereference an empty value.
    if (info && info->has_value() && (*info)->data.size() >= min_data_len) return true;
    // The sleep follows the last miss too, so giving up takes 40 x 500 ms = 20 s plus the time of
    // the reads.
    client.seams.sleep_ms(kAccountWaitSleepMs);
  }
  return false;
}

Result<void> send_labelled_step(const RpcClient& client, std::span<const Instruction> instructions,
                                const Pubkey& fee_payer, std::span<const Signer> signers,
                                std::string_view label) {
  eprint("{}...\n", label);
  SendResult result =
      send_and_confirm(client, instructions, fee_payer, signers, creation_send_options());
  if (auto error = send_result_to_error(result)) {
    eprint("{} did not confirm: error.{}\n", label, error_name(*error));
    return fail(*error);
  }
  return {};
}

Result<void> pool_setup_vaults(const RpcClient& client, const Pubkey& program_id,
                               const Signer& payer, const Pubkey& npool,
                               std::span<const Pubkey> mints) {
  if (!wait_for_account(client, npool, kNPoolAccountSize)) {
    stderr_write(
        "Pool account not readable after createpn confirmation. The pool exists but has no "
        "vaults.\n");
    return fail(Error::ConfirmationTimeout);
  }
  // The key pair is drawn before anything is sent, so a failing random source costs no fees. It is
  // kept only in memory, so each run uses a new LP mint address.
  auto lp_mint = fresh_keypair(client.seams);
  if (!lp_mint) return fail(lp_mint.error());
  // A failed rent query does not stop the run; the fixed lamport amount is used instead.
  const uint64_t lp_lamports =
      rpc_get_min_rent_exemption(client, kMintAccountSize).value_or(kMintAccountLamports);

  const Signer payer_only[] = {payer};
  // With 8 mints the batches cover indices 0-2, 3-5 and 6-7; the inner bound trims the last one.
  // The first batch that fails ends the run.
  for (size_t first = 0; first < mints.size(); first += kVaultsPerBatch) {
    std::vector<Instruction> batch;
    for (size_t i = first; i < std::min(first + kVaultsPerBatch, mints.size()); ++i) {
      build_ata_create_idempotent_ix(batch.emplace_back(), payer.pubkey, npool, mints[i],
                                     kTokenProgramId);
    }
    if (auto r = send_labelled_step(client, batch, payer.pubkey, payer_only, kVaultsLabel); !r) {
      return r;
    }
  }

  const Pubkey& program = program_id;
  // The first two slots are sized up front for the mint's creation and initialisation. One
  // registration per vault and one for the LP mint follow, so 8 mints give 2 + 8 + 1 = 11
  // instructions.
  std::vector<Instruction> final_step(2);
  build_system_create_account_ix(final_step[0], payer.pubkey, lp_mint->public_key, lp_lamports,
                                 kMintAccountSize, kTokenProgramId);
  build_token_initialize_mint2_ix(final_step[1], lp_mint->public_key, kLpMintDecimals, npool);
  for (size_t i = 0; i < mints.size(); ++i) {
    auto vault = derive_pool_vault(npool, mints[i]);
    if (!vault) {
      eprint("Failed to derive vault ATA for token {}.\n", i);
      return fail(Error::InvalidArgument);
    }
    // The position in mints becomes the vault's index, so mints must keep the pool's order and its
    // indices must fit in a uint8_t.
    build_register_npool_vault_ix(final_step.emplace_back(), program, npool, *vault, payer.pubkey,
                                  static_cast<uint8_t>(i));
  }
  build_register_npool_lp_mint_ix(final_step.emplace_back(), program, npool, lp_mint->public_key,
                                  payer.pubkey);
  const Signer signers[] = {payer, Signer{*lp_mint, lp_mint->public_key}};
  return send_labelled_step(client, final_step, payer.pubkey, signers, kLpMintLabel);
}

}  // namespace vmr
