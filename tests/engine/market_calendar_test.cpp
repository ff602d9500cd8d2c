#include "engine/market_calendar.h"

#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace ferrant::engine {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

sys_days date(const char* text) {
  auto d = parse_date(text);
  if (!d) ADD_FAILURE() << "bad date in the test: " << text;
  return d.value_or(sys_days{});
}

std::int64_t at(const char* rfc3339) {
  auto t = parse_rfc3339(rfc3339);
  if (!t) ADD_FAILURE() << "bad time in the test: " << rfc3339;
  return t.value_or(0);
}

// The weekdays the exchanges closed, written out day by day from their notices (2024-2026) and the
// State Council schedule (2027): an oracle kept apart from the engine's table of holiday ranges.
const char* const kWeekdayClosures[] = {
    // 2024: 20 days
    "2024-01-01", "2024-02-09", "2024-02-12", "2024-02-13", "2024-02-14", "2024-02-15", "2024-02-16",
    "2024-04-04", "2024-04-05", "2024-05-01", "2024-05-02", "2024-05-03", "2024-06-10", "2024-09-16",
    "2024-09-17", "2024-10-01", "2024-10-02", "2024-10-03", "2024-10-04", "2024-10-07",
    // 2025: 18 days
    "2025-01-01", "2025-01-28", "2025-01-29", "2025-01-30", "2025-01-31", "2025-02-03", "2025-02-04",
    "2025-04-04", "2025-05-01", "2025-05-02", "2025-05-05", "2025-06-02", "2025-10-01", "2025-10-02",
    "2025-10-03", "2025-10-06", "2025-10-07", "2025-10-08",
    // 2026: 19 days
    "2026-01-01", "2026-01-02", "2026-02-16", "2026-02-17", "2026-02-18", "2026-02-19", "2026-02-20",
    "2026-02-23", "2026-04-06", "2026-05-01", "2026-05-04", "2026-05-05", "2026-06-19", "2026-09-25",
    "2026-10-01", "2026-10-02", "2026-10-05", "2026-10-06", "2026-10-07",
    // 2027: 18 days
    "2027-01-01", "2027-02-05", "2027-02-08", "2027-02-09", "2027-02-10", "2027-02-11", "2027-02-12",
    "2027-04-05", "2027-05-03", "2027-05-04", "2027-05-05", "2027-06-09", "2027-09-15", "2027-10-01",
    "2027-10-04", "2027-10-05", "2027-10-06", "2027-10-07",
};

// Weekend days the State Council made workdays (调休): the exchanges stay closed on them.
const char* const kMakeUpWorkdays[] = {
    "2024-02-04", "2024-02-18", "2024-04-07", "2024-04-28", "2024-05-11", "2024-09-14", "2024-09-29",
    "2024-10-12", "2025-01-26", "2025-02-08", "2025-04-27", "2025-09-28", "2025-10-11", "2026-01-04",
    "2026-02-14", "2026-02-28", "2026-05-09", "2026-09-20", "2026-10-10",
};

std::string text(sys_days d) { return china_date_text(d.time_since_epoch().count() * 86400LL); }

bool oracle_weekend(sys_days d) {
  const std::chrono::weekday wd{d};
  return wd == std::chrono::Saturday || wd == std::chrono::Sunday;
}

struct Oracle {
  std::set<sys_days> closures;
  Oracle() {
    for (const char* d : kWeekdayClosures) closures.insert(date(d));
  }
  bool trading_day(sys_days d) const { return !oracle_weekend(d) && closures.count(d) == 0; }
};

TEST(TradingCalendar, TradingDaysOfEachYearMatchThePublishedTotals) {
  const Oracle oracle;
  struct Year {
    int year;
    int trading_days;
  } years[] = {{2024, 242}, {2025, 243}, {2026, 242}, {2027, 243}};
  for (const Year& y : years) {
    SCOPED_TRACE(y.year);
    int count = 0;
    for (sys_days d = sys_days{std::chrono::year{y.year} / 1 / 1}; d < sys_days{std::chrono::year{y.year + 1} / 1 / 1};
         d += days{1}) {
      EXPECT_EQ(is_trading_day(d), oracle.trading_day(d)) << text(d);
      count += is_trading_day(d);
    }
    EXPECT_EQ(count, y.trading_days);
    EXPECT_TRUE(calendar_covers(std::chrono::year{y.year}));
  }
  EXPECT_FALSE(calendar_covers(std::chrono::year{2023}));
  EXPECT_FALSE(calendar_covers(std::chrono::year{2028}));
}

