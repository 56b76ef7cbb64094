/*
 * Looks up one .mirl name on the cluster and prints its owner, target, slots and status to stderr.
 * names_lookup checks the word locally, derives the record's program address from it, fetches the
 * account and decodes it at fixed offsets. Only for a record at or past its expiry does it also
 * fetch the config account for the grace period, and name_status then turns slot, expiry and grace
 * into the printed state. Nothing is kept between calls, and an unregistered name counts as a
 * successful look-up.
 */
#include "social/names/names.hpp"

#include <fmt/format.h>

#include <array>
#include <string>

#include "core/little_endian.hpp"
#include "core/output.hpp"
#include "core/pda.hpp"
#include "core/rpc_reads.hpp"
#include "core/sanitize.hpp"
#include "core/saturating.hpp"
#include "core/settings.hpp"

namespace vmr {
namespace {

// Byte offsets of a name record: the length byte sits at 7, the name field fills 8..39, owner and
// target take 32 bytes each, and two u64 slots end the record at 112 + 8 = 120, which is the
// minimum size.
constexpr std::string_view kRecordMagic = "MNR1";
constexpr size_t kRecordMinSize = 120;
constexpr size_t kRecordNameLenAt = 7;
constexpr size_t kRecordNameAt = 8;
constexpr size_t kRecordOwnerAt = 40;
constexpr size_t kRecordTargetAt = 72;
constexpr size_t kRecordRegisteredAt = 104;
constexpr size_t kRecordExpiryAt = 112;

// The grace period is a u64 at 88, so 88 + 8 = 96 bytes is the least a config account can hold.
constexpr std::string_view kConfigMagic = "MNC1";
constexpr size_t kConfigMinSize = 96;
constexpr size_t kConfigGraceAt = 88;

constexpr size_t kNameMin = 3;
constexpr size_t kNameMax = 32;
constexpr std::string_view kCommitment = "confirmed";

bool valid_name(std::string_view name) {
  if (name.size() < kNameMin || name.size() > kNameMax) return false;
  if (name.front() == '-' || name.back() == '-') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The grace period of the service's config account, or none when it cannot be read.
std::optional<uint64_t> read_grace(const RpcClient& client, const Pubkey& program) {
  // The config address has the single seed "config" under the same program as the records, so it
  // follows the configured program id.
  const std::array seeds{PdaSeed::text("config")};
  auto config = find_program_address(seeds, program);
  if (!config) return std::nullopt;
  auto info = rpc_get_account_info(client, config->address, kCommitment);
  if (!info || !*info) return std::nullopt;
  const ByteReader r((*info)->data);
  // Both the length and the magic must fit before the grace is read; a failure gives none, which
  // ends up as GraceUnknown rather than as an error of the look-up.
  if (r.size() < kConfigMinSize || !r.matches(0, kConfigMagic)) return std::nullopt;
  return r.u64(kConfigGraceAt);
}

}  // namespace

NameStatus name_status(uint64_t now, uint64_t expiry, std::optional<uint64_t> grace) {
  // The expiry slot itself already counts as expired. With expiry 100 and grace 5, slot 99 is
  // active, 100 to 104 are in grace and 105 is claimable.
  if (now < expiry) return NameStatus::Active;
  if (!grace) return NameStatus::GraceUnknown;
  return now < saturating_add(expiry, *grace) ? NameStatus::InGrace : NameStatus::Claimable;
}

std::string_view name_status_text(NameStatus status) {
  switch (status) {
    case NameStatus::Active:
      return "active";
    case NameStatus::InGrace:
      return "expired, in grace (only the owner can renew)";
    case NameStatus::Claimable:
      return "expired, past grace (claimable)";
    case NameStatus::GraceUnknown:
      return "expired (grace unknown: config unreadable)";
  }
  // Reached only by a value outside the enumerators, since the switch returns for each of them.
  return "";
}

CommandResult names_lookup(const Context& ctx, Args words) {
  if (words.empty()) {
    stderr_write("Usage: vmr names lookup <name>[.mirl]\n");
    return fail(Error::MissingArgument);
  }
  std::string_view name = words[0];
  // Splits at the first dot, so "alice.mirl.x" has the suffix "mirl.x" and is refused, as is a
  // bare trailing dot.
  if (const size_t dot = name.find('.'); dot != std::string_view::npos) {
    if (name.substr(dot + 1) != "mirl") {
      stderr_write("Invalid name: only .mirl is active (.ai .agi .asi are not yet)\n");
      return fail(Error::InvalidArgument);
    }
    name = name.substr(0, dot);
  }
  // Runs after the suffix is cut off, so "abc-.mirl" is judged as "abc-" and refused for its
  // trailing hyphen.
  if (!valid_name(name)) {
    stderr_write(fmt::format(
        "Invalid name \"{}\": 3..32 of a-z 0-9 -, lowercase, no leading or trailing hyphen\n",
        shown_word(name)));
    return fail(Error::InvalidArgument);
  }

  auto program = pubkey_from_base58(ctx.settings().value(Setting::NamesProgramId));
  if (!program) return fail(program.error());
  // The seeds, their order and the zero byte between "name" and the name decide the address; a
  // change to any of them would look for records where the program did not put them.
  const std::array<uint8_t, 1> zero{0};
  const std::array seeds{PdaSeed::text("name"), PdaSeed::bytes(zero), PdaSeed::text(name)};
  auto record_address = find_program_address(seeds, *program);
  if (!record_address) return fail(record_address.error());
  const std::string address = to_base58(record_address->address);

  const RpcClient client = ctx.rpc_client_at(ctx.settings().value(Setting::MireltaRpcUrl));
  auto info = rpc_get_account_info(client, record_address->address, kCommitment);
  if (!info) return fail(info.error());
  if (!*info) {
    stderr_write(fmt::format("{}.mirl  unregistered (record {} does not exist)\n", name, address));
    return {};
  }
  // Checked before any decoding, because the bytes of an account owned by another program say
  // nothing about a name.
  if ((*info)->owner != *program) {
    stderr_write(
        fmt::format("Error: account {} exists but is not owned by the names program\n", address));
    return fail(Error::InvalidAccountData);
  }
  const ByteReader record((*info)->data);
  const uint8_t stored_len = record.u8(kRecordNameLenAt);
  if (record.size() < kRecordMinSize || !record.matches(0, kRecordMagic) || stored_len < kNameMin ||
      stored_len > kNameMax) {
    stderr_write(fmt::format("Error: record {} is owned by the names program but does not decode\n",
                             address));
    return fail(Error::InvalidAccountData);
  }
  // A stored_len of at most 32 keeps this view inside the name field, which ends at 40 where the
  // owner begins. It points into the account data held by info.
  const std::string_view stored(reinterpret_cast<const char*>(record.data().data()) + kRecordNameAt,
                                stored_len);
  // The address was derived from the asked name, so a record there with another name is
  // inconsistent and is refused. The stored bytes come from the chain and are sanitized before
  // printing.
  if (stored != name) {
    stderr_write(fmt::format("Error: record {} holds \"{}\", not \"{}\"\n", address,
                             sanitize_outside_line(stored), name));
    return fail(Error::InvalidAccountData);
  }

  auto slot = rpc_get_slot(client);
  if (!slot) return fail(slot.error());
  const uint64_t expiry = record.u64(kRecordExpiryAt);
  std::optional<uint64_t> grace;
  // An unexpired name skips the second account request, since name_status returns Active without
  // looking at the grace.
  if (*slot >= expiry) grace = read_grace(client, *program);
  const NameStatus status = name_status(*slot, expiry, grace);

  stderr_write(
      fmt::format("{}.mirl  {}\n  owner       {}\n  target      {}\n  record      {}\n"
                  "  registered  slot {}\n  expires     slot {} (now {})\n",
                  name, name_status_text(status), to_base58(record.pubkey(kRecordOwnerAt)),
                  to_base58(record.pubkey(kRecordTargetAt)), address,
                  record.u64(kRecordRegisteredAt), expiry, *slot));
  return {};
}

}  // namespace vmr
