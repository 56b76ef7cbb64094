// The concentrated-liquidity instructions of the protocol program and the two program addresses
// that name a pool's CL state and a position. The tool server's CL tools send these same layouts
// with other accounts in the same places.
//
// Every instruction's data begins with its 8-byte tag written little-endian; the fields after it
// are little-endian and packed. The last account of mint, burn, collect and swap is the SPL Token
// program. Account lists below: w = writable, s = signer, - = neither.
#pragma once

#include <cstdint>

#include "core/base58.hpp"
#include "core/error.hpp"
#include "core/instruction.hpp"
#include "core/little_endian.hpp"
#include "core/pda.hpp"

namespace vmr {

inline constexpr uint64_t kClInitTag = 0x636C706F6F6C0101;
inline constexpr uint64_t kClMintTag = 0x636C6D696E740101;
inline constexpr uint64_t kClBurnTag = 0x636C6275726E0101;
inline constexpr uint64_t kClCollectTag = 0x636C636F6C6C6563;
inline constexpr uint64_t kClSwapTag = 0x636C737761700101;

// A pool's CL state: seeds "cl_state" and the pool under `program_id`.
Result<ProgramAddress> derive_cl_state_pda(const Pubkey& program_id, const Pubkey& pool);

// A position: seeds "cl_position", the pool, the owner, tick_lower and tick_upper each as 4 bytes
// little-endian, under `program_id`. One position per (pool, owner, tick range).
Result<ProgramAddress> derive_cl_position_pda(const Pubkey& program_id, const Pubkey& pool,
                                              const Pubkey& owner, int32_t tick_lower,
                                              int32_t tick_upper);

// The nine accounts of mint, burn and collect, in instruction order: pool (w), cl_state (w),
// position (w), vault0 (w), vault1 (w), user_token0 (w), user_token1 (w), user (s), SPL Token (-).
struct ClPositionAccounts {
  Pubkey pool;      // the two-token pool
  Pubkey cl_state;  // the pool's CL state (the tools' CL pool account)
  Pubkey position;
  Pubkey vault0;
  Pubkey vault1;
  Pubkey user_token0;
  Pubkey user_token1;
  Pubkey user;
};

// The eight accounts of swap: pool (w), cl_state (w), vault0 (w), vault1 (w), user_token0 (w),
// user_token1 (w), user (s), SPL Token (-).
struct ClSwapAccounts {
  Pubkey pool;
  Pubkey cl_state;
  Pubkey vault0;
  Pubkey vault1;
  Pubkey user_token0;
  Pubkey user_token1;
  Pubkey user;
};

// CL init. Accounts: pool (w), cl_state (w), authority (s), System program (-). Data: the tag.
void build_cl_init_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                      const Pubkey& cl_state, const Pubkey& authority);

struct ClMintAmounts {
  int32_t tick_lower = 0;
  int32_t tick_upper = 0;
  uint64_t amount0 = 0;
  uint64_t amount1 = 0;
  uint64_t min0 = 0;
  uint64_t min1 = 0;
};

// CL mint. Data (48 bytes): tag, tick_lower i32, tick_upper i32, amount0, amount1, min0, min1.
void build_cl_mint_ix(Instruction& ix, const Pubkey& program_id, const ClPositionAccounts& a,
                      const ClMintAmounts& amounts);

// CL burn. Data (40 bytes): tag, liquidity u128 (low 64 bits first), min0, min1.
void build_cl_burn_ix(Instruction& ix, const Pubkey& program_id, const ClPositionAccounts& a,
                      u128 liquidity, uint64_t min0, uint64_t min1);

// CL collect. Data: the tag.
void build_cl_collect_ix(Instruction& ix, const Pubkey& program_id, const ClPositionAccounts& a);

// CL swap. Data (25 bytes): tag, amount, min_out, direction u8 (1 = token0 in, 0 = token1 in).
void build_cl_swap_ix(Instruction& ix, const Pubkey& program_id, const ClSwapAccounts& a,
                      uint64_t amount, uint64_t min_out, bool zero_for_one);

}  // namespace vmr
