// Builders of the protocol program's migration instructions: the pool's create, deposit, swap (with
// or without a referrer), claim, pause, close and authority hand-over; the external migration's
// configuration and LP seeding; the referral link's creation and reward claim.
//
// Every instruction's data begins with an 8-byte tag written little-endian; the tags are ASCII
// words read from the most significant byte down, so the wire bytes spell them backwards. Every
// builder takes the program id it addresses (the configuration's program_id) and fills the
// caller's Instruction completely; none can fail.
//
// Account lists below: w = writable, s = signer, - = neither.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base58.hpp"
#include "core/instruction.hpp"

namespace vmr {

inline constexpr uint64_t kMigrationCreateTag = 0x6d69676372656174;     // "migcreat"
inline constexpr uint64_t kMigrationDepositTag = 0x6d69676465706f00;    // "migdepo"
inline constexpr uint64_t kMigrationSwapTag = 0x6d69677377617000;       // "migswap"
inline constexpr uint64_t kMigrationClaimTag = 0x6d6967636c6d0000;      // "migclm"
inline constexpr uint64_t kMigrationPauseTag = 0x6d69677061757365;      // "migpause"
inline constexpr uint64_t kMigrationCloseTag = 0x6d6967636c6f7365;      // "migclose"
inline constexpr uint64_t kMigrationAuthorityTag = 0x6d69676175746800;  // "migauth"
inline constexpr uint64_t kMigConfigCreateTag = 0x6d69676366670000;     // "migcfg"
inline constexpr uint64_t kMigConfigSeedLpTag = 0x6d69677365656400;     // "migseed"
// These two are read from the least significant byte: the wire bytes spell the word.
inline constexpr uint64_t kRefLinkInitTag = 0x0066657274696e69;   // "initref"
inline constexpr uint64_t kRefLinkClaimTag = 0x00006665726d6c63;  // "clmref"

inline constexpr size_t kMigrationCreateDataSize = 176;
// Lamports that fund the new 512-byte pool account: its rent-exempt minimum.
inline constexpr uint64_t kMigrationPoolRentLamports = 4'454'400;
// Lamports that fund a new 512-byte MigConfig and a new 82-byte RefLink: their rent-exempt
// minimums.
inline constexpr uint64_t kMigConfigRentLamports = 4'454'400;
inline constexpr uint64_t kRefLinkRentLamports = 1'461'600;
inline constexpr size_t kMigrationNameBytes = 32;
inline constexpr size_t kMigrationDescriptionBytes = 64;
// Where the referral configuration overlays the description when the REF flag is set: the
// description keeps its bytes 0..55 and 62..63.
inline constexpr size_t kMigrationReferralOverlayAt = 56;

// The fields of the create instruction's data after its tag.
struct MigrationCreateData {
  uint8_t migration_type = 0;
  uint8_t flags = 0;  // bit 6 (REF) decides whether the referral fields are written
  uint8_t old_decimals = 0;
  uint8_t new_decimals = 0;
  uint8_t bump = 0;  // of the migration pool address
  int64_t start_time = 0;
  int64_t end_time = 0;
  std::array<uint64_t, 5> params{};
  std::string_view name;         // bytes past 32 are dropped
  std::string_view description;  // bytes past 64 are dropped
  uint16_t referral_fee_bps = 0;
  uint8_t referral_levels = 0;
  std::array<uint8_t, 3> referral_decay{};  // percent, levels 1..3
};

// The accounts of the create instruction.
struct MigrationCreateAccounts {
  Pubkey pool;  // "migpool", old mint, new mint
  Pubkey old_mint;
  Pubkey new_mint;
  Pubkey creator;
  Pubkey old_vault;  // the pool's associated token account of the old mint
  Pubkey new_vault;  // ... of the new mint
};

// Create. Accounts: pool (w), old mint (-), new mint (-), creator (sw), System program (-),
// old vault (w), new vault (w), SPL Token program (-). Data (176 bytes): tag, type u8, flags u8,
// old decimals u8, new decimals u8, bump u8, 3 zero bytes, start i64, end i64, param0..4 u64,
// 4454400 u64, name (32, zero-padded), description (64, zero-padded); with the REF flag, referral
// fee u16 at 168, levels u8 at 170 and the three decays u8 at 171..173 over the description.
void build_migration_create_ix(Instruction& ix, const Pubkey& program_id,
                               const MigrationCreateAccounts& accounts,
                               const MigrationCreateData& data);

// Deposit new tokens. Accounts: pool (w), pool's new vault (w), depositor's new-token account (w),
// depositor (s), SPL Token program (-). Data (16 bytes): tag, amount u64.
void build_migration_deposit_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                                const Pubkey& new_vault, const Pubkey& depositor_token,
                                const Pubkey& depositor, uint64_t amount);

