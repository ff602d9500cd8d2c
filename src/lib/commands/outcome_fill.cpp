#include "lib/commands/outcome_fill.h"

#include <chrono>
#include <cstdio>

#include "api/china_time.h"
#include "engine/market_calendar.h"
#include "engine/outcome.h"

namespace ferrant::lib {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;

bool same(const history::PendingOutcome& row, const engine::AlertOutcome& o) {
  return row.alert_price == o.alert_price && row.move_5 == o.move_5 && row.move_15 == o.move_15 &&
         row.move_30 == o.move_30 && row.move_close == o.move_close;
}

// Takes the computed outcome into the row; true when it stored something.
bool store_outcome(history::HistoryStore& store, history::PendingOutcome row, const engine::AlertOutcome& o, bool final,
                   std::int64_t now_ms) {
  if (!final && same(row, o)) return false;
  row.alert_price = o.alert_price;
  row.move_5 = o.move_5;
  row.move_15 = o.move_15;
  row.move_30 = o.move_30;
  row.move_close = o.move_close;
  return static_cast<bool>(store.set_outcome(row, final, now_ms));
}

}  // namespace

std::string minute_day_date(const std::string& date) {
  auto day = engine::parse_date(date);
  if (!day) return "";
  const std::chrono::year_month_day ymd{*day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return text;
}

std::uint64_t fill_outcomes(history::HistoryStore& store, const std::string& code, const api::MinuteDay& day,
                            std::int64_t now_ms) {
  const std::string date = minute_day_date(day.date);
  if (date.empty()) return 0;
  auto pending = store.pending_outcomes(code, date);
  if (!pending) return 0;
  std::uint64_t changed = 0;
  for (const history::PendingOutcome& row : pending.value()) {
    const engine::AlertOutcome o = engine::alert_outcome(day.bars, row.alert_time, row.direction);
    if (store_outcome(store, row, o, o.final, now_ms)) ++changed;
  }
  return changed;
}

std::uint64_t settle_outcomes(history::HistoryStore& store, const std::string& code, const std::string& last_closed_day,
                              const api::MinuteDay* day, std::int64_t now_ms) {
  auto pending = store.pending_outcomes(code, last_closed_day, true);
  if (!pending) return 0;
  const std::string date = day ? minute_day_date(day->date) : "";
  std::uint64_t changed = 0;
  for (const history::PendingOutcome& row : pending.value()) {
    bool stored = false;
    if (!date.empty() && row.day == date) {
      stored = store_outcome(store, row, engine::alert_outcome(day->bars, row.alert_time, row.direction), true, now_ms);
    } else if (!date.empty() && row.day < date) {
      stored = static_cast<bool>(store.set_outcome(row, true, now_ms));
    } else {
      (void)store.set_outcome(row, false, now_ms);  // tried: asked again after a while
    }
    if (stored) ++changed;
  }
  return changed;
}

std::string previous_trading_day(std::int64_t now_ms) {
  std::chrono::sys_days day = engine::china_day(now_ms / 1000) - std::chrono::days{1};
  for (int i = 0; i < 30 && !engine::is_trading_day(day); ++i) day -= std::chrono::days{1};
  return engine::china_date_text(std::chrono::duration_cast<std::chrono::seconds>(day.time_since_epoch()).count() + 43'200);
}

std::string last_closed_day(std::int64_t now_ms, bool session_running) {
  const std::int64_t china_ms = now_ms + api::kChinaOffsetMs;
  const std::int64_t minute_of_day = (china_ms % kDayMs + kDayMs) % kDayMs / 60'000;
  const bool closed_today = !session_running && minute_of_day >= 15 * 60 + 5;
  const std::int64_t day_ms = closed_today ? now_ms : now_ms - kDayMs;
  return engine::china_date_text(day_ms / 1000);
}

}  // namespace ferrant::lib
