#include "engine/records.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "lib/json_text.h"

namespace ferrant::engine {
namespace {

template <class T>
std::string text_of(const T& record) {
  return lib::to_json_text(nlohmann::ordered_json(record));
}

TEST(LabelForLevel, ExactCodesOnly) {
  struct Case {
    const char* level;
    const char* want;
  };
  const Case cases[] = {{"L1", "温和放量"}, {"L2", "明显放量"}, {"L3", "爆量"}, {"NONE", ""},
                        {"", ""},           {"l1", ""},         {" L1", ""},    {"L1 ", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    EXPECT_EQ(label_for_level(c.level), c.want);
  }
}

TEST(StockRefRecord, NameFallsBackToCode) {
  EXPECT_EQ(make_stock_ref("600519", std::nullopt).name, "600519");
  EXPECT_EQ(make_stock_ref("600519", std::string()).name, "600519");
  EXPECT_EQ(make_stock_ref("600519", std::string("贵州茅台")).name, "贵州茅台");
  EXPECT_EQ(text_of(make_stock_ref(" 600519", std::nullopt)), R"({"code":" 600519","name":" 600519"})");
}

TEST(SignalRecordJson, DailyRecordWritesIntradayFieldsAsNull) {
  SignalRecord r;
  r.triggered = true;
  r.date = "2024-01-15";
  r.score = 82.25;
  r.vol_ratio = 1.2;
  r.level = "NONE";
  r.reasons = {"量能连续抬升", "当前量比处于预警区"};
  EXPECT_EQ(text_of(r),
            R"({"triggered":true,"date":"2024-01-15","score":82.25,"vol_ratio":1.2,"level":"NONE","level_label":"",)"
            R"("direction":null,"change_pct":null,"price_change":null,"drop_from_high":null,)"
            R"("reasons":["量能连续抬升","当前量比处于预警区"]})");
}

TEST(SignalRecordJson, FilledRecordAndNonFiniteNumbers) {
  SignalRecord r;
  r.date = "14:35";
  r.score = std::numeric_limits<double>::quiet_NaN();
  r.vol_ratio = std::numeric_limits<double>::infinity();
  r.level = "L2";
  r.level_label = "明显放量";
  r.direction = "DOWN";
  r.change_pct = -1.5;
  r.price_change = 0.1;
  r.drop_from_high = 3.0;
  EXPECT_EQ(text_of(r),
            R"({"triggered":false,"date":"14:35","score":null,"vol_ratio":null,"level":"L2","level_label":"明显放量",)"
            R"("direction":"DOWN","change_pct":-1.5,"price_change":0.1,"drop_from_high":3.0,"reasons":[]})");
}

TEST(AnalysisResultJson, EmptyResultHasEmptyRecentAndZeroSummary) {
  AnalysisResult r;
  r.stock = {"600519", "600519"};
  r.latest.date = "2024-05-17";
  EXPECT_EQ(text_of(r),
            R"({"stock":{"code":"600519","name":"600519"},)"
            R"("latest":{"triggered":false,"date":"2024-05-17","score":0.0,"vol_ratio":0.0,"level":"NONE",)"
            R"("level_label":"","direction":null,"change_pct":null,"price_change":null,"drop_from_high":null,)"
            R"("reasons":[]},"summary":{"total_signals":0,"hit_signals":0,"hit_rate":0.0},"recent":[]})");
}

TEST(AnalysisResultJson, RecentSignalsInListOrder) {
  AnalysisResult r;
  r.stock = {"000001", "平安银行"};
  r.summary = {2, 1, 50.0};
  r.recent = {{"2024-05-17", 30.5, 1.6, "L1", "温和放量", false, {"量能连续抬升"}},
              {"2024-05-10", 25.0, 0.9, "NONE", "", true, {}}};
  const std::string text = text_of(r);
  EXPECT_NE(text.find(R"("summary":{"total_signals":2,"hit_signals":1,"hit_rate":50.0})"), std::string::npos);
  EXPECT_NE(text.find(R"("recent":[{"date":"2024-05-17","score":30.5,"vol_ratio":1.6,"level":"L1",)"
                      R"("level_label":"温和放量","hit":false,"reasons":["量能连续抬升"]},)"
                      R"({"date":"2024-05-10","score":25.0,"vol_ratio":0.9,"level":"NONE","level_label":"",)"
                      R"("hit":true,"reasons":[]}]})"),
            std::string::npos)
      << text;
}

TEST(PickItemJson, KeysInDeclarationOrder) {
  PickItem p{"600519", "贵州茅台", 35.12, 1.07, {"候选监控池"}, ""};
  EXPECT_EQ(text_of(p),
            R"({"code":"600519","name":"贵州茅台","score":35.12,"vol_ratio":1.07,"reasons":["候选监控池"],)"
            R"("latest_date":""})");
}

}  // namespace
}  // namespace ferrant::engine
