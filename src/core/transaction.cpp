/*
 * Turns a list of instructions into one signed message and its byte form. Compilation merges the
 * flags of every key in a KeyMap, lays the keys out by class, takes the header from the class
 * sizes and rewrites programs and accounts as one-byte positions. Signing comes last, because the
 * signatures cover the bytes that append_message writes from the finished record. Signature slots
 * and account keys share positions, so the index of a signing key is also the index of its
 * signature.
 */
#include "core/transaction.hpp"

#include <algorithm>

#include "core/crypto.hpp"

namespace vmr {
namespace {

struct KeyFlags {
  Pubkey key;
  bool is_signer = false;
  bool is_writable = false;
};

// Keys in order of first appearance with their merged flags. A linear scan is cheaper than a hash
// map for the few dozen keys a transaction can hold.
class KeyMap {
 public:
  // Error: TooManyAccountKeys once a 257th key would be added.
  Result<void> merge(const Pubkey& key, bool is_signer, bool is_writable) {
    for (KeyFlags& e : entries_) {
      if (e.key == key) {
        // Flags are only ever raised: a later read-only or non-signing mention cannot take back
        // what an earlier one asked for.
        e.is_signer = e.is_signer || is_signer;
        e.is_writable = e.is_writable || is_writable;
        return {};
      }
    }
    // Reached only for a new key, so a repeated key still merges when 256 are already held.
    if (entries_.size() == kMaxMessageKeys) return fail(Error::TooManyAccountKeys);
    entries_.push_back({key, is_signer, is_writable});
    return {};
  }
  const std::vector<KeyFlags>& entries() const { return entries_; }