TEST(TradingCalendar, EveryListedClosureIsAWeekdayAndEveryMakeUpWorkdayAWeekendWithoutTrading) {
  for (const char* d : kWeekdayClosures) {
    SCOPED_TRACE(d);
    EXPECT_FALSE(oracle_weekend(date(d)));
    EXPECT_FALSE(holiday_name(date(d)).empty());
  }
  for (const char* d : kMakeUpWorkdays) {
    SCOPED_TRACE(d);
    EXPECT_TRUE(oracle_weekend(date(d)));
    const MarketStatus s = market_status(at((std::string(d) + "T10:00:00+08:00").c_str()));
    EXPECT_FALSE(s.trading_day);
    EXPECT_FALSE(s.trading_time);
    EXPECT_EQ(phase_text(s.phase), "周末");
  }
}

// The session starts (09:30 and 13:00 of trading days) after every minute, by a backward sweep over
// the oracle's calendar.
std::vector<std::int64_t> next_session_starts(std::int64_t first, std::size_t minutes, const Oracle& oracle) {
  std::vector<std::int64_t> next(minutes);
  std::int64_t upcoming = at("2028-01-03T09:30:00+08:00");  // the first session after the range
  for (std::size_t i = minutes; i-- > 0;) {
    next[i] = upcoming;
    const std::int64_t t = first + static_cast<std::int64_t>(i) * 60;
    const std::int64_t minute = (t + 8 * 3600) % 86400 / 60;
    if ((minute == 570 || minute == 780) && oracle.trading_day(china_day(t))) upcoming = t;
  }
  return next;
}

TEST(TradingCalendar, EveryMinuteOf2024To2027) {
  const Oracle oracle;
  const std::int64_t first = at("2024-01-01T00:00:00+08:00");
  const std::int64_t end = at("2028-01-01T00:00:00+08:00");
  const auto minutes = static_cast<std::size_t>((end - first) / 60);
  const std::vector<std::int64_t> next = next_session_starts(first, minutes, oracle);
  int failures = 0;
  for (std::size_t i = 0; i < minutes && failures < 10; ++i) {
    const std::int64_t t = first + static_cast<std::int64_t>(i) * 60;
    const std::int64_t minute = (t + 8 * 3600) % 86400 / 60;
    const bool trading = oracle.trading_day(china_day(t)) && ((570 <= minute && minute <= 690) || (780 <= minute && minute <= 900));
    // Any second of the minute judges the same (11:30:59 still trades).
    for (std::int64_t second : {t, t + 59}) {
      const MarketStatus s = market_status(second);
      const std::int64_t want_wait = trading ? 60 : std::max<std::int64_t>(300, next[i] - t);
      if (s.trading_time != trading || s.next_open != next[i] || smart_wait_seconds(s, 60) != want_wait) {
        ++failures;
        ADD_FAILURE() << china_rfc3339(second) << ": trading_time " << s.trading_time << " next_open "
                      << china_rfc3339(s.next_open) << " (want " << china_rfc3339(next[i]) << ") wait "
                      << smart_wait_seconds(s, 60) << " (want " << want_wait << ")";
      }
    }
  }
}

// The smart monitor run over four years with a 60-second interval and instant scans: it wakes on no
// closed day and scans every trading minute.
TEST(TradingCalendar, SmartMonitorScansEveryTradingMinuteAndNoClosedDay) {
  const Oracle oracle;
  const std::int64_t first = at("2024-01-01T00:00:00+08:00");
  const std::int64_t end = at("2028-01-01T00:00:00+08:00");
  std::set<std::int64_t> scanned_minutes;
  std::set<sys_days> closed_days_scanned;
  int outside_trading = 0;
  for (std::int64_t t = first; t < end;) {
    const MarketStatus s = market_status(t);
    if (t != first) {
      scanned_minutes.insert(t / 60);
      if (!oracle.trading_day(china_day(t))) closed_days_scanned.insert(china_day(t));
      if (!s.trading_time) ++outside_trading;
    }
    t += smart_wait_seconds(s, 60);
  }
  EXPECT_TRUE(closed_days_scanned.empty()) << closed_days_scanned.size() << " closed days got a scan";
  int missed = 0, trading_days = 0;
  for (sys_days d = china_day(first); d < china_day(end); d += days{1}) {
    if (!oracle.trading_day(d)) continue;
    ++trading_days;
    const std::int64_t midnight = static_cast<std::int64_t>(d.time_since_epoch().count()) * 86400 - 8 * 3600;
    for (int m = 570; m <= 900; ++m)
      if ((m <= 690 || m >= 780) && scanned_minutes.count(midnight / 60 + m) == 0) ++missed;
  }
  EXPECT_EQ(missed, 0);
  // The cycle that ends a session (at 11:31 and 15:01) is the only one outside trading time.
  EXPECT_EQ(outside_trading, 2 * trading_days);
}

