// The large answers are written without a document: their text must be, byte for byte, the text
// of the document the records make (to_json), which the page has always read.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "api/json_writer.h"
#include "daily_fixtures.h"
#include "engine/daily_chart.h"
#include "engine/minute_chart.h"
#include "engine/radar.h"
#include "history/alert_row.h"
#include "lib/json_text.h"

namespace ferrant::engine {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

template <class Record>
std::string streamed(const Record& r) {
  std::string out;
  api::JsonWriter w(out);
  write_json(w, r);
  return out;
}

// The reference text. ordered_json keeps the members in the order to_json adds them; plain json
// would sort them by name, and the byte comparison could fail on order alone.
template <class Record>
std::string from_document(const Record& r) {
  return lib::to_json_text(nlohmann::ordered_json(r));
}

// Texts and figures that each take another path of the writer.
const std::string kOddTexts[] = {"", "plain", "引号\"与\\反斜杠", "\n\t\r\b\f\x01\x1f", "😀 4 bytes", "bad \xff byte",
                                 std::string("nul\0inside", 10)};
// JSON has no form for NaN or an infinity, and -0.0 equals 0.0 as a number, so only a comparison
// of text shows how each is written. 5e-324 and 1.797e308 are the smallest and largest positive
// doubles.
const double kOddFigures[] = {0.0, -0.0, 1.0, 0.1, 1e21, 1e-7, 123456789012345678.0, 1.7976931348623157e308,
                              5e-324, kNaN, kInf, -kInf, -1650.92};

TEST(RecordText, DailyChartAsItsDocument) {
  SurgeParams params;
  // A real backtest (signals with reasons, hits and misses) and an empty chart.
  for (std::size_t n : {600u, 70u, 0u}) {
    SCOPED_TRACE(n);
    const DailyChart chart = build_daily_chart(ferrant::testing::wandering_bars(n), params);
    // Only the longest series must have signals; without them the comparison would pass and never
    // reach a signal's reasons.
    if (n == 600) {
      ASSERT_FALSE(chart.signals.empty());
    }
    EXPECT_EQ(streamed(chart), from_document(chart));
  }
  DailyChart odd;
  // 13 figures run against 7 texts, so the modulo wraps at the eighth figure and each text is used
  // at least once. v * 2 takes the largest double to infinity, and v / 3 takes 5e-324 to 0.
  for (std::size_t i = 0; i < std::size(kOddFigures); ++i) {
    const double v = kOddFigures[i];
    odd.bars.push_back({kOddTexts[i % std::size(kOddTexts)], v, -v, v * 2, v / 3, v});
    odd.signals.push_back({i, {kOddTexts[i % std::size(kOddTexts)], v, v, "L2", "明显放量", i % 2 == 0, {"a", kOddTexts[i % std::size(kOddTexts)]}}});
  }
  odd.summary = {7, 3, kNaN};
  odd.returns = {{1, 0, std::nullopt}, {3, 2, kInf}, {5, 9, -0.0}};
  EXPECT_EQ(streamed(odd), from_document(odd));
}

TEST(RecordText, MinuteChartAsItsDocument) {
  std::vector<api::MinuteBar> bars;
  // The minutes stay at two digits, 10 to 59, and repeat from the 51st bar on; the last 121 bars
  // share 13:05. Every third bar, the first included, has 0 in its last field.
  for (int i = 0; i < 241; ++i) bars.push_back({i < 120 ? "10:" + std::to_string(10 + i % 50) : "13:05", 10 + i * 0.01, 100.0 + i, i % 3 ? 1e5 : 0});
  const MinuteChart day = build_minute_chart("600519", bars, "2024-05-17", 9.95);
  ASSERT_FALSE(day.minutes.empty());
  EXPECT_EQ(streamed(day), from_document(day));
  MinuteChart odd{kOddTexts[2], kOddTexts[5], std::nullopt, {}};
  for (double v : kOddFigures) odd.minutes.push_back({kOddTexts[3], v, v, v, -v});
  odd.minutes.push_back({"09:30", 1, std::nullopt, 2, 3});
  EXPECT_EQ(streamed(odd), from_document(odd));
}

TEST(RecordText, RadarAsItsDocument) {
  std::array<std::vector<api::BatchQuote>, kRadarLists> lists;
  for (std::size_t list = 0; list < kRadarLists; ++list) {
    for (int i = 0; i < 100; ++i) {
      api::BatchQuote q;
      // A list's last 40 codes are the next one's first 40: list 0 ends with 600060 to 600099,
      // where list 1 starts. The same stock thus arrives from two lists.
      const int n = static_cast<int>(list) * 60 + i;
      q.code = std::to_string(600000 + n);
      q.name = n % 7 == 0 ? kOddTexts[static_cast<std::size_t>(n) % std::size(kOddTexts)] : "股" + q.code;
      q.price = 10 + n * 0.37;
      // Every 13th change and, below, every 11th volume ratio is NaN, so unknown figures go into
      // the radar too; the other changes run from -11 to 11.
      q.change_pct = n % 13 == 0 ? kNaN : (n % 21 - 10) * 1.1;
      q.amount = 9.8e9 - n * 1.7e7;
      q.turnover_rate = 0.5 + n % 40 * 0.1;
      q.vol_ratio = n % 11 == 0 ? kNaN : 0.8 + n % 60 * 0.1;
      q.change_5m = (n % 9 - 4) * 0.4;
      q.prev_close = q.price / 1.05;
      q.speed = (n % 11 - 5) * 0.4;
      q.quote_time = 1767580265 + n % 3;
      q.date = "2026-01-05";
      lists[list].push_back(q);
    }
  }
  for (const char* preset : {"balanced", "strict", "\"odd\""}) {
    SCOPED_TRACE(preset);
    RadarResult radar = build_radar(lists, radar_levels(preset));
    radar.requests = 4;
    ASSERT_FALSE(radar.rows.empty());
    EXPECT_EQ(streamed(radar), from_document(radar));
  }
  EXPECT_EQ(streamed(RadarResult{}), from_document(RadarResult{}));
}

TEST(RecordText, AlertRowsAsTheirDocuments) {
  history::AlertRow known{42, 1767580265000, "2026/1/5 10:31:05", "贵州茅台", "600519", "10:31", 87.5, 3.2,
                          "L3", "爆量", "UP", "放量 | 突破", "10:31-87.5-L3"};
  history::AlertRow unknown{-1, 0, kOddTexts[3], kOddTexts[5], "", "", std::nullopt, std::nullopt, "NONE", "", "", kOddTexts[6], ""};
  for (const history::AlertRow& row : {known, unknown}) {
    std::string out;
    api::JsonWriter w(out);
    history::write_json(w, row);
    EXPECT_EQ(out, lib::to_json_text(nlohmann::ordered_json(row)));
  }
}

// Commas and colons come where JSON puts them, however containers nest and follow each other.
TEST(JsonWriter, PutsSeparatorsBetweenMembersAndItems) {
  std::string out;
  api::JsonWriter w(out);
  // A comma depends on what came before at the same depth: the empty array under a still makes b
  // need one, while -1, first in its array, gets none.
  w.begin_object().key("a").begin_array().end_array().key("b").begin_array().integer(-1).begin_object().end_object();
  // 2^64 - 1 does not fit a signed 64-bit integer, hence the separate unsigned call. The last
  // end_array closes b, opened in the statement before.
  w.begin_array().null().boolean(false).end_array().unsigned_integer(18446744073709551615u).end_array();
  w.key("c").begin_object().key("d").text("e").key("f").number_or_null(std::nullopt).end_object().end_object();
  // The text is read while the writer still exists, so it must be complete without a flush.
  EXPECT_EQ(out, R"({"a":[],"b":[-1,{},[null,false],18446744073709551615],"c":{"d":"e","f":null}})");
}

// Every character that needs an escape, or breaks UTF-8, at every place in a text: written as
// nlohmann writes it (bad UTF-8 replaced).
TEST(JsonWriter, EscapesWhereverTheCharacterStands) {
  // The NUL needs the sized constructor, as a literal would end at it and give an empty string.
  // The sequences after \xff are an overlong NUL, a lone surrogate and a three-byte character cut
  // short.
  const std::string specials[] = {"\"", "\\", "\n", std::string(1, '\0'), "\x1f", "\x7f", "\xff", "\xc0\x80",
                                  "\xed\xa0\x80", "\xe9\x87", "茅", "😀"};
  for (const std::string& special : specials) {
    for (std::size_t at = 0; at <= 20; ++at) {
      // Odd places are followed by ASCII letters, even ones by spaces and a three-byte character.
      // At 18 and 20 the space count (20 - at) / 3 is 0, so 股 follows directly, and the cut-short
      // \xe9\x87 must not swallow its first byte.
      std::string text = std::string(at, 'a') + special + (at % 2 ? std::string(20 - at, 'b') : std::string((20 - at) / 3, ' ') + "股");
      std::string out;
      api::append_json_string(out, text);
      // Without the replace handler dump throws on invalid UTF-8; the false keeps non-ASCII
      // characters unescaped.
      EXPECT_EQ(out, nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) << at;
    }
  }
}

}  // namespace
}  // namespace ferrant::engine
