// session_digest and history_digests: decoding, the review made once from the history and one
// minute request per stock, and each opted-in channel given it once, across a restart.
#include "lib/commands/session_digest.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "api/quote_test_server.h"
#include "lib/command_router.h"
#include "push/push_receiver.h"
#include "push/push_store.h"
#include "support/temp_dir.h"

namespace ferrant::lib {
namespace {

using nlohmann::json;

// Start of the day in China, in milliseconds. All test times are offsets from it, so the results
// do not depend on the clock or time zone of the machine.
const std::int64_t kDay = *history::china_day_start("2026-01-05");  // a Monday
constexpr std::int64_t kMinute = 60'000;
// at(11, 31) is kDay plus 691 minutes, or 41,460,000 ms. Hours past 23 run on into the next day,
// so at(24 + 9, 0) is 09:00 on Tuesday.
std::int64_t at(int hour, int minute) { return kDay + (hour * 60 + minute) * kMinute; }

// The minute must be written as HH:MM with a leading zero, since the hour and minute are cut out
// at fixed places to work out detect_at. The direction is UP in every row, which is why even the
// 急跌 line below carries an upward arrow.
history::AlertRow row(std::string code, std::string name, std::string minute, std::string level, std::string label,
                      std::string key) {
  history::AlertRow r;
  r.code = std::move(code);
  r.name = std::move(name);
  r.alert_time = minute;
  r.detect_at = at(std::stoi(minute.substr(0, 2)), std::stoi(minute.substr(3, 2)));
  r.level = std::move(level);
  r.level_label = std::move(label);
  r.direction = "UP";
  r.key = std::move(key);
  return r;
}

// Gives each test real push and history services on files in a temporary directory, with local
// servers for the quotes and the pushed messages. As the files outlive the services, a test can
// call open_services again to play a restart.
class SessionDigestCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(receiver_.base().empty());
    open_services();
    ctx_.settings.quote = quotes_.settings();
    // The same body answers every minute request, whichever stock is asked for. It holds nothing
    // for 000001, so the change since that alert comes out as unknown.
    quotes_.answer("/appstock/app/minute/query", {200, json{{"data", {
        {"sh600519", {{"data", {{"data", {"0930 100.00 10 1000", "1032 101.00 20 2000", "1130 102.00 30 3000"}},
                                {"date", "20260105"}}}}},
        {"sh600030", {{"data", {{"data", {"1005 25.30 10 1000", "1130 25.00 20 2000"}}, {"date", "20260105"}}}}},
    }}}.dump()});
    // Three rows fall before 11:30 and one after, so the midday and the close reviews must count
    // differently.
    for (const auto& r : {row("600519", "贵州茅台", "10:32", "L3", "爆量", "10:32-67.5-L3"),
                          row("600030", "中信证券", "10:05", "L1", "封板", "2026-01-05-sealUp-10:05"),
                          row("000001", "平安银行", "11:02", "L2", "急跌", "11:02-50-L2"),
                          row("600519", "贵州茅台", "13:10", "L2", "明显放量", "13:10-55-L2")})
      ASSERT_TRUE(ctx_.history->add(r, 0));
  }
  // The services as a start of the app makes them, on the same files.
  void open_services() {
    // The old services are let go before new ones open the same files, so that nothing survives a
    // restart except what was written to disk.
    ctx_.push.reset();
    ctx_.history.reset();
    push::PushService::Options o;
    o.config_path = push::push_config_path(dir_.path().string());
    ctx_.push = std::make_shared<push::PushService>(std::move(o));
    auto store = history::HistoryStore::open((dir_.path() / "history.db").string());
    ASSERT_TRUE(store) << store.error();
    ctx_.history = std::move(store).value();
  }
  // The name and key differ by kind of channel, so the delivery log shows which one was served.
  // The check is an EXPECT because a fatal ASSERT cannot be used in a function that returns a
  // value.
  std::string add_channel(bool digest) {
    push::ChannelEdit e;
    e.kind = "wecom";
    e.name = digest ? "复盘群" : "预警群";
    e.url = receiver_.base() + "/push/wecom/cgi-bin/webhook/send?key=" + (digest ? "digest0123" : "alerts0123");
    e.session_digest = digest;
    auto saved = ctx_.push->save(e);
    EXPECT_TRUE(saved) << saved.error();
    return saved ? saved.value().id : "";
  }
  // Calls session_digest directly with a chosen time, so a refusal arrives as a thrown
  // CommandError rather than as an error answer. The entrant with the code "bad" is left out of
  // the review, which counts one newcomer.
  json digest(const std::string& session, std::int64_t now_ms) {
    return session_digest(decode_session_digest_args({{"session", session}, {"date", "2026-01-05"}, {"radarRan", true},
        {"entrants", {{{"code", "002594"}, {"name", "比亚迪"}, {"time", "10:12"}, {"level", "L3"}, {"changePct", 5.2}},
                      {{"code", "bad"}, {"name", "x"}}}}}), ctx_, now_ms);
  }
  // Counts every request to the quote server, not only those for minutes.
  std::size_t minute_requests() const { return quotes_.requests().size(); }

