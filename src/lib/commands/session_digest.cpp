#include "lib/commands/session_digest.h"

#include <algorithm>
#include <future>
#include <map>
#include <set>

#include "api/china_time.h"
#include "api/minute_bars.h"
#include "api/stock_code.h"
#include "api/utf8.h"
#include "engine/market_calendar.h"
#include "history/alert_row.h"
#include "lib/arg_reader.h"
#include "lib/commands/backend_access.h"
#include "lib/commands/command_list.h"
#include "push/push_request.h"

namespace ferrant::lib {

namespace {

constexpr const char* kPrefix = "生成复盘失败";
constexpr std::int64_t kDayMs = 86'400'000;
constexpr std::size_t kMaxEntrants = 200;
constexpr unsigned kFetchThreads = 4;

bool session_name(std::string_view s) { return push::is_digest_session(s); }
bool date_text(std::string_view s) { return s.size() == 10 && engine::parse_date(s).has_value(); }

std::string text_of(const nlohmann::json& v, const char* key) {
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A name from the page as one short line: control characters dropped, at most 40 bytes.
std::string capped(const std::string& name) {
  std::string clean;
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) clean += c;
  return clean.size() <= 40 ? clean : clean.substr(0, api::utf8_char_start(clean, 40));
}

// The minute a row names: its alert minute, else the China minute it was detected in.
std::string row_minute(const history::AlertRow& r) {
  if (r.alert_time.size() >= 5) return r.alert_time.substr(0, 5);
  if (r.detect_at > 0) return engine::china_time_text(r.detect_at / 1000).substr(0, 5);
  return "";
}

struct Fetched {
  bool ok = false;
  std::vector<api::MinuteBar> bars;
};

// One minute request per stock, a few at a time; a stock whose minutes fail or are of another
// day has none (its move reads as unknown, never as flat).
std::map<std::string, Fetched> fetch_minutes(const CommandContext& ctx, const std::set<std::string>& codes,
                                             const std::string& date) {
  std::string digits;
  for (char c : date)
    if (c != '-') digits += c;
  std::vector<std::string> list(codes.begin(), codes.end());
  std::map<std::string, Fetched> out;
  for (std::size_t from = 0; from < list.size(); from += kFetchThreads) {
    std::vector<std::pair<std::string, std::future<api::Result<api::MinuteDay>>>> batch;
    for (std::size_t i = from; i < std::min(list.size(), from + kFetchThreads); ++i)
      batch.emplace_back(list[i], std::async(std::launch::async, [&ctx, code = list[i]] {
                           return api::fetch_minute_day(ctx.settings.quote, code);
                         }));
    for (auto& [code, future] : batch) {
      auto day = future.get();
      Fetched f;
      if (day && (day.value().date.empty() || day.value().date.substr(0, 8) == digits)) {
        f.ok = true;
        f.bars = std::move(day.value().bars);
      }
      out[code] = std::move(f);
    }
  }
  return out;
}

push::DigestItem item_of(const history::AlertRow& r, const std::map<std::string, Fetched>& minutes) {
  push::DigestItem item{row_minute(r), r.code, r.name, r.level, r.level_label, r.direction, {}, {}, ""};
  auto it = minutes.find(r.code);
  if (it != minutes.end() && it->second.ok && !it->second.bars.empty()) {
    item.price_then = push::price_at(it->second.bars, item.time);
    item.price_now = it->second.bars.back().price;
    item.now_time = it->second.bars.back().time.substr(0, 5);
  }
  // The price the history kept for the alert's minute stands in when the minutes lack it.
  if (!item.price_then && r.alert_price && *r.alert_price > 0) item.price_then = r.alert_price;
  return item;
}

// The day's review made afresh from the history and one minute request per stock.
history::StoredDigest make_digest(const SessionDigestArgs& a, CommandContext& ctx, history::HistoryStore& store,
                                  std::int64_t now_ms) {
  history::HistoryFilter f;
  f.from_ms = history::china_day_start(a.date);
  f.to_ms = *f.from_ms + kDayMs;
  f.limit = 0;
  auto page = store.query(f);
  if (!page) throw CommandError(std::string(kPrefix) + ": " + page.error());
  // Oldest first; the morning's review ends with the 11:30 minute, the close's takes the whole day.
  std::vector<history::AlertRow> rows;
  for (auto it = page.value().rows.rbegin(); it != page.value().rows.rend(); ++it) {
    if (push::level_rank(it->level) == 0) continue;
    if (a.session == "midday" && row_minute(*it) > "11:30") continue;
    rows.push_back(*it);
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const history::AlertRow& x, const history::AlertRow& y) { return row_minute(x) < row_minute(y); });
  std::set<std::string> codes;
  for (const auto& r : rows) codes.insert(r.code);
  const auto minutes = fetch_minutes(ctx, codes, a.date);

