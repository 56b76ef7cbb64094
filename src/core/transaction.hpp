// Compiles instructions into a Solana legacy transaction message, signs it and writes the wire
// form that simulateTransaction and sendTransaction take (base64-encoded by their callers).
// Nothing here talks to the network or prints.
//
// Key order: the fee payer first, then four classes (signer and writable, signer read-only,
// writable, read-only); inside each class keys keep the order of their first appearance when
// walking the fee payer, then each instruction's program id followed by its accounts. The same
// instructions therefore always compile to the same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/instruction.hpp"
#include "core/signer.hpp"

namespace vmr {

// The 32-byte recent blockhash every message carries.
using Blockhash = std::array<uint8_t, 32>;

// The send engine's working list holds at most this many instructions (compute-budget ones
// included); the compiler refuses more.
inline constexpr size_t kMaxTransactionInstructions = 16;
// Every account index is one byte.
inline constexpr size_t kMaxMessageKeys = 256;
// The required-signatures count is one byte.
inline constexpr size_t kMaxRequiredSignatures = 255;

struct MessageHeader {
  uint8_t num_required_signatures = 0;  // fee payer + other signers
  uint8_t num_readonly_signed = 0;
  uint8_t num_readonly_unsigned = 0;
  friend bool operator==(const MessageHeader&, const MessageHeader&) = default;
};

// One instruction inside a message.
struct CompiledInstruction {
  std::vector<uint8_t> account_indexes;  // into account_keys, in the instruction's account order
  std::vector<uint8_t> data;             // the instruction's used data bytes
  uint8_t program_index = 0;             // of the program id in account_keys
};

struct SignedTransaction {
  // One per required signature, in key order; an entry no signer filled is 64 zero bytes.
  std::vector<Signature> signatures;
  std::vector<Pubkey> account_keys;  // final order, fee payer first
  std::vector<CompiledInstruction> instructions;
  MessageHeader header;
  Blockhash recent_blockhash{};
};

// Compiles and signs. Flags of a key that appears more than once are merged (writable anywhere
// makes it writable, signing anywhere makes it a signer; the fee payer is always both). Every
// signer whose key is a required signer signs the message (Ed25519, deterministic); a signer whose
// key is not in the message is skipped; a required signer without a Signer keeps a zero signature.
// Errors: TooManyInstructions (more than 16), TooManyInstructionAccounts / InstructionDataTooLong
// (an instruction whose counts exceed its capacities), TooManyAccountKeys (more than 256 keys),
// TooManySigners (more than 255 required signatures), SignerNotInSignerRegion (a signer's key is in
// the message only as a non-signer), SigningFailed (a signer whose public key does not belong to
// its seed), AccountNotFound (a key missing from the key list; does not happen for valid input).
Result<SignedTransaction> compile_and_sign(std::span<const Instruction> instructions,
                                           const Pubkey& fee_payer, std::span<const Signer> signers,
                                           const Blockhash& recent_blockhash);

// The message bytes exactly as they were signed, written again from the record's fields.
std::vector<uint8_t> serialize_message(const SignedTransaction& tx);

// The wire form: compact-u16 signature count, the signatures, then the message.
std::vector<uint8_t> serialize_transaction(const SignedTransaction& tx);

// Appends 1 to 3 bytes: seven bits per byte, low bits first, the high bit marking "more".
void encode_compact_u16(std::vector<uint8_t>& out, uint16_t value);

// The position of the first key equal to `key`, or nothing (also past position 255).
std::optional<uint8_t> find_key_index(std::span<const Pubkey> keys, const Pubkey& key);

}  // namespace vmr