  // Declared first and so destroyed last, after the context has let go of the services that use
  // its files.
  testing::TempDir dir_;
  testing::PushReceiver receiver_;
  testing::QuoteTestServer quotes_;
  CommandContext ctx_{};
};

TEST(SessionDigestArgs, BadArgumentsAreRefusedWithTheirKey) {
  struct Case {
    const char* args;
    const char* want;
  } cases[] = {
      {R"({"date": "2026-01-05"})",
       "invalid args `session` for command `session_digest`: command session_digest missing required key session"},
      {R"({"session": "noon", "date": "2026-01-05"})",
       "invalid args `session` for command `session_digest`: invalid value: string \"noon\", expected midday or close"},
      {R"({"session": "close"})",
       "invalid args `date` for command `session_digest`: command session_digest missing required key date"},
      {R"({"session": "close", "date": "2026-13-05"})",
       "invalid args `date` for command `session_digest`: invalid value: string \"2026-13-05\", expected a date as 2026-01-05"},
      {R"({"session": "close", "date": "2026-01-05", "entrants": {}})",
       "invalid args `entrants` for command `session_digest`: invalid type: map, expected a sequence"},
  };
  // A bare context will do, since the arguments are refused before any service is needed.
  CommandContext ctx{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const CommandAnswer answer = run_command("session_digest", json::parse(c.args), ctx);
    EXPECT_EQ(answer.kind, CommandAnswer::Kind::error);
    EXPECT_EQ(answer.text, c.want);
  }
}

TEST_F(SessionDigestCommand, MadeOnceAndGivenToEachOptedInChannelOnceAcrossARestart) {
  add_channel(false);
  add_channel(true);
  const json first = digest("midday", at(11, 31));
  EXPECT_EQ(first["created"], true);
  EXPECT_EQ(first["channels"], 1) << "only the channel that asked for the review";
  EXPECT_EQ(first["parts"], 1);
  // The three are 600519, 600030 and 000001. The radar entrant 002594 brings its own changePct and
  // needs no request.
  EXPECT_EQ(minute_requests(), 3u) << "one minute request per stock of the session";
  std::vector<std::string> lines;
  for (const auto& l : first["digest"]["lines"]) lines.push_back(l["text"]);
  // Each change runs from the price at the alert minute to the last minute of the session: 102.00
  // / 101.00 is +0.99%, and 25.00 / 25.30 is -1.19%. The 封板 row is counted apart from the two
  // alerts and shows neither level nor arrow.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "截至 11:30 · 预警 2 次 · 涨跌停 1 次 · 雷达新进 1 只",
                       "【预警】",
                       "10:32 L3 爆量 贵州茅台(600519) ↑ 101.00 → 11:30 102.00 +0.99%",
                       "11:02 L2 急跌 平安银行(000001) ↑ 此后涨跌未知（分时未取到）",
                       "【涨跌停】",
                       "10:05 封板 中信证券(600030) 25.30 → 11:30 25.00 -1.19%",
                       "【雷达新进】",
                       "10:12 比亚迪(002594) L3 涨幅 +5.20%",
                   }))
      << "the 13:10 alert belongs to the afternoon";
  // Delivery runs in the background, so the test waits for the message here and for the service to
  // go idle before it reads the log.
  const json got = receiver_.wait_for(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0]["text"].get<std::string>().starts_with("Tidewell 午间复盘 01-05\n截至 11:30")) << got[0];
  ASSERT_TRUE(ctx_.push->wait_idle(std::chrono::seconds(10)));
  const auto log = ctx_.push->delivery_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].channel_name, "复盘群");
  EXPECT_EQ(log[0].keys, std::vector<std::string>{"2026-01-05 午间复盘"});

  // The timer fires again, then the app starts afresh: the same review, nothing sent again.
  const json again = digest("midday", at(11, 40));
  EXPECT_EQ(again["created"], false);
  EXPECT_EQ(again["channels"], 0);
  EXPECT_EQ(again["digest"], first["digest"]);
  open_services();
  // Still no channel after the restart: the record of who was given the review is kept on disk, as
  // is the review itself.
  EXPECT_EQ(digest("midday", at(12, 10))["channels"], 0);
  EXPECT_EQ(minute_requests(), 3u) << "a kept review is not made again";

  // The close takes the whole day, and a channel opted in since gets it.
  const json close = digest("close", at(15, 20));
  // Deliveries are tracked per session, so having had the midday review does not keep the channel
  // from getting this one.
  EXPECT_EQ(close["channels"], 1);
  EXPECT_EQ(close["digest"]["lines"][0]["text"], "截至 15:00 · 预警 3 次 · 涨跌停 1 次 · 雷达新进 1 只");
  ASSERT_TRUE(ctx_.push->wait_idle(std::chrono::seconds(10)));
  // Two messages in all, one for midday and one for the close; the repeats added none.
  EXPECT_EQ(receiver_.received().size(), 2u);

  const CommandAnswer listed = run_command("history_digests", json::object(), ctx_);
  ASSERT_TRUE(listed.ok()) << listed.text;
  const json kept = json::parse(listed.text)["digests"];
  ASSERT_EQ(kept.size(), 2u);
  // The newest review comes first.
  EXPECT_EQ(kept[0]["session"], "close");
  EXPECT_EQ(kept[1], first["digest"]);
}