  push::DigestInput in{a.date, a.session, {}, {}, a.entrants, a.radar_ran};
  for (const auto& r : rows) (is_limit_row(r.key, r.level_label) ? in.limits : in.alerts).push_back(item_of(r, minutes));
  const push::DigestText text = compose_digest(in);
  nlohmann::ordered_json lines = nlohmann::ordered_json::array();
  for (const auto& line : text.lines) lines.push_back(line);
  return {0, a.date, a.session, now_ms, text.title, lines.dump()};
}

}  // namespace

bool is_limit_row(const std::string& key, const std::string& label) {
  static constexpr const char* kKinds[] = {"-sealUp-", "-breakUp-", "-resealUp-", "-sealDown-", "-openDown-"};
  static constexpr const char* kLabels[] = {"封板", "炸板", "回封", "跌停", "跌停打开"};
  for (const char* k : kKinds)
    if (key.find(k) != std::string::npos) return true;
  return std::find(std::begin(kLabels), std::end(kLabels), label) != std::end(kLabels);
}

SessionDigestArgs decode_session_digest_args(const nlohmann::json& args) {
  ArgReader r("session_digest", args);
  SessionDigestArgs a;
  a.session = r.checked_text("session", &session_name, "midday or close").value_or("");
  if (a.session.empty()) r.required_text("session");
  a.date = r.checked_text("date", &date_text, "a date as 2026-01-05").value_or("");
  if (a.date.empty()) r.required_text("date");
  if (const nlohmann::json* list = r.sequence("entrants")) {
    for (const auto& e : *list) {
      if (!e.is_object() || a.entrants.size() >= kMaxEntrants) continue;
      push::DigestEntrant entrant{text_of(e, "time").substr(0, 5), text_of(e, "code"), capped(text_of(e, "name")),
                                  text_of(e, "level"), {}};
      if (push::level_rank(entrant.level) == 0) entrant.level.clear();
      if (auto it = e.find("changePct"); it != e.end() && it->is_number()) entrant.change_pct = it->get<double>();
      if (api::is_stock_code(entrant.code)) a.entrants.push_back(std::move(entrant));
    }
  }
  a.radar_ran = r.boolean("radarRan").value_or(false);
  return a;
}

nlohmann::ordered_json session_digest(const SessionDigestArgs& a, CommandContext& ctx, std::int64_t now_ms) {
  const std::string prefix = kPrefix;
  if (!ctx.settings.simulated_session) {
    const std::int64_t now_s = now_ms / 1000;
    if (a.date != engine::china_date_text(now_s)) throw CommandError(prefix + ": 只能生成当天的复盘");
    if (!engine::is_trading_day(*engine::parse_date(a.date))) throw CommandError(prefix + ": 今天不是交易日");
    // The page goes by the quotes' own time: a machine clock up to a minute behind them is let be.
    const std::string end = a.session == "midday" ? "11:30:00" : "15:00:00";
    if (engine::china_time_text(now_s + 60) < end) throw CommandError(prefix + ": 本场尚未结束");
  }
  history::HistoryStore& store = history_store(ctx, prefix);
  auto found = store.find_digest(a.date, a.session);
  if (!found) throw CommandError(prefix + ": " + found.error());
  const bool created = !found.value();
  history::StoredDigest digest;
  if (created) {
    auto kept = store.keep_digest(make_digest(a, ctx, store, now_ms));
    if (!kept) throw CommandError(prefix + ": " + kept.error());
    digest = kept.value();
  } else {
    digest = *found.value();
  }

  std::size_t channels = 0, parts = 0;
  if (ctx.push) {
    const push::DigestText text{digest.title, push::digest_lines_from_json(nlohmann::json::parse(digest.lines, nullptr, false))};
    const std::string label = a.date + (a.session == "midday" ? " 午间复盘" : " 收盘复盘");
    for (const push::PushChannel& c : ctx.push->channels()) {
      // A channel whose keys this machine lacks (its routing came from another) is left for later.
      if (!c.session_digest || !c.enabled || push::needs_key(c)) continue;
      auto claimed = store.claim_digest_send(a.date, a.session, c.id, now_ms);
      if (!claimed) throw CommandError(prefix + ": " + claimed.error());
      if (!claimed.value()) continue;  // this channel has had it (another call, an earlier run)
      const auto messages = push::split_digest(text, push::text_budget(c.kind));
      if (ctx.push->push_messages(c.id, messages, label) != push::RouteVerdict::send) continue;
      ++channels;
      parts += messages.size();
    }
  }
  nlohmann::ordered_json out;
  out["digest"] = digest;
  out["created"] = created;
  out["channels"] = channels;
  out["parts"] = parts;
  return out;
}

nlohmann::ordered_json handle_session_digest(const nlohmann::json& args, CommandContext& ctx) {
  const SessionDigestArgs a = decode_session_digest_args(args);
  return session_digest(a, ctx, api::unix_ms_now());
}

}  // namespace ferrant::lib
