// Hot paths of the core: base58 text of keys and signatures both ways, base64 account data,
// program-derived addresses and compiling and signing a typical swap transaction beside one raw
// OpenSSL signature of its message. Run with `make bench`.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "core/accounts/pool_account.hpp"
#include "core/base58.hpp"
#include "core/base64.hpp"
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

void BM_Base58DecodeSignature(benchmark::State& state) {
  Signature sig;
  for (size_t i = 0; i < sig.bytes.size(); ++i) sig.bytes[i] = static_cast<uint8_t>(i * 37 + 11);
  const std::string text = to_base58(sig);
  for (auto _ : state) benchmark::DoNotOptimize(signature_from_base58(text));
}
BENCHMARK(BM_Base58DecodeSignature);

// The data of one pool account as a getProgramAccounts reply gives it (1,024 bytes).
void BM_Base64DecodePoolAccount(benchmark::State& state) {
  std::vector<uint8_t> data(kPoolAccountSize);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  const std::string text = base64_encode(data);
  std::vector<uint8_t> out(data.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(base64_decode_into(text, out));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Base64DecodePoolAccount);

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
struct SwapFixture {
  Signer signer;
  std::vector<Instruction> ixs;
  Blockhash blockhash;

  SwapFixture() : ixs(8) {
    std::array<uint8_t, 32> seed{};
    seed.fill(7);
    const Keypair kp = keypair_from_seed(seed).value();
    signer = Signer{kp, kp.public_key};
    const Pubkey user = signer.pubkey, mint_out = filled(0x22), program = filled(0x55);
    const Pubkey pool = filled(0x60), vault0 = filled(0x61), vault1 = filled(0x62);
    const Pubkey wsol_account = derive_ata(user, kWrappedSolMint, kTokenProgramId).value();
    const Pubkey out_account = derive_ata(user, mint_out, kTokenProgramId).value();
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
    build_token_close_account_ix(ixs[7], wsol_account, user, user, kTokenProgramId);
    blockhash.fill(0x42);
  }
};

// One Ed25519 signature of `message` straight through OpenSSL, the key built once by the caller
// and a fresh signing context per signature: the baseline of compile-and-sign.
bool raw_sign(EVP_PKEY* key, const std::vector<uint8_t>& message, std::array<uint8_t, 64>& sig) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  size_t len = sig.size();
  const bool ok = ctx != nullptr && EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
                  EVP_DigestSign(ctx, sig.data(), &len, message.data(), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  return ok;
}

struct RawKey {
  explicit RawKey(const Signer& s)
      : key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, s.keypair.secret.data(), 32)) {}
  ~RawKey() { EVP_PKEY_free(key); }
  EVP_PKEY* key;
};

std::vector<uint8_t> swap_message(const SwapFixture& f) {
  const Signer signers[] = {f.signer};
  return serialize_message(compile_and_sign(f.ixs, f.signer.pubkey, signers, f.blockhash).value());
}

// Compiling the swap, signing it and writing its wire form, with a signer made once (as the
// send engine holds one for a whole command). The counter x_raw_sign is its time over one raw
// signature of the same message, both timed here one after the other (goal: at most 1.5).
void BM_CompileAndSignSwap(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const SwapFixture f;
  const Signer signers[] = {f.signer};
  const auto start = Clock::now();
  for (auto _ : state) {
    auto tx = compile_and_sign(f.ixs, f.signer.pubkey, signers, f.blockhash);
    benchmark::DoNotOptimize(serialize_transaction(tx.value()));
  }
  const double ours = std::chrono::duration<double>(Clock::now() - start).count();
  const std::vector<uint8_t> message = swap_message(f);
  const RawKey raw(f.signer);
  std::array<uint8_t, 64> sig{};
  const auto raw_start = Clock::now();
  for (benchmark::IterationCount i = 0; i < state.iterations(); ++i) {
    if (!raw_sign(raw.key, message, sig)) state.SkipWithError("OpenSSL refused to sign");
    benchmark::DoNotOptimize(sig);
  }
  const double baseline = std::chrono::duration<double>(Clock::now() - raw_start).count();
  if (baseline > 0) state.counters["x_raw_sign"] = ours / baseline;
}
BENCHMARK(BM_CompileAndSignSwap);

// The baseline on its own row.
void BM_RawEd25519SignSwapMessage(benchmark::State& state) {
  const SwapFixture f;
  const std::vector<uint8_t> message = swap_message(f);
  const RawKey raw(f.signer);
  std::array<uint8_t, 64> sig{};
  for (auto _ : state) {
    if (!raw_sign(raw.key, message, sig)) state.SkipWithError("OpenSSL refused to sign");
    benchmark::DoNotOptimize(sig);
  }
}
BENCHMARK(BM_RawEd25519SignSwapMessage);

}  // namespace
}  // namespace vmr
