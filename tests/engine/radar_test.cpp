#include "engine/radar.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace ferrant::engine {
namespace {

constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t k1031 = 1767580265;  // 2026-01-05 10:31:05 China time

api::BatchQuote mover(const std::string& code, double vol_ratio, double speed = 0, double amount = 1e8,
                      std::int64_t quote_time = k1031) {
  api::BatchQuote r;
  r.code = code;
  r.name = "股" + code;
  r.price = 10;
  r.change_pct = 1;
  r.amount = amount;
  r.turnover_rate = 2;
  r.vol_ratio = vol_ratio;
  r.change_5m = 0.5;
  r.prev_close = 9.9;
  r.speed = speed;
  r.quote_time = quote_time;
  r.date = "2026-01-05";
  return r;
}

using Lists = std::array<std::vector<api::BatchQuote>, kRadarLists>;

std::vector<std::string> codes(const RadarResult& r) {
  std::vector<std::string> out;
  for (const RadarRow& row : r.rows) out.push_back(row.code);
  return out;
}

TEST(RadarLevels, ThePagesPresetsAndBalancedForAnyOtherName) {
  struct Case {
    const char* preset;
    const char* want;
    double l1, l2, l3;
  } cases[] = {
      {"loose", "loose", 1.5, 2.5, 4.0},       {"balanced", "balanced", 2.0, 3.5, 5.0},
      {"strict", "strict", 2.5, 4.0, 6.0},     {"Strict", "balanced", 2.0, 3.5, 5.0},
      {"", "balanced", 2.0, 3.5, 5.0},         {"strict ", "balanced", 2.0, 3.5, 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preset);
    const RadarLevels l = radar_levels(c.preset);
    EXPECT_EQ(l.preset, c.want);
    EXPECT_EQ(l.l1, c.l1);
    EXPECT_EQ(l.l2, c.l2);
    EXPECT_EQ(l.l3, c.l3);
  }
}

TEST(BuildRadar, GradesOnTheThresholdsAndMarksSharpMovesFromOnePointFivePercent) {
  struct Case {
    const char* name;
    double vol_ratio;
    double speed;
    const char* level;
    const char* label;
    const char* move;
  } cases[] = {
      {"BelowL1", 1.99, 1.49, "NONE", "", ""},
      {"AtL1", 2.0, 1.5, "L1", "温和放量", "急拉"},
      {"AtL2", 3.5, -1.5, "L2", "明显放量", "急跌"},
      {"JustBelowL3", 4.999, -1.49, "L2", "明显放量", ""},
      {"AtL3", 5.0, 9.0, "L3", "爆量", "急拉"},
      {"UnknownFigures", kUnknown, kUnknown, "NONE", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RadarResult r = build_radar({{{mover("600001", c.vol_ratio, c.speed)}}}, radar_levels("balanced"));
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0].level, c.level);
    EXPECT_EQ(r.rows[0].level_label, c.label);
    EXPECT_EQ(r.rows[0].move, c.move);
  }
  // The preset's own thresholds: 2.5 is L2 when loose and L1 when strict.
  EXPECT_EQ(build_radar({{{mover("1", 2.5)}}}, radar_levels("loose")).rows[0].level, "L2");
  EXPECT_EQ(build_radar({{{mover("1", 2.5)}}}, radar_levels("strict")).rows[0].level, "L1");
}

TEST(BuildRadar, MergesByCodeKeepingTheNewestFiguresAndEveryList) {
  Lists lists;
  lists[0] = {mover("600001", 6.0, 0, 1e8, k1031 - 60), mover("600002", 2.1)};
  lists[1] = {mover("600001", 6.5, 2.0, 1e8, k1031), mover("300003", 1.0, 3.0)};
  lists[2] = {mover("000004", 0.9, -2.0)};
  lists[3] = {mover("600002", 2.1), mover("600001", 6.0, 0, 1e8, k1031 - 60)};
  lists[3].back().name = "older name";
  const RadarResult r = build_radar(lists, radar_levels("balanced"));
  ASSERT_EQ(codes(r), (std::vector<std::string>{"600001", "600002", "300003", "000004"}));
  EXPECT_EQ(r.rows[0].vol_ratio, 6.5);  // from the speed list's newer row
  EXPECT_EQ(r.rows[0].move, "急拉");
  EXPECT_EQ(r.rows[0].name, "股600001");
  auto bits = [](std::initializer_list<RadarList> lists) {
    unsigned out = 0;
    for (RadarList l : lists) out |= radar_list_bit(l);
    return out;
  };
  EXPECT_EQ(r.rows[0].lists, bits({RadarList::vol_ratio, RadarList::speed_up, RadarList::amount}));
  EXPECT_EQ(r.rows[1].lists, bits({RadarList::vol_ratio, RadarList::amount}));
  EXPECT_EQ(r.rows[3].lists, bits({RadarList::speed_down}));
  EXPECT_EQ(r.list_rows, (std::array<std::size_t, kRadarLists>{2, 2, 1, 2}));
  EXPECT_EQ(r.date, "2026-01-05");
  EXPECT_EQ(r.time, "10:31:05");
}

