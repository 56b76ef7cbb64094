// Builders of the protocol program's four order-book instructions: create a pool's book, place a
// limit order, cancel one and fill one (keepers). The command line and the tool server send the
// same layouts.
//
// Data begins with the 8-byte tag written little-endian (the tags are ASCII words read as
// big-endian numbers, so "initbook" travels as "koobtini"), then the fields, little-endian and
// packed. Each builder takes the program id it addresses and fills the caller's Instruction
// completely; the layouts are fixed, so none can fail.
//
// Account lists below: w = writable, s = signer, - = neither.
#pragma once

#include <cstdint>

#include "core/base58.hpp"
#include "core/instruction.hpp"

namespace vmr {

inline constexpr uint64_t kInitOrderbookTag = 0x696E6974626F6F6B;  // "initbook"
inline constexpr uint64_t kPlaceOrderTag = 0x706C6163656F7264;     // "placeord"
inline constexpr uint64_t kCancelOrderTag = 0x63616E63656C6F72;    // "cancelor"
inline constexpr uint64_t kFillOrderTag = 0x66696C6C6F726465;      // "fillorde"

// Order sides as the place instruction carries them.
inline constexpr uint8_t kOrderSideBuy = 0;
inline constexpr uint8_t kOrderSideSell = 1;

// Accounts: new order book (sw), pool (w), payer (sw), System program (-). Data: the tag alone.
void build_init_orderbook_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& orderbook,
                             const Pubkey& pool, const Pubkey& payer, const Pubkey& system_program);

// Accounts: order book (w), pool (-), the side's pool vault (w), the user's token account of the
// side's mint (w), user (s), token program (-). Data (25 bytes): tag, price u64 (1,000,000 =
// 1.0), amount u64, side u8.
void build_place_order_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& orderbook,
                          const Pubkey& pool, const Pubkey& vault, const Pubkey& user_token,
                          const Pubkey& user, const Pubkey& token_program, uint8_t side,
                          uint64_t price, uint64_t amount);

// The accounts of build_place_order_ix, for the cancelled order's side. Data (16 bytes): tag,
// order index u64.
void build_cancel_order_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& orderbook,
                           const Pubkey& pool, const Pubkey& vault, const Pubkey& user_token,
                           const Pubkey& user, const Pubkey& token_program, uint64_t order_index);

// Accounts: order book (w), pool (w), vault0 (w), vault1 (w), the order owner's token-0 account
// (w), the owner's token-1 account (w), keeper (s), token program (-). Data (16 bytes): tag,
// order index u64.
void build_fill_order_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& orderbook,
                         const Pubkey& pool, const Pubkey& vault0, const Pubkey& vault1,
                         const Pubkey& owner_token0, const Pubkey& owner_token1,
                         const Pubkey& keeper, const Pubkey& token_program, uint64_t order_index);

}  // namespace vmr