TEST(MarketStatus, StateAtEachBoundary) {
  struct Case {
    const char* at;
    const char* state;
    const char* holiday;
    bool trading_time;
    const char* next_open;
  } cases[] = {
      {"2026-01-05T09:14:59+08:00", "盘前", "", false, "2026-01-05T09:30:00+08:00"},
      {"2026-01-05T09:15:00+08:00", "集合竞价", "", false, "2026-01-05T09:30:00+08:00"},
      {"2026-01-05T09:29:59+08:00", "集合竞价", "", false, "2026-01-05T09:30:00+08:00"},
      {"2026-01-05T09:30:00+08:00", "交易中", "", true, "2026-01-05T13:00:00+08:00"},
      {"2026-01-05T11:29:59+08:00", "交易中", "", true, "2026-01-05T13:00:00+08:00"},
      {"2026-01-05T11:30:00+08:00", "午间休市", "", true, "2026-01-05T13:00:00+08:00"},
      {"2026-01-05T11:30:59+08:00", "午间休市", "", true, "2026-01-05T13:00:00+08:00"},
      {"2026-01-05T11:31:00+08:00", "午间休市", "", false, "2026-01-05T13:00:00+08:00"},
      {"2026-01-05T12:59:59+08:00", "午间休市", "", false, "2026-01-05T13:00:00+08:00"},
      {"2026-01-05T13:00:00+08:00", "交易中", "", true, "2026-01-06T09:30:00+08:00"},
      {"2026-01-05T14:56:59+08:00", "交易中", "", true, "2026-01-06T09:30:00+08:00"},
      {"2026-01-05T14:57:00+08:00", "集合竞价", "", true, "2026-01-06T09:30:00+08:00"},
      {"2026-01-05T15:00:00+08:00", "已收盘", "", true, "2026-01-06T09:30:00+08:00"},
      {"2026-01-05T15:00:59+08:00", "已收盘", "", true, "2026-01-06T09:30:00+08:00"},
      {"2026-01-05T15:01:00+08:00", "已收盘", "", false, "2026-01-06T09:30:00+08:00"},
      // Friday after the close: the next opening is Monday's, no Saturday wake-up.
      {"2026-01-09T15:01:00+08:00", "已收盘", "", false, "2026-01-12T09:30:00+08:00"},
      {"2026-01-10T10:00:00+08:00", "周末", "", false, "2026-01-12T09:30:00+08:00"},
      // A make-up workday (Sunday) before the New Year holiday's end.
      {"2026-01-04T10:00:00+08:00", "周末", "", false, "2026-01-05T09:30:00+08:00"},
      {"2026-01-01T10:00:00+08:00", "休市", "元旦", false, "2026-01-05T09:30:00+08:00"},
      {"2026-02-13T15:30:00+08:00", "已收盘", "", false, "2026-02-24T09:30:00+08:00"},
      {"2026-02-21T10:00:00+08:00", "休市", "春节", false, "2026-02-24T09:30:00+08:00"},
      {"2025-10-06T10:00:00+08:00", "休市", "国庆节、中秋节", false, "2025-10-09T09:30:00+08:00"},
      {"2027-12-31T15:30:00+08:00", "已收盘", "", false, "2028-01-03T09:30:00+08:00"},
      // The same moment written in UTC.
      {"2026-01-05T02:00:00Z", "交易中", "", true, "2026-01-05T13:00:00+08:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    const MarketStatus s = market_status(at(c.at));
    EXPECT_EQ(phase_text(s.phase), c.state);
    EXPECT_EQ(s.holiday, c.holiday);
    EXPECT_EQ(s.trading_time, c.trading_time);
    EXPECT_EQ(china_rfc3339(s.next_open), c.next_open);
    EXPECT_TRUE(s.calendar_covered);
  }
}

TEST(MarketStatus, SmartWaitKeepsItsFiveMinuteFloorAndDropsSeconds) {
  struct Case {
    const char* at;
    std::int64_t wait;
  } cases[] = {
      {"2026-01-05T09:28:00+08:00", 300},           // 2 minutes to the open, at least 5
      {"2026-01-05T11:31:40+08:00", 89 * 60},       // to 13:00, seconds dropped
      {"2026-01-05T10:00:00+08:00", 45},            // the interval
      {"2026-01-11T20:00:00+08:00", 810 * 60},      // Sunday evening to Monday 09:30
      {"2026-01-09T15:01:00+08:00", (3 * 1440 - 901 + 570) * 60},  // Friday to Monday
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    EXPECT_EQ(smart_wait_seconds(market_status(at(c.at)), 45), c.wait);
  }
}

TEST(MarketStatus, AYearTheTableLacksFallsBackToWeekdaysAndToTheDataDate) {
  const MarketStatus plain = market_status(at("2028-01-04T10:00:00+08:00"));
  EXPECT_FALSE(plain.calendar_covered);
  EXPECT_TRUE(plain.trading_time);
  EXPECT_EQ(phase_text(plain.phase), "交易中");

  // Quotes still of the last trading day: before 09:35 that is normal, after it the day is closed.
  const auto yesterday = date("2028-01-03");
  EXPECT_TRUE(market_status(at("2028-01-04T09:34:59+08:00"), yesterday).trading_day);
  const MarketStatus closed = market_status(at("2028-01-04T10:00:00+08:00"), yesterday);
  EXPECT_FALSE(closed.trading_day);
  EXPECT_FALSE(closed.trading_time);
  EXPECT_EQ(phase_text(closed.phase), "休市");
  EXPECT_EQ(china_rfc3339(closed.next_open), "2028-01-05T09:30:00+08:00");
  EXPECT_TRUE(market_status(at("2028-01-04T10:00:00+08:00"), date("2028-01-04")).trading_time);

  // Inside the table the data date is not needed and does not override it.
  EXPECT_TRUE(market_status(at("2026-01-05T10:00:00+08:00"), date("2025-12-31")).trading_time);
}

TEST(MarketStatus, TheMachinesTimeZoneDoesNotMatter) {
  std::vector<std::string> seen;
  // POSIX forms, which the C libraries of both platforms read: UTC, New York, China, UTC+14.
  for (const char* tz : {"UTC0", "EST5EDT", "CST-8", "LINT-14"}) {
    testing::ScopedEnv zone("TZ", tz);
    std::string line;
    for (const char* t : {"2026-01-05T09:30:00+08:00", "2026-01-09T23:30:00+08:00", "2026-01-10T00:30:00+08:00"}) {
      const MarketStatus s = market_status(at(t));
      line += china_rfc3339(s.at) + " " + std::string(phase_text(s.phase)) + " " + china_rfc3339(s.next_open) + "; ";
    }
    seen.push_back(line);
  }
  for (const std::string& line : seen) EXPECT_EQ(line, seen.front());
  EXPECT_EQ(seen.front(),
            "2026-01-05T09:30:00+08:00 交易中 2026-01-05T13:00:00+08:00; "
            "2026-01-09T23:30:00+08:00 已收盘 2026-01-12T09:30:00+08:00; "
            "2026-01-10T00:30:00+08:00 周末 2026-01-12T09:30:00+08:00; ");
}

TEST(MarketStatus, WritesItsRecordInOrder) {
  EXPECT_EQ(nlohmann::ordered_json(market_status(at("2026-02-21T10:00:00+08:00"))).dump(),
            R"({"at":"2026-02-21T10:00:00+08:00","date":"2026-02-21","time":"10:00:00","state":"休市","holiday":"春节",)"
            R"("trading_day":false,"trading_time":false,"next_open":"2026-02-24T09:30:00+08:00","calendar_covered":true,)"
            R"("note":""})");
  EXPECT_EQ(nlohmann::ordered_json(market_status(at("2030-06-03T10:00:00+08:00")))["note"], "交易日历未更新");
}

TEST(Rfc3339, ReadsOffsetsAndRefusesOtherTexts) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> want;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T08:00:00+08:00", 0},
      {"1969-12-31T19:00:00.750-05:00", 0},
      {"2026-01-05t02:00:00z", 1767578400},
      {"2026-01-05 10:00:00+08:00", 1767578400},
      {"2026-02-29T10:00:00+08:00", std::nullopt},
      {"2026-01-05T24:00:00+08:00", std::nullopt},
      {"2026-01-05T10:00:00", std::nullopt},
      {"2026-01-05T10:00:00+0800", std::nullopt},
      {"2026-01-05T10:00:00.+08:00", std::nullopt},
      {"2026-1-5T10:00:00+08:00", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_rfc3339(c.text), c.want);
  }
  EXPECT_EQ(china_rfc3339(1767578400), "2026-01-05T10:00:00+08:00");
  EXPECT_EQ(china_rfc3339(-1), "1970-01-01T07:59:59+08:00");
  EXPECT_EQ(parse_date("20260105"), parse_date("2026-01-05"));
  EXPECT_EQ(parse_date("2026-13-01"), std::nullopt);
}

}  // namespace
}  // namespace ferrant::engine
