#include "push/session_digest.h"

#include <gtest/gtest.h>

#include "push/push_request.h"
#include "push/push_scheduler.h"

namespace ferrant::push {
namespace {

DigestItem item(std::string time, std::string code, std::string label, std::optional<double> then,
                std::optional<double> now, std::string level = "L2", std::string direction = "UP") {
  return {std::move(time), code, "股票" + code, std::move(level), std::move(label), std::move(direction), then, now,
          now ? "11:30" : ""};
}

std::vector<std::string> texts(const DigestText& d) {
  std::vector<std::string> out;
  for (const auto& l : d.lines) out.push_back(l.text);
  return out;
}

TEST(SessionDigest, NamesEveryAlertLimitAndEntrantWithItsMinuteAndMove) {
  DigestInput in{"2026-01-05", "midday", {}, {}, {}, true};
  in.alerts = {item("10:32", "600519", "爆量", 100, 101.5, "L3"), item("10:40", "000001", "急跌", 10, std::nullopt, "L2", "DOWN"),
               item("11:02", "601127", "明显放量", 20, 19.9)};
  in.limits = {item("10:05", "600030", "封板", 25.3, 25.3, "L1")};
  in.entrants = {{"10:12", "002594", "比亚迪", "L3", 5.2}, {"10:50", "300750", "宁德时代", "", std::nullopt}};
  const DigestText d = compose_digest(in);
  EXPECT_EQ(d.title, "Tidewell 午间复盘 01-05");
  EXPECT_EQ(texts(d), (std::vector<std::string>{
                          "截至 11:30 · 预警 3 次 · 涨跌停 1 次 · 雷达新进 2 只",
                          "【预警】",
                          "10:32 L3 爆量 股票600519(600519) ↑ 100.00 → 11:30 101.50 +1.50%",
                          "10:40 L2 急跌 股票000001(000001) ↓ 此后涨跌未知（分时未取到）",
                          "11:02 L2 明显放量 股票601127(601127) ↑ 20.00 → 11:30 19.90 -0.50%",
                          "【涨跌停】",
                          "10:05 封板 股票600030(600030) 25.30 → 11:30 25.30 0.00%",
                          "【雷达新进】",
                          "10:12 比亚迪(002594) L3 涨幅 +5.20%",
                          "10:50 宁德时代(300750)",
                      }));
  EXPECT_EQ(d.lines[2].trend, "rise");
  EXPECT_EQ(d.lines[3].trend, "") << "an unknown move is no flat one";
  EXPECT_EQ(d.lines[4].trend, "fall");
  EXPECT_EQ(d.lines[6].trend, "flat");
  EXPECT_EQ(d.lines[2].section, "【预警】");
}

TEST(SessionDigest, EmptySectionsSaySoAndARadarThatDidNotRunIsNotCalm) {
  const DigestText d = compose_digest({"2026-01-05", "close", {}, {}, {}, false});
  EXPECT_EQ(d.title, "Tidewell 收盘复盘 01-05");
  EXPECT_EQ(texts(d), (std::vector<std::string>{"截至 15:00 · 预警 0 次 · 涨跌停 0 次 · 雷达未运行", "【预警】", "本场无预警",
                                                "【涨跌停】", "本场无涨跌停事件", "【雷达新进】", "雷达未运行，没有新进记录"}));
  EXPECT_EQ(texts(compose_digest({"2026-01-05", "close", {}, {}, {}, true})).back(), "本场无新进");
}

TEST(SessionDigest, PriceAtTheAlertMinuteAndTheMove) {
  const std::vector<api::MinuteBar> bars = {{"09:30", 10, 1, 1}, {"09:31", 10.2, 1, 1}, {"09:35", 10.5, 1, 1}};
  struct Case {
    const char* minute;
    std::optional<double> want;
  } cases[] = {{"09:31", 10.2}, {"09:33", 10.2}, {"09:29", std::nullopt}, {"15:00", 10.5}, {"", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.minute);
    EXPECT_EQ(price_at(bars, c.minute), c.want);
  }
  EXPECT_NEAR(*move_pct(10, 10.5), 5.0, 1e-9);
  EXPECT_FALSE(move_pct(0, 10.5));
  EXPECT_FALSE(move_pct(10, std::nullopt));
}

// Every part within the budget, numbered, and every line of the digest in one of them, whole.
void expect_split_keeps_everything(const DigestText& d, std::size_t budget, std::size_t min_parts) {
  const auto parts = split_digest(d, budget);
  ASSERT_GE(parts.size(), min_parts);
  std::string all;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(message_text(parts[i]).size(), budget);
    if (parts.size() > 1) {
      EXPECT_EQ(parts[i].title, d.title + "（" + std::to_string(i + 1) + "/" + std::to_string(parts.size()) + "）");
    }
    EXPECT_TRUE(parts[i].body.ends_with("— Tidewell"));
    // What the part carries of the digest: its lead ("【…】（续）") and the footer left out.
    std::string body = parts[i].body.substr(0, parts[i].body.size() - std::string(message_footer()).size());
    if (auto lead = body.find("（续）\n"); lead != std::string::npos && body.starts_with("【"))
      body = body.substr(lead + std::string("（续）\n").size());
    all += body;
  }
  std::string joined;  // what the parts carry, without the breaks a cut line was carried over
  for (char c : all)
    if (c != '\n') joined += c;
  std::size_t at = 0;
  for (const auto& line : d.lines) {
    const std::size_t found = joined.find(line.text, at);
    ASSERT_NE(found, std::string::npos) << "lost or cut: " << line.text;
    at = found + line.text.size();
  }
}

TEST(SessionDigest, ALongDigestIsSplitIntoNumberedPartsWithinTheSmallestLimit) {
  DigestInput in{"2026-01-05", "close", {}, {}, {}, true};
  for (int i = 0; i < 120; ++i)
    in.alerts.push_back(item("10:" + std::to_string(10 + i % 50), std::to_string(600000 + i), "明显放量", 10, 10.1 + i * 0.01));
  for (int i = 0; i < 30; ++i) in.entrants.push_back({"13:05", std::to_string(300000 + i), "新进股", "L1", 3.5});
  const DigestText d = compose_digest(in);
  EXPECT_EQ(d.lines.back().text, "……另有 10 只新进（见市场雷达）");
  EXPECT_EQ(d.lines.front().text, "截至 15:00 · 预警 120 次 · 涨跌停 0 次 · 雷达新进 30 只");
  const std::size_t smallest = text_budget(ChannelKind::wecom);
  expect_split_keeps_everything(d, smallest, 6);
  const auto parts = split_digest(d, smallest);
  EXPECT_TRUE(parts[1].body.starts_with("【预警】（续）\n")) << parts[1].body.substr(0, 60);
  EXPECT_EQ(split_digest(compose_digest({"2026-01-05", "midday", {}, {}, {}, false}), smallest).size(), 1u);
  EXPECT_EQ(split_digest(compose_digest({"2026-01-05", "midday", {}, {}, {}, false}), smallest)[0].title,
            "Tidewell 午间复盘 01-05") << "one part has no number";
}

TEST(SessionDigest, ALineLongerThanAPartIsCarriedOnAtACharacterBoundary) {
  DigestInput in{"2026-01-05", "close", {}, {}, {}, true};
  std::string long_name;
  for (int i = 0; i < 100; ++i) long_name += "长";
  in.entrants.push_back({"10:00", "600000", long_name, "", std::nullopt});
  expect_split_keeps_everything(compose_digest(in), 200, 2);
}

TEST(SessionDigest, PartsQueueInOrderOnTheChannelAndQuietHoursHoldThemBack) {
  PushScheduler s(PushScheduler::Options{});
  PushChannel c;
  c.id = "a";
  c.kind = ChannelKind::wecom;
  c.url = "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=k";
  c.quiet_start = "12:00";
  c.quiet_end = "13:00";
  s.set_channels({c});
  const std::int64_t t0 = 1767580200000;
  Message one{"T（1/2）", "a", "", false}, two{"T（2/2）", "b", "", false};
  EXPECT_EQ(s.offer_messages("a", {one, two}, "午间复盘", t0, 12 * 60 + 10), RouteVerdict::quiet_hours);
  EXPECT_EQ(s.log().front().outcome, "quiet");
  EXPECT_EQ(s.offer_messages("nobody", {one}, "午间复盘", t0, 11 * 60 + 30), RouteVerdict::disabled);
  EXPECT_EQ(s.offer_messages("a", {one, two}, "午间复盘", t0, 11 * 60 + 30), RouteVerdict::send);

  SendOutcome ok;
  ok.delivered = true;
  SendOutcome failed;
  failed.retry = true;
  auto first = s.take_due(t0);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].message.title, "T（1/2）");
  s.report(first[0], failed, t0 + 10);
  EXPECT_TRUE(s.take_due(t0 + 20).empty()) << "the second part waits for the first part's retry";
  auto again = s.take_due(t0 + 2010);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].message.title, "T（1/2）");
  s.report(again[0], ok, t0 + 2020);
  auto second = s.take_due(t0 + 2030);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].message.title, "T（2/2）");
  s.report(second[0], ok, t0 + 2040);
  EXPECT_EQ(s.log().front().keys, std::vector<std::string>{"午间复盘（2/2）"});
  EXPECT_EQ(s.log().front().outcome, "sent");
}

}  // namespace
}  // namespace ferrant::push
