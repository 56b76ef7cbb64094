// The six instructions of the protocol program's pool registry: create the registry, record and
// remove pools, and hand its authority over in two steps (initiate, then complete by the new
// authority, or cancel). Every one carries its 8-byte tag alone as data.
//
// Account lists: w = writable, s = signer, - = neither.
#pragma once

#include <cstdint>

#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/instruction.hpp"
#include "core/pda.hpp"

namespace vmr {

inline constexpr uint64_t kRegistryInitTag = 0xa1b2c3d4e5f60718;
inline constexpr uint64_t kRegistryRegisterTag = 0xb2c3d4e5f6071829;
inline constexpr uint64_t kRegistryUnregisterTag = 0xc3d4e5f607182930;
inline constexpr uint64_t kRegistryInitiateTransferTag = 0xd4e5f60718293041;
inline constexpr uint64_t kRegistryCompleteTransferTag = 0xe5f6071829304152;
inline constexpr uint64_t kRegistryCancelTransferTag = 0x0f60718293041526;

// The one registry of a program: the program address of the seed "registry". The program signs
// for it when it creates the account, so no key pair of the client is needed.
Result<ProgramAddress> derive_registry_pda(const Pubkey& program_id);

// Initialize. Accounts: registry (w), payer (s, w), System program (-).
void build_registry_init_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& registry,
                            const Pubkey& payer);

// Register a pool. Accounts: registry (w), pool (-), authority (s).
void build_register_pool_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& registry,
                            const Pubkey& pool, const Pubkey& authority);

// Unregister a pool. Accounts: registry (w), pool (-), authority (s).
void build_unregister_pool_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& registry,
                              const Pubkey& pool, const Pubkey& authority);

// Initiate an authority transfer. Accounts: registry (w), current authority (s), new authority (-).
void build_registry_initiate_transfer_ix(Instruction& ix, const Pubkey& program_id,
                                         const Pubkey& registry, const Pubkey& current_authority,
                                         const Pubkey& new_authority);

// Complete a pending transfer. Accounts: registry (w), new authority (s).
void build_registry_complete_transfer_ix(Instruction& ix, const Pubkey& program_id,
                                         const Pubkey& registry, const Pubkey& new_authority);

// Cancel a pending transfer. Accounts: registry (w), current authority (s).
void build_registry_cancel_transfer_ix(Instruction& ix, const Pubkey& program_id,
                                       const Pubkey& registry, const Pubkey& current_authority);

}  // namespace vmr