 private:
  std::vector<KeyFlags> entries_;
};

// Both serializers go through here, so the signed bytes and the sent bytes cannot differ. Each
// count must fit 16 bits; the limits compile_and_sign enforces keep its records within that.
void append_message(std::vector<uint8_t>& out, const SignedTransaction& tx) {
  out.push_back(tx.header.num_required_signatures);
  out.push_back(tx.header.num_readonly_signed);
  out.push_back(tx.header.num_readonly_unsigned);
  encode_compact_u16(out, static_cast<uint16_t>(tx.account_keys.size()));
  for (const Pubkey& k : tx.account_keys) out.insert(out.end(), k.bytes.begin(), k.bytes.end());
  out.insert(out.end(), tx.recent_blockhash.begin(), tx.recent_blockhash.end());
  encode_compact_u16(out, static_cast<uint16_t>(tx.instructions.size()));
  for (const CompiledInstruction& ci : tx.instructions) {
    out.push_back(ci.program_index);
    encode_compact_u16(out, static_cast<uint16_t>(ci.account_indexes.size()));
    out.insert(out.end(), ci.account_indexes.begin(), ci.account_indexes.end());
    encode_compact_u16(out, static_cast<uint16_t>(ci.data.size()));
    out.insert(out.end(), ci.data.begin(), ci.data.end());
  }
}

// A key pair is usable only when its public half belongs to its seed; signing with a mismatched
// pair would give a signature that no node accepts.
bool signer_is_consistent(const Signer& s) {
  // The slot is looked up by s.pubkey but the signature is made with s.keypair, so the two public
  // keys must agree as well.
  return s.keypair.public_key == s.pubkey && keypair_is_consistent(s.keypair);
}

}  // namespace

void encode_compact_u16(std::vector<uint8_t>& out, uint16_t value) {
  uint32_t v = value;
  while (v >= 0x80) {
    // For 300, the low seven bits are 44, written as AC with the high bit set; 300 >> 7 leaves 2,
    // written as 02.
    out.push_back(static_cast<uint8_t>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

std::optional<uint8_t> find_key_index(std::span<const Pubkey> keys, const Pubkey& key) {
  // Without this bound, position 256 would wrap to 0 in the cast and name the first key instead.
  const size_t n = std::min(keys.size(), kMaxMessageKeys);
  for (size_t i = 0; i < n; ++i) {
    if (keys[i] == key) return static_cast<uint8_t>(i);
  }
  return std::nullopt;
}

Result<SignedTransaction> compile_and_sign(std::span<const Instruction> instructions,
                                           const Pubkey& fee_payer, std::span<const Signer> signers,
                                           const Blockhash& recent_blockhash) {
  if (instructions.size() > kMaxTransactionInstructions) return fail(Error::TooManyInstructions);
  for (const Instruction& ix : instructions) {
    // Counts are checked before the loops below walk any accounts or data.
    if (auto ok = ix.check(); !ok) return fail(ok.error());
  }

  // Merge the flags of every key, the fee payer first and always signer and writable.
  KeyMap map;
  if (auto ok = map.merge(fee_payer, true, true); !ok) return fail(ok.error());
  for (const Instruction& ix : instructions) {
    if (auto ok = map.merge(ix.program_id, false, false); !ok) return fail(ok.error());
    for (const AccountMeta& m : ix.metas()) {
      if (auto ok = map.merge(m.pubkey, m.is_signer, m.is_writable); !ok) return fail(ok.error());
    }
  }

  // Four classes, each in first-appearance order; the fee payer (entry 0) leads the first.
  SignedTransaction tx;
  tx.recent_blockhash = recent_blockhash;
  const auto& entries = map.entries();
  tx.account_keys.reserve(entries.size());
  auto take = [&](bool is_signer, bool is_writable) {
    size_t n = 0;
    // Starts at 1 because the fee payer is placed separately; as a writable signer it would
    // otherwise be listed twice.
    for (size_t i = 1; i < entries.size(); ++i) {
      if (entries[i].is_signer == is_signer && entries[i].is_writable == is_writable) {
        tx.account_keys.push_back(entries[i].key);
        ++n;
      }
    }
    return n;
  };
  tx.account_keys.push_back(fee_payer);
  // The order of these four calls is the key order. The header has no count for writable
  // non-signers, so the third result is dropped.
  const size_t signer_writable = take(true, true);
  const size_t signer_readonly = take(true, false);
  take(false, true);
  const size_t readonly = take(false, false);

  // The 1 is the fee payer, which take() does not count. A total of 256 would become 0 in the
  // header's byte.
  const size_t required = 1 + signer_writable + signer_readonly;
  if (required > kMaxRequiredSignatures) return fail(Error::TooManySigners);
  tx.header = {static_cast<uint8_t>(required), static_cast<uint8_t>(signer_readonly),
               static_cast<uint8_t>(readonly)};

  tx.instructions.reserve(instructions.size());
  for (const Instruction& ix : instructions) {
    CompiledInstruction ci;
    // Looked up in the final list, not in the map's entries, because sorting into classes has
    // moved the keys.
    auto program = find_key_index(tx.account_keys, ix.program_id);
    if (!program) return fail(Error::AccountNotFound);
    ci.program_index = *program;
    ci.account_indexes.reserve(ix.metas().size());
    for (const AccountMeta& m : ix.metas()) {
      auto at = find_key_index(tx.account_keys, m.pubkey);
      if (!at) return fail(Error::AccountNotFound);
      ci.account_indexes.push_back(*at);
    }
    ci.data.assign(ix.bytes().begin(), ix.bytes().end());
    tx.instructions.push_back(std::move(ci));
  }

  // Every slot exists before signing, so signers may come in any order. The message holds no
  // signatures, so filling the slots does not change it.
  tx.signatures.assign(required, Signature{});
  const std::vector<uint8_t> message = serialize_message(tx);
  for (const Signer& s : signers) {
    auto at = find_key_index(tx.account_keys, s.pubkey);
    if (!at) continue;  // not part of this transaction: harmless
    // Signers hold positions 0 to required - 1; a higher position would also write past the end of
    // the signatures.
    if (*at >= required) return fail(Error::SignerNotInSignerRegion);
    if (!signer_is_consistent(s)) return fail(Error::SigningFailed);
    auto sig = ed25519_sign(s.keypair, message);
    if (!sig) return fail(Error::SigningFailed);
    tx.signatures[*at] = *sig;
  }
  return tx;
}

std::vector<uint8_t> serialize_message(const SignedTransaction& tx) {
  std::vector<uint8_t> out;
  append_message(out, tx);
  return out;
}

std::vector<uint8_t> serialize_transaction(const SignedTransaction& tx) {
  std::vector<uint8_t> out;
  encode_compact_u16(out, static_cast<uint16_t>(tx.signatures.size()));
  for (const Signature& s : tx.signatures) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
  append_message(out, tx);
  return out;
}

}  // namespace vmr
