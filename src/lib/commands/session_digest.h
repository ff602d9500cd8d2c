#pragma once
// session_digest: the 午间 / 收盘复盘 of a trading day, made once, kept in the history and given
// to every push channel that asked for it, once each.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/command_context.h"
#include "push/session_digest.h"

namespace ferrant::lib {

struct SessionDigestArgs {
  std::string session;  // "midday" or "close"
  std::string date;     // China date of the session, "2026-01-05"
  std::vector<push::DigestEntrant> entrants;  // the radar's new entrants the page saw
  bool radar_ran = false;
};

/// session ("midday" / "close", required), date ("2026-01-05", required), entrants ([{code, name,
/// time, level, changePct}], read leniently), radarRan; a mismatch throws ArgumentError.
SessionDigestArgs decode_session_digest_args(const nlohmann::json& args);

/// {digest: {id, date, session, made_at, title, lines}, created, channels, parts} at `now_ms`:
/// the day's review as first made (later calls give the same one), queued for each opted-in
/// channel that has not had it. Throws CommandError("生成复盘失败: …") for a day that is not
/// today's trading day or a session not yet over by `now_ms` plus a minute (both unchecked in a
/// simulated session).
nlohmann::ordered_json session_digest(const SessionDigestArgs& args, CommandContext& ctx, std::int64_t now_ms);

/// Whether a history row is a limit event (封板, 炸板, 回封, 跌停, 跌停打开) by its key or label.
bool is_limit_row(const std::string& key, const std::string& level_label);

}  // namespace ferrant::lib