// Swap old tokens for new ones. Accounts: pool (w), old vault (w), new vault (w), user's old-token
// account (w), user's new-token account (w), user (s), SPL Token program (-), and with a referrer
// the referrer's link account (w) last. Data (24 bytes): tag, amount u64, minimum out u64.
void build_migration_swap_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                             const Pubkey& old_vault, const Pubkey& new_vault,
                             const Pubkey& user_old_token, const Pubkey& user_new_token,
                             const Pubkey& user, uint64_t amount, uint64_t min_out,
                             const std::optional<Pubkey>& referrer_link = std::nullopt);

// Claim vested tokens. Accounts: pool (-), the user's claim record (w), new vault (w), user's
// new-token account (w), user (s), SPL Token program (-). Data (8 bytes): the tag.
void build_migration_claim_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                              const Pubkey& claim_record, const Pubkey& new_vault,
                              const Pubkey& user_new_token, const Pubkey& user);

// Pause (true) or unpause. Accounts: pool (w), authority (s). Data (9 bytes): tag, 1 or 0.
void build_migration_pause_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                              const Pubkey& authority, bool paused);

// Close after the end time. Accounts: pool (w), new vault (w), old vault (w), authority's
// new-token account (w), authority's old-token account (w), authority (s), SPL Token program (-),
// System program (-). Data (8 bytes): the tag.
void build_migration_close_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                              const Pubkey& new_vault, const Pubkey& old_vault,
                              const Pubkey& authority_new_token, const Pubkey& authority_old_token,
                              const Pubkey& authority);

// Steps of the authority hand-over.
enum class MigrationAuthorityAction : uint8_t { Initiate = 0, Complete = 1, Cancel = 2 };

// Authority hand-over. Accounts: pool (w), signer (s): the current authority to initiate or
// cancel, the new one to complete; to initiate also the new authority (-). Data (9 bytes): tag,
// action u8. `new_authority` is used (and required) for Initiate only.
void build_migration_authority_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                                  const Pubkey& signer, MigrationAuthorityAction action,
                                  const Pubkey& new_authority = {});

// The fields of the MigConfig create instruction's data after its tag.
struct MigConfigCreateData {
  uint64_t daily_migration_cap = 0;          // 0: unlimited
  uint64_t daily_sol_cap = 0;                // 0: unlimited
  uint64_t total_supply = 0;                 // 0: unlimited
  std::array<uint8_t, 3> split{30, 20, 50};  // percent of the SOL: creator, DAO, LP
  bool mint_authority = false;               // the config address mints on demand
  uint16_t vesting_rate_bps = 0;             // 0: linear
  uint16_t cooldown_hours = 1;
  int64_t end_time = 0;  // 0: until the supply is sold
  uint64_t tokens_per_sol = 0;
  uint64_t dust_threshold = 0;
};

// Create an external migration's MigConfig. Accounts: config (w), new mint (-), creator (sw),
// DAO treasury (-), LP accumulator (-), System program (-). Data (72 bytes): tag, daily migration
// cap u64, daily SOL cap u64, supply u64, split u8 x3, mint authority u8, rate u16, cooldown u16,
// end i64, tokens per SOL u64, dust u64, 4454400 u64.
void build_migconfig_create_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& config,
                               const Pubkey& new_mint, const Pubkey& creator, const Pubkey& dao,
                               const Pubkey& lp_accumulator, const MigConfigCreateData& data);

// The accounts of the LP seeding instruction.
struct MigConfigSeedLpAccounts {
  Pubkey config;  // the new mint's MigConfig
  Pubkey amm_pool;
  Pubkey lp_accumulator;  // the config's
  Pubkey other_vault;     // the AMM pool's vault of the mint that is not the new mint
  Pubkey new_vault;       // the AMM pool's vault of the new mint
  Pubkey lp_mint;
  Pubkey locked_lp;   // the config's associated token account of the LP mint
  Pubkey cranker;     // the signer
  Pubkey cranker_lp;  // the cranker's associated token account of the LP mint
  Pubkey new_mint;
};

// Seed the AMM pool from a completed presale. Accounts: config, AMM pool, LP accumulator, other
// vault, new vault, LP mint, locked LP (all w), cranker (sw), cranker's LP account (w), new mint
// (w), SPL Token program (-), System program (-). Data (8 bytes): the tag.
void build_migconfig_seed_lp_ix(Instruction& ix, const Pubkey& program_id,
                                const MigConfigSeedLpAccounts& accounts);

// Create a referral link. Accounts: the new link (w), pool (-), referrer (sw), System program (-),
// and under a parent the parent's link (-) last. Data (16 bytes): tag, 1461600 u64.
void build_reflink_init_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& link,
                           const Pubkey& pool, const Pubkey& referrer,
                           const std::optional<Pubkey>& parent_link = std::nullopt);

// Claim a link's rewards. Accounts: pool (-), the signer's link (w), pool's new vault (w), signer's
// new-token account (w), signer (s), SPL Token program (-). Data (8 bytes): the tag.
void build_reflink_claim_ix(Instruction& ix, const Pubkey& program_id, const Pubkey& pool,
                            const Pubkey& link, const Pubkey& new_vault,
                            const Pubkey& signer_new_token, const Pubkey& signer);

}  // namespace vmr
