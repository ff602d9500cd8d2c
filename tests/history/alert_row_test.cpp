/*
 * Pins down how an alert row is read from the page and written out again: its times, its key, its
 * JSON and its CSV cells. Tests that read local times use a fixture that sets the time zone, while
 * the China date functions are tested without it and must give the same result in whatever zone
 * the machine has. Both kinds share one instant, k0532, from which the other expected times are
 * reckoned.
 */
#include "history/alert_row.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/scoped_env.h"

namespace ferrant::history {
namespace {

// Local-time tests run in China time, whatever the machine's zone.
class InChinaTime : public ::testing::Test {
 protected:
  // POSIX counts the offset westward, so CST-8 means eight hours ahead of UTC.
  void SetUp() override { tz_ = std::make_unique<testing::ScopedEnv>("TZ", "CST-8"); }
  void TearDown() override { tz_.reset(); }
  std::unique_ptr<testing::ScopedEnv> tz_;
};

constexpr std::int64_t k0532 = 1767562335000;  // 2026-01-05 05:32:15 China time

TEST_F(InChinaTime, PageTimesInTheFormsWebViewsWrite) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> want;
  };
  // 12 AM is hour 0, so 12:32:15 AM lies five hours before 05:32:15. A time without seconds reads
  // as second 0, 15 seconds earlier. Month 13 makes the whole text unreadable rather than rolling
  // into the next year.
  const Case cases[] = {
      {"2026/1/5 05:32:15", k0532},
      {"2026-01-05 05:32:15", k0532},
      {"2026/1/5 上午5:32:15", k0532},
      {"2026/1/5 下午5:32:15", k0532 + 12 * 3'600'000},
      {"1/5/2026, 5:32:15 AM", k0532},
      {"1/5/2026, 12:32:15 AM", k0532 - 5 * 3'600'000},
      {"1/5/2026, 5:32:15 PM", k0532 + 12 * 3'600'000},
      {"2026/1/5 05:32", k0532 - 15'000},
      {"-", std::nullopt},
      {"2026/13/5 05:32:15", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_local_time(c.text), c.want);
  }
}

TEST(AlertRow, ChinaDaysAndTimes) {
  EXPECT_EQ(china_time(k0532), "2026-01-05 05:32:15");
  // One second before China midnight still belongs to the 4th; the next line is midnight itself.
  EXPECT_EQ(china_date(1767542399000), "2026-01-04");  // 23:59:59 China time
  EXPECT_EQ(china_date(1767542400000), "2026-01-05");
  EXPECT_EQ(china_day_start("2026-01-05"), 1767542400000);
  // A day the calendar lacks is refused, not carried into March, and the next line shows that
  // month and day need their leading zeros.
  EXPECT_EQ(china_day_start("2026-02-30"), std::nullopt);
  EXPECT_EQ(china_day_start("2026-1-5"), std::nullopt);
}

TEST_F(InChinaTime, PageRowsKeepTheirFieldsAndGetThePageKey) {
  nlohmann::json page = {{"detectTime", "2026/1/5 05:32:15"}, {"name", "贵州茅台"}, {"code", "600519"},
                         {"alertTime", "10:32"},               {"score", 67.5},     {"volRatio", 5.2},
                         {"level", "L3"},                      {"levelLabel", "爆量"}, {"direction", "DOWN"},
                         {"reasons", "a | b"}};
  AlertRow r = row_from_page(page);
  EXPECT_EQ(r.detect_at, k0532);
  // The key joins alert time, score and level with hyphens; the store uses it to recognise a
  // repeated alert.
  EXPECT_EQ(r.key, "10:32-67.5-L3");
  EXPECT_EQ(r.direction, "DOWN");
  EXPECT_EQ(*r.vol_ratio, 5.2);
  page["score"] = 70;
  // A whole score must appear as 70, not 70.0, or the key would differ from the page's own.
  EXPECT_EQ(row_from_page(page).key, "10:32-70-L3");  // as String(70) writes it
  page.erase("score");
  page["volRatio"] = "5.2";  // a text is not a number
  AlertRow lenient = row_from_page(page);
  EXPECT_FALSE(lenient.score);
  EXPECT_FALSE(lenient.vol_ratio);
  // Without a score there is no key at all, rather than one with a gap in it.
  EXPECT_EQ(lenient.key, "");
  // The exact text is compared, so renaming or reordering a member fails here. Missing numbers are
  // written as null, not left out.
  EXPECT_EQ(nlohmann::ordered_json(lenient).dump(),
            R"({"id":0,"detect_at":1767562335000,"detect_time":"2026/1/5 05:32:15","name":"贵州茅台","code":"600519",)"
            R"("alert_time":"10:32","score":null,"vol_ratio":null,"level":"L3","level_label":"爆量","direction":"DOWN",)"
            R"("reasons":"a | b","key":"","alert_price":null,"move_5":null,"move_15":null,"move_30":null,)"
            R"("move_close":null,"outcome_at":null})");
}

TEST(AlertRow, CsvCellsAreQuotedAndNeverFormulas) {
  struct Case {
    const char* in;
    const char* want;
  };
  // A leading =, +, -, @ or tab gets an apostrophe; a comma, quote or line break puts the cell in
  // quotes with inner quotes doubled. The HYPERLINK case needs both, and its apostrophe goes
  // inside the quotes.
  const Case cases[] = {
      {"贵州茅台", "贵州茅台"},
      {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
      {"+1", "'+1"},
      {"-1+2", "'-1+2"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tx", "'\tx"},
      {"a,b", "\"a,b\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"量比 5.2 | 放量", "量比 5.2 | 放量"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(csv_cell(c.in), c.want);
  }
}

}  // namespace
}  // namespace ferrant::history