TEST(BuildRadar, RanksByGradeThenVolumeRatioThenAmountThenCode) {
  Lists lists;
  lists[0] = {mover("600009", 1.0), mover("600008", kUnknown), mover("600007", 2.5), mover("600006", 9.0),
              mover("600005", 3.6),  mover("600004", 2.5, 0, 5e8), mover("600003", 2.5), mover("600002", 4.9)};
  const RadarResult r = build_radar(lists, radar_levels("balanced"));
  EXPECT_EQ(codes(r), (std::vector<std::string>{"600006", "600002", "600005", "600004", "600003", "600007", "600009",
                                                "600008"}));
}

TEST(BuildRadar, TagsTheBoardsLimits) {
  struct Case {
    const char* code;
    const char* name;
    double prev_close;
    double price;
    const char* want;
  } cases[] = {
      {"600001", "主板股", 10.0, 11.0, "涨停"},   {"600002", "主板股", 10.0, 10.99, ""},
      {"600003", "主板股", 10.0, 9.0, "跌停"},    {"300004", "创业股", 10.0, 12.0, "涨停"},
      {"300005", "创业股", 10.0, 11.0, ""},       {"600006", "*ST六号", 10.0, 9.0, "跌停"},
      {"920007", "北交股", 10.0, 13.0, "涨停"},   {"600008", "主板股", kUnknown, 11.0, ""},
      {"600009", "主板股", 10.0, kUnknown, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    api::BatchQuote q = mover(c.code, 1.0);
    q.name = c.name;
    q.prev_close = c.prev_close;
    q.price = c.price;
    EXPECT_EQ(build_radar({{{q}}}, radar_levels("balanced")).rows.at(0).limit_state, c.want);
  }
}

TEST(BuildRadar, WritesItsJson) {
  Lists lists;
  lists[1] = {mover("600001", 5.2, 1.6), mover("600002", 1.0)};
  lists[1][0].turnover_rate = kUnknown;
  lists[1][0].price = 10.89;  // 9.90 × 1.1: the main board's limit
  const RadarResult r = build_radar(lists, radar_levels("loose"));
  nlohmann::ordered_json out = r;
  out["requests"] = 4;
  EXPECT_EQ(out.dump(),
            R"({"preset":"loose","levels":{"L1":1.5,"L2":2.5,"L3":4.0},"date":"2026-01-05","time":"10:31:05",)"
            R"("lists":{"vol_ratio":0,"speed_up":2,"speed_down":0,"amount":0},"requests":4,"rows":[{"code":"600001",)"
            R"("name":"股600001","price":10.89,"change_pct":1.0,"amount":100000000.0,"turnover_rate":null,"vol_ratio":5.2,)"
            R"("speed":1.6,"change_5m":0.5,"level":"L3","level_label":"爆量","move":"急拉","limit_state":"涨停",)"
            R"("lists":["speed_up"],"date":"2026-01-05","time":"10:31:05"},)"
            R"({"code":"600002","name":"股600002","price":10.0,"change_pct":1.0,"amount":100000000.0,"turnover_rate":2.0,)"
            R"("vol_ratio":1.0,"speed":0.0,"change_5m":0.5,"level":"NONE","level_label":"","move":"",)"
            R"("limit_state":"","lists":["speed_up"],"date":"2026-01-05","time":"10:31:05"}]})");

  const RadarResult empty = build_radar({}, radar_levels("strict"));
  EXPECT_TRUE(empty.rows.empty());
  EXPECT_EQ(empty.time, "");
}

}  // namespace
}  // namespace ferrant::engine