TEST_F(SessionDigestCommand, TheHistorysPriceAtTheAlertStandsInWhenTheMinutesStartLater) {
  // 09:50 lies before 10:05, the first minute served for this stock, so the minutes hold no price
  // for this alert.
  ASSERT_TRUE(ctx_.history->add(row("600030", "中信证券", "09:50", "L2", "明显放量", "09:50-60-L2"), 0));
  auto pending = ctx_.history->pending_outcomes("600030", "2026-01-05");
  ASSERT_TRUE(pending);
  auto early = std::find_if(pending.value().begin(), pending.value().end(),
                            [](const history::PendingOutcome& p) { return p.alert_time == "09:50"; });
  ASSERT_NE(early, pending.value().end());
  // This changes only the copy in pending; set_outcome below writes it to the history.
  early->alert_price = 24.5;
  ASSERT_TRUE(ctx_.history->set_outcome(*early, false, at(10, 0)));
  const json made = digest("close", at(15, 5));
  std::vector<std::string> lines;
  for (const auto& l : made["digest"]["lines"]) lines.push_back(l["text"]);
  // 25.00 / 24.50 is +2.04%. Even the close review ends at 11:30 here, the last minute the server
  // gives.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "09:50 L2 明显放量 中信证券(600030) ↑ 24.50 → 11:30 25.00 +2.04%"), lines.end())
      << made["digest"]["lines"].dump();
}

TEST_F(SessionDigestCommand, OnlyTodaysTradingDayAfterItsSessionEnded) {
  struct Case {
    const char* name;
    const char* session;
    std::int64_t now_ms;
    const char* want;
  } cases[] = {
      {"before 11:29", "midday", at(11, 28), "生成复盘失败: 本场尚未结束"},
      {"before 14:59", "close", at(14, 58), "生成复盘失败: 本场尚未结束"},
      {"the next day", "close", at(24 + 9, 0), "生成复盘失败: 只能生成当天的复盘"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Returning without a throw is a failure too, hence the ADD_FAILURE after the call.
    try {
      digest(c.session, c.now_ms);
      ADD_FAILURE() << "made";
    } catch (const CommandError& e) {
      EXPECT_STREQ(e.what(), c.want);
    }
  }
  try {
    // 16:00 on the day itself, so neither the date nor the hour can be the reason for the refusal,
    // only the Saturday.
    session_digest(decode_session_digest_args({{"session", "close"}, {"date", "2026-01-10"}}), ctx_,
                   *history::china_day_start("2026-01-10") + 16 * 60 * kMinute);
    ADD_FAILURE() << "made on a Saturday";
  } catch (const CommandError& e) {
    EXPECT_STREQ(e.what(), "生成复盘失败: 今天不是交易日");
  }
  // The refusals come before any quote is asked for.
  EXPECT_EQ(minute_requests(), 0u);
  // Midday opens at 11:29, one minute before the session ends; 11:28 was refused above.
  EXPECT_EQ(digest("midday", at(11, 29))["created"], true) << "a clock a minute behind the quotes";
}

}  // namespace
}  // namespace ferrant::lib
