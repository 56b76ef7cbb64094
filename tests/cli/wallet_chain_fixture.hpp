// Token state made by the runtime itself on the local node, for the wallet queries and the wallet
// tools: mints created and initialised by the SPL Token program, associated accounts created by
// the ATA program, tokens minted and moved by real transfers and SOL paid by real transfers. Only
// the protocol's pool accounts (whose program is not deployed) are preloaded bytes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/base58.hpp"
#include "core/base64.hpp"
#include "core/crypto.hpp"
#include "core/instruction.hpp"
#include "core/pda.hpp"
#include "core/rpc.hpp"
#include "core/rpc_reads.hpp"
#include "core/send_engine.hpp"
#include "core/signer.hpp"
#include "core/std_instructions.hpp"
#include "core/well_known.hpp"
#include "support/local_node.hpp"

namespace vmr::testing {

class ChainTokens {
 public:
  static constexpr size_t kMintSize = 82;

  // A payer funded with 100 SOL; it is every mint's authority. The waits of the send engine on the
  // helper's client cost no time.
  explicit ChainTokens(LocalNode& node) : node_(node), client_{node.url(), false} {
    client_.seams.sleeper = [](uint64_t) {};
    payer = signer(0x7A);
    airdrop(payer.pubkey, 100'000'000'000);
  }
  ChainTokens(const ChainTokens&) = delete;
  ChainTokens& operator=(const ChainTokens&) = delete;

  // The key pair whose seed is 32 bytes of `fill`.
  static Signer signer(uint8_t fill) {
    std::array<uint8_t, 32> seed{};
    seed.fill(fill);
    Keypair kp = keypair_from_seed(seed).value();
    const Pubkey key = kp.public_key;
    return Signer{std::move(kp), key};
  }

  std::string airdrop(const Pubkey& to, uint64_t lamports) {
    return node_.admin("airdrop", R"({"address":")" + to_base58(to) + R"(","lamports":)" +
                                      std::to_string(lamports) + "}");
  }

  // A new SPL Token mint at the key of `fill`, created by the System program and initialised by
  // the Token program.
  Pubkey create_mint(uint8_t fill, uint8_t decimals) {
    Signer mint = signer(fill);
    const uint64_t rent = rpc_get_min_rent_exemption(client_, kMintSize).value();
    std::vector<Instruction> ixs(2);
    build_system_create_account_ix(ixs[0], payer.pubkey, mint.pubkey, rent, kMintSize,
                                   kTokenProgramId);
    build_token_initialize_mint2_ix(ixs[1], mint.pubkey, decimals, payer.pubkey);
    const Pubkey key = mint.pubkey;
    send(ixs, {payer.keypair, payer.pubkey}, &mint);
    return key;
  }

  // `count` new mints at the keys of `first_fill`, `first_fill` + 1, ..., four to a transaction.
  std::vector<Pubkey> create_mints(uint8_t first_fill, size_t count, uint8_t decimals) {
    constexpr size_t kPerTransaction = 4;
    const uint64_t rent = rpc_get_min_rent_exemption(client_, kMintSize).value();
    std::vector<Pubkey> mints;
    for (size_t start = 0; start < count; start += kPerTransaction) {
      std::vector<Instruction> ixs;
      std::vector<Signer> signers = {payer};
      for (size_t i = start; i < std::min(count, start + kPerTransaction); ++i) {
        Signer mint = signer(static_cast<uint8_t>(first_fill + i));
        Instruction& create = ixs.emplace_back();
        build_system_create_account_ix(create, payer.pubkey, mint.pubkey, rent, kMintSize,
                                       kTokenProgramId);
        build_token_initialize_mint2_ix(ixs.emplace_back(), mint.pubkey, decimals, payer.pubkey);
        mints.push_back(mint.pubkey);
        signers.push_back(std::move(mint));
      }
      send_signed(ixs, signers);
    }
    return mints;
  }

  // Mints amounts[i] of mints[i] into the owner's associated accounts, five mints to a
  // transaction.
  void mint_many(const Pubkey& owner, const std::vector<Pubkey>& mints,
                 const std::vector<uint64_t>& amounts) {
    constexpr size_t kPerTransaction = 5;
    for (size_t start = 0; start < mints.size(); start += kPerTransaction) {
      std::vector<Instruction> ixs;
      for (size_t i = start; i < std::min(mints.size(), start + kPerTransaction); ++i) {
        const Pubkey ata = derive_ata(owner, mints[i], kTokenProgramId).value();
        Instruction& create = ixs.emplace_back();
        build_ata_create_idempotent_ix(create, payer.pubkey, owner, mints[i], kTokenProgramId);
        build_token_mint_to_ix(ixs.emplace_back(), mints[i], ata, payer.pubkey, amounts[i]);
      }
      send_signed(ixs, {payer});
    }
  }

  // Mints `amount` into the owner's associated account, which the ATA program creates first when
  // it is missing. Gives that account.
  Pubkey mint_to(const Pubkey& owner, const Pubkey& mint, uint64_t amount) {
    const Pubkey ata = derive_ata(owner, mint, kTokenProgramId).value();
    std::vector<Instruction> ixs(2);
    build_ata_create_idempotent_ix(ixs[0], payer.pubkey, owner, mint, kTokenProgramId);
    build_token_mint_to_ix(ixs[1], mint, ata, payer.pubkey, amount);
    send(ixs, {payer.keypair, payer.pubkey});
    return ata;
  }

  // An empty associated account of `owner` for `mint`.
  Pubkey open_account(const Pubkey& owner, const Pubkey& mint) {
    std::vector<Instruction> ixs(1);
    build_ata_create_idempotent_ix(ixs[0], payer.pubkey, owner, mint, kTokenProgramId);
    send(ixs, {payer.keypair, payer.pubkey});
    return derive_ata(owner, mint, kTokenProgramId).value();
  }

  // `from` moves `amount` of `mint` to `to`'s associated account (created by the payer when
  // missing). Gives the transaction's signature.
  std::string transfer_tokens(const Signer& from, const Pubkey& to, const Pubkey& mint,
                              uint64_t amount) {
    const Pubkey source = derive_ata(from.pubkey, mint, kTokenProgramId).value();
    const Pubkey destination = derive_ata(to, mint, kTokenProgramId).value();
    std::vector<Instruction> ixs(2);
    build_ata_create_idempotent_ix(ixs[0], payer.pubkey, to, mint, kTokenProgramId);
    build_token_transfer_ix(ixs[1], source, destination, from.pubkey, amount);
    return send(ixs, {payer.keypair, payer.pubkey}, &from);
  }

  // `from` pays `lamports` to `to`. Gives the signature.
  std::string pay(const Signer& from, const Pubkey& to, uint64_t lamports) {
    std::vector<Instruction> ixs(1);
    build_system_transfer_ix(ixs[0], from.pubkey, to, lamports);
    return send(ixs, from);
  }

  const RpcClient& client() const { return client_; }
  Signer payer;

 private:
  // Sends and confirms; the test fails when the transaction does not land.
  std::string send(const std::vector<Instruction>& ixs, const Signer& fee_payer,
                   const Signer* other = nullptr) {
    std::vector<Signer> signers = {fee_payer};
    if (other) signers.push_back(*other);
    return send_signed(ixs, signers);
  }
  // The first signer pays. No pre-flight: a transaction that fails still fails the test below.
  std::string send_signed(const std::vector<Instruction>& ixs, const std::vector<Signer>& signers) {
    SendOptions options;
    options.skip_preflight = true;
    const SendResult r = send_and_confirm(client_, ixs, signers[0].pubkey, signers, options);
    EXPECT_EQ(r.tag, SendResult::Tag::sent) << r.message;
    EXPECT_TRUE(r.confirmed);
    return to_base58(r.signature);
  }

  LocalNode& node_;
  RpcClient client_;
};

}  // namespace vmr::testing
