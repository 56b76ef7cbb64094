/*
 * Tests the compact length encoding, the key order and header, signing, the capacity limits and
 * the key lookup. Small builders make keys, signers and instructions from fill bytes, so each
 * input is reproducible and the expected indexes can be worked out by hand. One test compares the
 * whole wire form with fixed bytes; the others check fields of the compiled record or the error
 * returned. Tests about layout pass no signers at all, since a required signature without a signer
 * is left zero and is not an error.
 */
#include "core/transaction.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crypto.hpp"
#include "core/hex.hpp"
#include "core/std_instructions.hpp"
#include "core/well_known.hpp"
#include "support/account_fixtures.hpp"

namespace vmr {
namespace {

using testing::fixture_key;

// Distinct keys from a counter (bytes 2..3 hold it, so up to 65536 keys).
Pubkey numbered(uint32_t n, uint8_t tag = 0xA0) {
  Pubkey k = fixture_key(tag);
  // Low byte first: 258 puts 2 in byte 2 and 1 in byte 3. Numbers 65536 apart give the same key.
  k.bytes[2] = static_cast<uint8_t>(n);
  k.bytes[3] = static_cast<uint8_t>(n >> 8);
  return k;
}

// The seed is the same byte 32 times, so equal fill values always give the same key pair. The
// fixed wire bytes further down depend on this.
Signer signer_from_fill(uint8_t v) {
  std::array<uint8_t, 32> seed{};
  seed.fill(v);
  Keypair kp = keypair_from_seed(seed).value();
  return Signer{kp, kp.public_key};
}

Blockhash blockhash_of(uint8_t v) {
  Blockhash h;
  h.fill(v);
  return h;
}

Instruction make_ix(const Pubkey& program, std::vector<AccountMeta> metas,
                    std::vector<uint8_t> data = {}) {
  Instruction ix;
  ix.reset(program);
  // EXPECT is used because gtest's ASSERT macros need a function that returns void, and this one
  // returns the instruction.
  EXPECT_TRUE(ix.add_accounts(metas).has_value());
  EXPECT_TRUE(ix.add_data(data).has_value());
  return ix;
}

// Checks every required signature that is set against the message bytes inside the wire form.
void expect_signatures_verify(const SignedTransaction& tx, size_t expected_set) {
  const std::vector<uint8_t> wire = serialize_transaction(tx);
  const std::vector<uint8_t> message = serialize_message(tx);
  // What comes before the message is the signature count and the signatures. Comparing the rest of
  // the wire form with the message shows that the bytes checked below are also the bytes sent.
  const size_t prefix = wire.size() - message.size();
  ASSERT_EQ(std::vector<uint8_t>(wire.begin() + static_cast<ptrdiff_t>(prefix), wire.end()),
            message);
  size_t set = 0;
  for (size_t i = 0; i < tx.signatures.size(); ++i) {
    // A zero slot is passed over here, so the count compared at the end is what catches a
    // signature that is missing.
    if (tx.signatures[i] == Signature{}) continue;
    ++set;
    EXPECT_TRUE(ed25519_verify(tx.account_keys[i], message, tx.signatures[i])) << "signature " << i;
  }
  EXPECT_EQ(set, expected_set);
}

TEST(Transaction, CompactU16Vectors) {
  // The values sit on both sides of each length change: 127 and 128, then 16383 and 16384. For
  // 16384 the two lowest groups of seven bits are zero, giving 80 80, and the 1 that is left ends
  // the number. For 65535 two full groups give ff ff and the remaining two bits give 03.
  const struct {
    uint16_t value;
    const char* hex;
  } cases[] = {{0, "00"},       {127, "7f"},       {128, "8001"},
               {16383, "ff7f"}, {16384, "808001"}, {65535, "ffff03"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::vector<uint8_t> out = {0xEE};  // appends, keeps what is there
    encode_compact_u16(out, c.value);
    EXPECT_EQ(hex_encode(out), std::string("ee") + c.hex);
  }
}

// A transaction with duplicate keys and mixed flags: a read-only signer that signs writable in a
// later instruction, an account read-only in one instruction and writable in another, the fee
// payer repeated as a read-only account, and the System program both as program and account.
// The expected wire bytes (signatures included: Ed25519 is deterministic) were produced by an
// independent implementation, @solana/kit's legacy message compiler and signer, for the same
// keys, seeds and blockhash. Inside each class the keys here first appear in the order that
// compiler sorts them, so both orders agree.
TEST(Transaction, CompileAndSignMatchesIndependentImplementation) {
  const Signer payer = signer_from_fill(1), s2 = signer_from_fill(2), s3 = signer_from_fill(3);
  // Pins the step from seed to public key first, so that a difference there is not mistaken for an
  // error in the compiler.
  ASSERT_EQ(to_base58(payer.pubkey), "AKnL4NNf3DGWZJS6cPknBuEGnVsV4A4m5tgebLHaRSZ9");
  const Pubkey a = fixture_key(0x44), b = fixture_key(0x55), r = fixture_key(0x66);
  Pubkey x;
  for (size_t i = 0; i < 32; ++i) x.bytes[i] = static_cast<uint8_t>(i + 1);
  // At 130 bytes the data length no longer fits seven bits, so the wire form carries a two-byte
  // length, 82 01, inside an instruction.
  std::vector<uint8_t> data130(130);
  for (size_t i = 0; i < data130.size(); ++i) data130[i] = static_cast<uint8_t>(i);

  std::vector<Instruction> ixs(3);
  build_system_transfer_ix(ixs[0], payer.pubkey, a, 1000);
  // The read-only mentions of s2 and b are raised by the next instruction, while the payer and the
  // System program were already seen in the transfer and add no second entry.
  ixs[1] = make_ix(x,
                   {AccountMeta::readonly_signer(s2.pubkey), AccountMeta::readonly(b),
                    AccountMeta::readonly(payer.pubkey), AccountMeta::readonly(r),
                    AccountMeta::readonly(kSystemProgramId)},
                   data130);
  ixs[2] = make_ix(x, {AccountMeta::writable(b), AccountMeta::writable_signer(s2.pubkey),
                       AccountMeta::readonly_signer(s3.pubkey), AccountMeta::readonly(a)});
  const Signer signers[] = {payer, s2, s3};

  auto tx = compile_and_sign(ixs, payer.pubkey, signers, blockhash_of(0x77));
  ASSERT_TRUE(tx.has_value()) << error_name(tx.error());

  // The three signers are the payer, s2 and s3, and only s3 stays read-only. The three read-only
  // non-signers are the System program, x and r; a is writable through the transfer and b through
  // the last instruction.
  EXPECT_EQ(tx->header, (MessageHeader{3, 1, 3}));
  // The System program precedes x because it is the first instruction's program, and r comes after
  // x because a program id is walked before its accounts.
  const std::vector<Pubkey> keys = {payer.pubkey,     s2.pubkey, s3.pubkey, a, b,
                                    kSystemProgramId, x,         r};
  EXPECT_EQ(tx->account_keys, keys);
  ASSERT_EQ(tx->instructions.size(), 3u);
  EXPECT_EQ(tx->instructions[1].program_index, 6);
  // Accounts keep the instruction's own order, whatever the key order: s2 is at 1, b at 4, the
  // payer at 0, r at 7 and the System program at 5.
  EXPECT_EQ(tx->instructions[1].account_indexes, (std::vector<uint8_t>{1, 4, 0, 7, 5}));
  EXPECT_EQ(tx->instructions[2].account_indexes, (std::vector<uint8_t>{4, 1, 2, 3}));

  const char* expected_wire =
      "0358d26df8ddfed78c8cd0bbbd320a3efb48eb34857e1fa17f1f785d5aae9f28e8079674667734ce143c2263069b"
      "5c85d490348775e0efa558ab6a3a869e85c800264e42455ccda4ea2e9ac7bd185646d4b90046c0c4b58007c94f10"
      "bc988097ff836a23ee490da9778745ca423853a33f1d38166fc5dd24ec6d5ea78d8f3882021b040bed2f242489a7"
      "02777666f5344a6edcfcb85d2659505de67fe25641c653631c9cb5a77911d789cbffbfea7aecec54317d2a11035d"
      "16c69d2bdb12ff270a030103088a88e3dd7409f195fd52db2d3cba5d72ca6709bf1d94121bf3748801b40f6f5c81"
      "39770ea87d175f56a35466c34c7ecccb8d8a91b4ee37a25df60f5b8fc9b394ed4928c628d1c2c6eae90338905995"
      "612959273a5c63f93636c14614ac8737d14444444444444444444444444444444444444444444444444444444444"
      "44444455555555555555555555555555555555555555555555555555555555555555550000000000000000000000"
      "0000000000000000000000000000000000000000000102030405060708090a0b0c0d0e0f10111213141516171819"
      "1a1b1c1d1e1f20666666666666666666666666666666666666666666666666666666666666666677777777777777"
      "7777777777777777777777777777777777777777777777777703050200030c02000000e803000000000000060501"
      "040007058201000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f2021222324252627"
      "28292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f404142434445464748494a4b4c4d4e4f505152535455"
      "565758595a5b5c5d5e5f606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f80810604"
      "0401020300";
  // Compares every byte, so a change in key order, header, length encoding or signing shows up
  // here even where the field checks above still pass.
  EXPECT_EQ(hex_encode(serialize_transaction(*tx)), expected_wire);
  expect_signatures_verify(*tx, 3);

  // The same input compiles to the same bytes again.
  EXPECT_EQ(serialize_transaction(
                compile_and_sign(ixs, payer.pubkey, signers, blockhash_of(0x77)).value()),
            serialize_transaction(*tx));
}

// One input with its full expected layout. The entries of indexes and program_indexes run parallel
// to ixs, and keys is the whole list with the fee payer first.
struct HeaderCase {
  const char* name;
  std::vector<Instruction> ixs;
  MessageHeader header;
  std::vector<Pubkey> keys;
  std::vector<std::vector<uint8_t>> indexes;  // per instruction
  std::vector<uint8_t> program_indexes;
};

TEST(Transaction, FlagMergingAndKeyClasses) {
  const Pubkey payer = fixture_key(0x01), prog = fixture_key(0xF0), prog2 = fixture_key(0xF1);
  const Pubkey k1 = fixture_key(0x11), k2 = fixture_key(0x12), k3 = fixture_key(0x13),
               k4 = fixture_key(0x14);
  using M = AccountMeta;
  // In the first case prog appears before k1, yet k1 is writable and takes position 1, leaving
  // prog at 2 and k2 at 3; hence accounts 0, 1, 3 and program 2. In the fifth case k4 and k2
  // become signers only in the second instruction. They still move ahead of k3 and k1, and only k2
  // counts as a read-only signer.
  const HeaderCase cases[] = {
      {"fee payer is the only signer",
       {make_ix(prog, {M::writable_signer(payer), M::writable(k1), M::readonly(k2)}, {7})},
       {1, 0, 2},
       {payer, k1, prog, k2},
       {{0, 1, 3}},
       {2}},
      {"fee payer also read-only stays signer, writable and listed once",
       {make_ix(prog, {M::readonly(payer), M::readonly(k1)})},
       {1, 0, 2},
       {payer, prog, k1},
       {{0, 2}},
       {1}},
      {"read-only then writable compiles writable for both",
       {make_ix(prog, {M::readonly(k1)}), make_ix(prog, {M::writable(k1)})},
       {1, 0, 1},
       {payer, k1, prog},
       {{1}, {1}},
       {2, 2}},
      {"program id passed as an account keeps that account's flags",
       {make_ix(prog, {M::writable(prog2)}), make_ix(prog2, {M::readonly(k1)})},
       {1, 0, 2},
       {payer, prog2, prog, k1},
       {{1}, {3}},
       {2, 1}},
      {"signing anywhere makes a signer; classes keep first appearance",
       {make_ix(prog, {M::readonly(k4), M::writable(k3), M::readonly(k2), M::writable(k1)}),
        make_ix(prog, {M::readonly_signer(k2), M::writable_signer(k4)})},
       {3, 1, 1},
       {payer, k4, k2, k3, k1, prog},
       {{1, 3, 2, 4}, {2, 1}},
       {5, 5}},
      {"no instructions", {}, {1, 0, 0}, {payer}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No signers are given, so the keys can be plain fixtures without a seed behind them.
    auto tx = compile_and_sign(c.ixs, payer, {}, blockhash_of(0));
    ASSERT_TRUE(tx.has_value()) << error_name(tx.error());
    EXPECT_EQ(tx->header, c.header);
    EXPECT_EQ(tx->account_keys, c.keys);
    // Stops here on a mismatch, because the loop below indexes both lists with the same counter.
    ASSERT_EQ(tx->instructions.size(), c.indexes.size());
    for (size_t i = 0; i < c.indexes.size(); ++i) {
      EXPECT_EQ(tx->instructions[i].account_indexes, c.indexes[i]);
      EXPECT_EQ(tx->instructions[i].program_index, c.program_indexes[i]);
      EXPECT_EQ(tx->instructions[i].data,
                std::vector<uint8_t>(c.ixs[i].bytes().begin(), c.ixs[i].bytes().end()));
    }
    // Unsigned: one zero signature per required signer, still carried on the wire.
    EXPECT_EQ(tx->signatures.size(), c.header.num_required_signatures);
    for (const Signature& s : tx->signatures) EXPECT_EQ(s, Signature{});
    const std::vector<uint8_t> wire = serialize_transaction(*tx);
    // The count is a single byte as long as it is below 128, which also explains the 1 in the size
    // below.
    EXPECT_EQ(wire[0], c.header.num_required_signatures);
    EXPECT_EQ(wire.size(), 1 + 64 * tx->signatures.size() + serialize_message(*tx).size());
  }
}

TEST(Transaction, SignerHandling) {
  const Signer payer = signer_from_fill(1), other = signer_from_fill(2),
               stranger = signer_from_fill(3);
  const Pubkey prog = fixture_key(0xF0);
  using M = AccountMeta;
  // The same key sits at position 1 in both transactions. In the first it is one of two required
  // signers; in the second only the payer signs, so position 1 is already outside the signer
  // region.
  const std::vector<Instruction> signs = {make_ix(prog, {M::readonly_signer(other.pubkey)})};
  const std::vector<Instruction> lists = {make_ix(prog, {M::writable(other.pubkey)})};
  Signer mismatched = other;
  // Both public keys are replaced together, so they agree with each other and the lookup finds the
  // payer's slot. Only the check of the public key against the seed is left to refuse the pair.
  mismatched.pubkey = mismatched.keypair.public_key = payer.pubkey;  // seed of "other"

  // A signer whose key is not in the message is skipped; the payer and the other sign.
  const Signer with_stranger[] = {stranger, payer, other};
  auto tx = compile_and_sign(signs, payer.pubkey, with_stranger, blockhash_of(9));
  ASSERT_TRUE(tx.has_value());
  expect_signatures_verify(*tx, 2);

  // A signer given twice writes the same signature again.
  const Signer twice[] = {payer, payer};
  auto tx2 = compile_and_sign(signs, payer.pubkey, twice, blockhash_of(9));
  ASSERT_TRUE(tx2.has_value());
  // Equal to the signature from the other run because the message is the same and Ed25519 is
  // deterministic.
  EXPECT_EQ(tx2->signatures[0], tx->signatures[0]);
  EXPECT_EQ(tx2->signatures[1], Signature{});  // required signer without a Signer
  expect_signatures_verify(*tx2, 1);

  // The payer is valid and signs first, yet the call still fails as a whole: no partly signed
  // transaction is returned.
  const Signer in_non_signer_region[] = {payer, other};
  EXPECT_EQ(compile_and_sign(lists, payer.pubkey, in_non_signer_region, blockhash_of(9)).error(),
            Error::SignerNotInSignerRegion);
  const Signer inconsistent[] = {mismatched};
  EXPECT_EQ(compile_and_sign(signs, payer.pubkey, inconsistent, blockhash_of(9)).error(),
            Error::SigningFailed);
}

TEST(Transaction, CapacitiesAreRefused) {
  const Pubkey payer = fixture_key(0x01);
  using M = AccountMeta;
  // Instructions with 24 distinct accounts each, all signers when asked. The
  // fee payer serves as program id so that programs add no keys.
  auto spread = [&](size_t total, bool signer) {
    std::vector<Instruction> ixs;
    // A total of 255 accounts takes ten full instructions and one of 15. Eleven instructions stay
    // below the limit of 16, so the key or signer limit is the one that is tested.
    for (size_t n = 0; n < total; n += kMaxInstructionAccounts) {
      Instruction ix;
      ix.reset(payer);
      for (size_t i = n; i < std::min(total, n + kMaxInstructionAccounts); ++i) {
        EXPECT_TRUE(ix.add_account(signer ? M::readonly_signer(numbered(static_cast<uint32_t>(i)))
                                          : M::readonly(numbered(static_cast<uint32_t>(i))))
                        .has_value());
      }
      ixs.push_back(ix);
    }
    return ixs;
  };
  Instruction too_many_accounts = make_ix(fixture_key(0xF0), {});
  // The count is raised directly without adding accounts, so the instruction is refused for its
  // count alone. The data length below is treated the same way.
  too_many_accounts.account_count = kMaxInstructionAccounts + 1;
  Instruction too_much_data = make_ix(fixture_key(0xF0), {});
  too_much_data.data_len = kMaxInstructionData + 1;
  // All copies name the same program, so they add one key between them; with the fee payer that
  // makes two.
  const std::vector<Instruction> sixteen(kMaxTransactionInstructions,
                                         make_ix(fixture_key(0xF0), {}));
  const std::vector<Instruction> seventeen(kMaxTransactionInstructions + 1,
                                           make_ix(fixture_key(0xF0), {}));

  // The fee payer adds one to every spread: 255 accounts give 256 keys and 256 give 257. In the
  // last case 255 signing accounts make exactly 256 keys, which the key limit accepts, so the
  // refusal comes from the signature limit.
  const struct {
    const char* name;
    std::vector<Instruction> ixs;
    std::optional<Error> error;
    size_t keys;  // when accepted
  } cases[] = {
      {"16 instructions", sixteen, std::nullopt, 2},
      {"17 instructions", seventeen, Error::TooManyInstructions, 0},
      {"25 accounts set by hand", {too_many_accounts}, Error::TooManyInstructionAccounts, 0},
      {"209 data bytes set by hand", {too_much_data}, Error::InstructionDataTooLong, 0},
      {"256 keys", spread(255, false), std::nullopt, 256},
      {"257 keys", spread(256, false), Error::TooManyAccountKeys, 0},
      {"255 required signatures", spread(254, true), std::nullopt, 255},
      {"256 required signatures", spread(255, true), Error::TooManySigners, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tx = compile_and_sign(c.ixs, payer, {}, blockhash_of(0));
    // An empty error means the input must be accepted, and only then is the key count compared.
    if (c.error) {
      ASSERT_FALSE(tx.has_value());
      EXPECT_EQ(tx.error(), *c.error);
    } else {
      ASSERT_TRUE(tx.has_value()) << error_name(tx.error());
      EXPECT_EQ(tx->account_keys.size(), c.keys);
      // The largest index still fits its byte.
      const auto& last = tx->instructions.back();
      // The spread accounts all fall in one class and keep their order, so the last one added
      // holds the highest position. The 16 plain instructions have no accounts and are left out.
      if (!last.account_indexes.empty()) {
        EXPECT_EQ(last.account_indexes.back(), c.keys - 1);
      }
    }
  }
}

TEST(Transaction, FindKeyIndex) {
  // The repeated key stands at positions 1 and 2, and the first of them must be returned.
  const std::vector<Pubkey> keys = {fixture_key(1), fixture_key(2), fixture_key(2)};
  EXPECT_EQ(find_key_index(keys, fixture_key(2)), std::optional<uint8_t>(1));
  EXPECT_EQ(find_key_index(keys, fixture_key(3)), std::nullopt);
}

}  // namespace
}  // namespace vmr
