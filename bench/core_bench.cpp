// Hot paths of the core: base58 text of keys, program-derived addresses and compiling and signing
// a typical swap transaction. Run with `make bench`.
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "core/base58.hpp"
#include "core/crypto.hpp"
#include "core/ed25519_curve.hpp"
#include "core/pda.hpp"
#include "core/std_instructions.hpp"
#include "core/transaction.hpp"
#include "core/well_known.hpp"

namespace vmr {
namespace {

Pubkey filled(uint8_t v) {
  Pubkey k;
  k.bytes.fill(v);
  return k;
}

void BM_Base58EncodePubkey(benchmark::State& state) {
  const Pubkey key = kTokenProgramId;
  std::array<char, kPubkeyBase58Max> buf{};
  for (auto _ : state) benchmark::DoNotOptimize(pubkey_to_base58(key, buf));
}
BENCHMARK(BM_Base58EncodePubkey);

void BM_Base58DecodePubkey(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(pubkey_from_base58("TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA"));
  }
}
BENCHMARK(BM_Base58DecodePubkey);

void BM_Base58EncodeSignature(benchmark::State& state) {
  Signature sig;
  for (size_t i = 0; i < sig.bytes.size(); ++i) sig.bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  char buf[kSignatureBase58Max];
  for (auto _ : state) benchmark::DoNotOptimize(signature_to_base58(sig, buf, sizeof buf));
}
BENCHMARK(BM_Base58EncodeSignature);

void BM_IsOnCurve(benchmark::State& state) {
  const Sha256Digest digest = sha256(std::string_view("curve"));
  for (auto _ : state) benchmark::DoNotOptimize(is_on_curve(digest));
}
BENCHMARK(BM_IsOnCurve);

// Seeds "pool" and a mint: bumps 255 to 250 lie on the curve, so seven candidates are tried.
void BM_FindProgramAddressPool(benchmark::State& state) {
  Pubkey program;
  for (size_t i = 0; i < 32; ++i) program.bytes[i] = static_cast<uint8_t>(i + 1);
  const Pubkey mint = filled(0x11);
  const PdaSeed seeds[] = {PdaSeed::text("pool"), PdaSeed::key(mint)};
  for (auto _ : state) benchmark::DoNotOptimize(find_program_address(seeds, program));
}
BENCHMARK(BM_FindProgramAddressPool);

void BM_DeriveAta(benchmark::State& state) {
  const Pubkey owner = filled(0x33);
  for (auto _ : state) {
    benchmark::DoNotOptimize(derive_ata(owner, kWrappedSolMint, kTokenProgramId));
  }
}
BENCHMARK(BM_DeriveAta);

// A swap selling wrapped SOL as the send engine hands it over: compute-unit limit and price, two
// idempotent token-account creations, wrapping transfer and SyncNative, the pool's swap (7
// accounts, 26 data bytes) and closing the wrapped-SOL account. One signer.
void BM_CompileAndSignSwap(benchmark::State& state) {
  std::array<uint8_t, 32> seed{};
  seed.fill(7);
  const Keypair kp = keypair_from_seed(seed).value();
  const Signer signer{kp, kp.public_key};
  const Pubkey user = signer.pubkey, mint_out = filled(0x22), program = filled(0x55);
  const Pubkey pool = filled(0x60), vault0 = filled(0x61), vault1 = filled(0x62);
  const Pubkey wsol_account = derive_ata(user, kWrappedSolMint, kTokenProgramId).value();
  const Pubkey out_account = derive_ata(user, mint_out, kTokenProgramId).value();

  std::vector<Instruction> ixs(8);
  build_set_compute_unit_limit_ix(ixs[0], 200000);
  build_set_compute_unit_price_ix(ixs[1], 5000);
  build_ata_create_idempotent_ix(ixs[2], user, user, kWrappedSolMint, kTokenProgramId);
  build_ata_create_idempotent_ix(ixs[3], user, user, mint_out, kTokenProgramId);
  build_system_transfer_ix(ixs[4], user, wsol_account, 1000000000);
  build_token_sync_native_ix(ixs[5], wsol_account);
  Instruction& swap = ixs[6];
  swap.reset(program);
  const AccountMeta metas[] = {
      AccountMeta::writable(pool),           AccountMeta::writable(vault0),
      AccountMeta::writable(vault1),         AccountMeta::writable(wsol_account),
      AccountMeta::writable(out_account),    AccountMeta::writable_signer(user),
      AccountMeta::readonly(kTokenProgramId)};
  (void)swap.add_accounts(metas);
  const std::array<uint8_t, 26> data{0xC8, 0x87, 0x75, 0xE1, 0x91, 0x9E, 0xC6, 0x82, 0, 1};
  (void)swap.add_data(data);
  build_token_close_account_ix(ixs[7], wsol_account, user, user);
  Blockhash blockhash;
  blockhash.fill(0x42);
  const Signer signers[] = {signer};

  for (auto _ : state) {
    auto tx = compile_and_sign(ixs, user, signers, blockhash);
    benchmark::DoNotOptimize(serialize_transaction(tx.value()));
  }
}
BENCHMARK(BM_CompileAndSignSwap);

}  // namespace
}  // namespace vmr
