// The six quote services at their real paths and query formats, over the simulated market, with
// the real services' habits: the market list pages 100 rows at most and sorts by `fid`; suggest
// rows of every classification (indices and funds whose codes collide with stocks' codes); names
// padded with blanks and full-width letters; 北交所 920 codes; Tencent's `day` bars for a stock
// without adjustments; three-token minute entries in one stock's day. Answers are plain JSON, also
// when a request carries a JSONP callback parameter.
//
// Options (--name=value):
//   --seed=N                 market data seed (default 20240517); the same seed gives the same market
//   --minute-seconds=S       real seconds per simulated session minute (default 2; 60 is real time).
//                            The session opens at 09:30 when the simulator starts, skips the lunch
//                            break (11:30-13:00), and after 15:00 the next trading day opens.
//   --clock=HH:MM            freeze the session at that minute instead (e.g. --clock=10:15)
//   --session-start=HH:MM    the running session starts at that minute (default 09:30), so that
//                            the day already has minutes to compare when the app first looks
//   --quote-mode=ok|fail     fail: every quote request answers an HTML error page with status 500
//   --quote-fault-rate=R     0..1: that fraction of quote requests (seeded choice) gets a slow answer,
//                            an HTML 502 page or a connection dropped in the middle of the answer
//   --slow-ms=N              how long a slow answer waits (default 12000, beyond the app's time-out)
//   --fault-suggest=MODE     a fault for one service every time: MODE is html, 404 (status 404 with
//   --fault-list=MODE        the body {}), slow, drop or ok. Services: suggest, list (market list),
//   --fault-kline=MODE       kline (East Money daily), tx-kline (Tencent daily), minute (Tencent),
//   --fault-tx-kline=MODE    quotes (East Money's batch quote)
//   --fault-minute=MODE
//   --fault-quotes=MODE
// Run-time switches:
//   POST /sim/quotes/mode    body "ok", "fail", or "SERVICE=MODE" (as "suggest=html"); answers the modes
//   GET  /sim/quotes/clock   the session's current day offset and minute, as JSON
//   POST /sim/quotes/clock   body "YYYY-MM-DD HH:MM" (China time): the session stands still at that
//                            day and minute (clamped into the session as --clock is) until set again
//   GET  /sim/quotes/surges  the day's rockets and plunges: code, name, kind and starting minute
//   GET  /sim/quotes/events  what each stock of `codes` ("600519,601127"; absent: every stock with a
//                            move today) did so far today: its moves (surge, spike, crash, rocket,
//                            plunge, limit_up, reseal, limit_down) by starting minute, and its
//                            limit events (封板, 炸板, 回封, 跌停, 跌停打开) by minute
//   GET  /sim/quotes/stats   requests received so far, per service
// A refused connection is what a base address without the simulator gives.
#include "sim.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "quote_market.h"

namespace ferrant::sim {

namespace {

using nlohmann::json;

enum class Fault { none, html, not_found, slow, drop, down };

const char* const kServices[] = {"suggest", "list", "kline", "tx-kline", "minute", "quotes"};

bool parse_fault(const std::string& text, Fault& out) {
  if (text == "ok" || text == "none") out = Fault::none;
  else if (text == "html") out = Fault::html;
  else if (text == "404") out = Fault::not_found;
  else if (text == "slow") out = Fault::slow;
  else if (text == "drop") out = Fault::drop;
  else return false;
  return true;
}

const char* fault_name(Fault f) {
  switch (f) {
    case Fault::html: return "html";
    case Fault::not_found: return "404";
    case Fault::slow: return "slow";
    case Fault::drop: return "drop";
    case Fault::down: return "fail";
    case Fault::none: break;
  }
  return "ok";
}

long long read_integer(const std::string& text, long long fallback) {
  long long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && end == text.data() + text.size() ? v : fallback;
}

std::string fixed(double v, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v);
  return text;
}

std::string east_money_market(const std::string& code) { return tencent_prefix(code) == "sh" ? "1" : "0"; }

// The session minute index of "HH:MM": 09:30 is 0, 11:30 is 120, 13:01 is 121, 15:00 is 240.
int clock_index(const std::string& clock) {
  return session_index(static_cast<int>(read_integer(clock.substr(0, 2), 9) * 60 + read_integer(clock.substr(3, 2), 30)));
}

struct QuoteSim {
  QuoteSim(const SimContext& ctx, httplib::Server& server)
      : server(server),
        market(static_cast<std::uint64_t>(read_integer(ctx.option("seed", "20240517"), 20240517))),
        fault_rng(static_cast<std::uint64_t>(read_integer(ctx.option("seed", "20240517"), 20240517)) ^ 0xFA17u) {
    minute_seconds = std::max(0.05, std::atof(ctx.option("minute-seconds", "2").c_str()));
    fault_rate = std::clamp(std::atof(ctx.option("quote-fault-rate", "0").c_str()), 0.0, 1.0);
    slow_ms = read_integer(ctx.option("slow-ms", "12000"), 12000);
    failing = ctx.option("quote-mode", "ok") == "fail";
    for (const char* service : kServices) parse_fault(ctx.option(std::string("fault-") + service, "ok"), faults[service]);
    if (auto clock = ctx.option("clock"); clock.size() == 5 && clock[2] == ':') fixed_index = clock_index(clock);
    if (auto open = ctx.option("session-start"); open.size() == 5 && open[2] == ':') start_index = clock_index(open);
    const auto now = std::chrono::system_clock::now() + std::chrono::hours(8);  // Beijing time
    first_day = fixed_day = std::chrono::floor<std::chrono::days>(now).time_since_epoch().count();
  }

  // The session day (days since 1970) and minute index that the clock shows now.
  std::pair<std::int64_t, int> now() {
    std::lock_guard lock(mutex);
    if (fixed_index >= 0) return {fixed_day, fixed_index};
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto minutes = start_index + static_cast<std::int64_t>(seconds / minute_seconds);
    return {first_day + minutes / kSessionMinutes, static_cast<int>(minutes % kSessionMinutes)};
  }

  // "2026-01-05 10:31" stops the clock at that day and minute; false for any other text.
  bool set_clock(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d%c", &y, &mo, &d, &h, &mi, &tail) != 5) return false;
    const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month(static_cast<unsigned>(mo)),
                                          std::chrono::day(static_cast<unsigned>(d))};
    if (!ymd.ok() || h > 23 || mi > 59 || h < 0 || mi < 0) return false;
    std::lock_guard lock(mutex);
    fixed_day = std::chrono::sys_days{ymd}.time_since_epoch().count();
    fixed_index = session_index(h * 60 + mi);
    return true;
  }

  Fault fault_for(const std::string& service) {
    std::lock_guard lock(mutex);
    ++answered[service];
    if (failing) return Fault::down;
    if (faults[service] != Fault::none) return faults[service];
    if (fault_rate > 0 && std::uniform_real_distribution<double>(0, 1)(fault_rng) < fault_rate) {
      const Fault pick[] = {Fault::slow, Fault::html, Fault::drop};
      return pick[fault_rng() % 3];
    }
    return Fault::none;
  }

  json modes() {
    std::lock_guard lock(mutex);
    json out{{"mode", failing ? "fail" : "ok"}};
    for (const char* service : kServices) out[service] = fault_name(faults[service]);
    return out;
  }

  // Waits in small steps so that stopping the server is not held up by a slow answer.
  void wait_slowly() const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(slow_ms);
    while (server.is_running() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  httplib::Server& server;
  SimMarket market;
  std::mutex mutex;
  std::mt19937_64 fault_rng;
  std::map<std::string, Fault> faults;
  bool failing = false;
  double fault_rate = 0;
  long long slow_ms = 12000;
  double minute_seconds = 2;
  int fixed_index = -1;
  int start_index = 0;  // the session minute the running clock starts at
  std::int64_t first_day = 0;
  std::int64_t fixed_day = 0;
  std::map<std::string, long long> answered;  // requests received, per service
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

void answer_json(httplib::Response& res, const json& body) { res.set_content(body.dump(), "application/json"); }

// Wraps a service's handler with the configured faults.
httplib::Server::Handler serve(const std::shared_ptr<QuoteSim>& sim, const std::string& service,
                               std::function<json(const httplib::Request&)> body) {
  return [sim, service, body](const httplib::Request& req, httplib::Response& res) {
    switch (sim->fault_for(service)) {
      case Fault::down:
        res.status = 500;
        res.set_content("<html><head><title>500 Internal Server Error</title></head><body>quote service down</body></html>",
                        "text/html");
        return;
      case Fault::html:
        res.status = 502;
        res.set_content("<html><head><title>502 Bad Gateway</title></head><body>502 Bad Gateway</body></html>",
                        "text/html");
        return;
      case Fault::not_found:
        res.status = 404;
        res.set_content("{}", "application/json");
        return;
      case Fault::drop:
        // Promises a body and then closes the connection without sending it.
        res.set_content_provider(4096, "application/json",
                                 [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
        return;
      case Fault::slow: sim->wait_slowly(); break;
      case Fault::none: break;
    }
    answer_json(res, body(req));
  };
}

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Listings that are not A-share stocks but that the suggest service offers beside them: indices
// and funds whose codes collide with stock codes, 三板 companies, other markets.
struct OtherListing {
  const char* code;
  const char* name;
  const char* quote_id;
  const char* classify;
  const char* type_name;
};
const OtherListing kIndices[] = {
    {"000001", "上证指数", "1.000001", "Index", "指数"}, {"399001", "深证成指", "0.399001", "Index", "指数"},
    {"000300", "沪深300", "1.000300", "Index", "指数"},  {"399006", "创业板指", "0.399006", "Index", "指数"},
    {"000016", "上证50", "1.000016", "Index", "指数"},
};
const OtherListing kOthers[] = {
    {"000001", "华夏成长混合", "150.000001", "OTCFUND", "基金"},
    {"510300", "沪深300ETF", "1.510300", "Fund", "基金"},
    {"159915", "创业板ETF", "0.159915", "Fund", "基金"},
    {"835688", "平安环保", "0.835688", "NEEQ", "三板"},
    {"00700", "腾讯控股", "116.00700", "HK", "港股"},
    {"02318", "中国平安", "116.02318", "HK", "港股"},
    {"03750", "宁德时代", "116.03750", "HK", "港股"},
    {"01211", "比亚迪股份", "116.01211", "HK", "港股"},
    {"BABA", "阿里巴巴", "106.BABA", "UsStock", "美股"},
};

json suggest_row(const std::string& code, const std::string& name, const std::string& quote_id,
                 const std::string& classify, const std::string& type_name) {
  const std::string market = quote_id.substr(0, quote_id.find('.'));
  return {{"Code", code}, {"Name", name}, {"PinYin", ""}, {"ID", code + market}, {"JYS", ""},
          {"Classify", classify}, {"MarketType", ""}, {"SecurityTypeName", type_name}, {"SecurityType", ""},
          {"MktNum", market}, {"TypeUS", ""}, {"QuoteID", quote_id}, {"UnifiedCode", code}, {"InnerCode", ""}};
}

// The suggest service ranks an index whose code is typed exactly before the stock of that code,
// then the stocks, then the other listings.
json suggest(QuoteSim& sim, const httplib::Request& req) {
  const std::string input = lower_ascii(req.get_param_value("input"));
  const auto count = static_cast<std::size_t>(std::max(1LL, read_integer(req.get_param_value("count"), 5)));
  json data = json::array();
  auto matches = [&](const std::string& code, const std::string& name) {
    return !input.empty() &&
           (lower_ascii(code).find(input) != std::string::npos || lower_ascii(name).find(input) != std::string::npos);
  };
  auto offer = [&](const OtherListing& l) {
    data.push_back(suggest_row(l.code, l.name, l.quote_id, l.classify, l.type_name));
  };
  for (const OtherListing& l : kIndices)
    if (data.size() < count && l.code == input) offer(l);
  for (const SimStock& s : sim.market.stocks()) {
    if (data.size() >= count) break;
    if (!matches(s.code, s.name)) continue;
    const std::string market = east_money_market(s.code);
    const bool bj = tencent_prefix(s.code) == "bj";
    // 北交所 stocks are filed under the 三板 classification with their own type name.
    data.push_back(suggest_row(s.code, s.served_name(), market + "." + s.code, bj ? "NEEQ" : "AStock",
                               bj ? "京A" : market == "1" ? "沪A" : "深A"));
  }
  for (const OtherListing& l : kIndices)
    if (data.size() < count && l.code != input && matches(l.code, l.name)) offer(l);
  for (const OtherListing& l : kOthers)
    if (data.size() < count && matches(l.code, l.name)) offer(l);
  const std::size_t total = data.size();
  return {{"QuotationCodeTable",
           {{"Data", total == 0 ? json(nullptr) : data}, {"Status", 0}, {"Message", "成功"}, {"TotalPage", total ? 1 : 0},
            {"TotalCount", total}, {"PageIndex", 1}, {"PageSize", count}}}};
}

// When the list is asked: the session day and minute.
struct ListMoment {
  std::int64_t day;
  int index;
};

double percent(double now, double before) {
  return before > 0 ? std::round((now / before - 1.0) * 10000.0) / 100.0 : 0.0;
}

// The market list's figures by field name ("f2"); std::nullopt for a field it does not know.
std::optional<json> list_field(const SimQuote& q, std::string_view field, const ListMoment& at) {
  const SimStock& s = *q.stock;
  const double usual_day_lots = s.day_amount / (s.prev_close * 100.0);
  // 量比: the volume so far against a usual day's volume over as many minutes.
  const double ratio = std::round(q.volume_total / (usual_day_lots / kSessionMinutes * (at.index + 1.0)) * 100.0) / 100.0;
  const double float_lots = s.float_lots > 0 ? s.float_lots : usual_day_lots / 0.015;
  if (field == "f2") return q.price;
  if (field == "f3") return std::round((q.price / s.prev_close - 1.0) * 10000.0) / 100.0;
  if (field == "f4") return std::round((q.price - s.prev_close) * 100.0) / 100.0;
  if (field == "f5") return q.volume_total;
  if (field == "f6") return std::round(q.amount_total);
  if (field == "f7") return std::round((q.high - q.low) / s.prev_close * 10000.0) / 100.0;
  if (field == "f8") return std::round(q.volume_total / float_lots * 10000.0) / 100.0;  // 换手率, %
  if (field == "f10") return ratio;
  if (field == "f11") return percent(q.price, q.price_5m_ago);  // 5分钟涨跌
  if (field == "f22") return percent(q.price, q.price_1m_ago);  // 涨速: the last minute's change
  if (field == "f12") return s.code;
  if (field == "f13") return std::stoi(east_money_market(s.code));
  if (field == "f14") return s.served_name();
  if (field == "f15") return q.high;
  if (field == "f16") return q.low;
  if (field == "f17") return q.open;
  if (field == "f18") return s.prev_close;
  if (field == "f124") return (at.day * 1440 + session_minute_of_day(at.index)) * 60 + 3 - 8 * 3600;  // China time
  if (field == "f297") {
    const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{at.day}}};
    return static_cast<int>(ymd.year()) * 10000 + static_cast<int>(static_cast<unsigned>(ymd.month())) * 100 +
           static_cast<int>(static_cast<unsigned>(ymd.day()));
  }
  return std::nullopt;
}

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const auto at = text.find(sep, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// The real service: at most 100 rows a page whatever `pz` asks, `total` rows in all, sorted by the
// `fid` field (largest first with po=1, smallest first with po=0), only the boards of `fs` and only
// the `fields` asked for; a page past the end answers `data` null.
json market_list(QuoteSim& sim, const httplib::Request& req) {
  const auto [day, index] = sim.now();
  const auto quotes = sim.market.quotes(day, index);
  const ListMoment at{day, index};

  std::string boards = req.get_param_value("fs");
  std::replace(boards.begin(), boards.end(), ' ', '+');  // a "+" arrives as a blank when decoded
  const std::vector<std::string> wanted_boards = split(boards, ',');
  auto listed = [&](const SimStock& s) {
    if (boards.empty()) return true;
    const std::string board = board_of(s.code);
    return std::find(wanted_boards.begin(), wanted_boards.end(), board) != wanted_boards.end();
  };
  std::string fid = req.get_param_value("fid");
  if (fid.empty()) fid = "f3";
  const bool descending = req.get_param_value("po") != "0";

  struct Row {
    const SimQuote* quote;
    json key;
  };
  std::vector<Row> rows;
  rows.reserve(quotes->size());
  for (const SimQuote& q : *quotes)
    if (listed(*q.stock)) rows.push_back({&q, list_field(q, fid, at).value_or(json(nullptr))});
  std::stable_sort(rows.begin(), rows.end(), [descending](const Row& a, const Row& b) {
    if (a.key == b.key) return a.quote->stock->code < b.quote->stock->code;
    return descending ? b.key < a.key : a.key < b.key;
  });

  std::vector<std::string> fields = split(req.get_param_value("fields"), ',');
  if (req.get_param_value("fields").empty()) fields = {"f2", "f3", "f6", "f8", "f12", "f14"};
  const long long size = std::clamp(read_integer(req.get_param_value("pz"), 20), 0LL, 100LL);
  const long long page = std::max(1LL, read_integer(req.get_param_value("pn"), 1));
  const bool as_array = req.get_param_value("np") == "1";
  json out{{"rc", 0}, {"rt", 6}, {"svr", 181669437}, {"lt", 1}, {"full", 1}, {"dlmkts", ""}, {"data", nullptr}};
  const long long first = (page - 1) * size;
  if (first >= static_cast<long long>(rows.size()) || size == 0) return out;
  json diff = as_array ? json::array() : json::object();
  for (long long i = first; i < static_cast<long long>(rows.size()) && i < first + size; ++i) {
    json row = json::object();
    for (const std::string& f : fields)
      if (auto value = list_field(*rows[static_cast<std::size_t>(i)].quote, f, at)) row[f] = *value;
    if (as_array) diff.push_back(std::move(row));
    else diff[std::to_string(diff.size())] = std::move(row);
  }
  out["data"] = {{"total", rows.size()}, {"diff", std::move(diff)}};
  return out;
}

// East Money's batch quote (ulist.np): a row for each known stock of `secids` ("1.600519,0.000001"),
// in that order, with the `fields` asked; f22 is the change over the last minute and f124 the
// quote's time in seconds since the epoch. `data` is null when no secid is known.
json batch_quotes(QuoteSim& sim, const httplib::Request& req) {
  const auto [day, index] = sim.now();
  const auto quotes = sim.market.quotes(day, index);
  const ListMoment at{day, index};
  const std::vector<std::string> fields = split(req.get_param_value("fields"), ',');
  json diff = json::array();
  for (const std::string& secid : split(req.get_param_value("secids"), ',')) {
    const auto dot = secid.find('.');
    const std::string code = dot == std::string::npos ? "" : secid.substr(dot + 1);
    const SimStock* s = sim.market.find(code);
    if (!s || secid.substr(0, dot) != east_money_market(code)) continue;
    const SimQuote& q = (*quotes)[static_cast<std::size_t>(s - sim.market.stocks().data())];
    json row = json::object();
    for (const std::string& f : fields)
      if (auto value = list_field(q, f, at)) row[f] = *value;
    diff.push_back(std::move(row));
  }
  json out{{"rc", 0}, {"rt", 11}, {"svr", 182481189}, {"lt", 1}, {"full", 1}, {"dlmkts", ""}, {"data", nullptr}};
  if (!diff.empty()) out["data"] = {{"total", diff.size()}, {"diff", std::move(diff)}};
  return out;
}

std::vector<SimDailyBar> last_bars(QuoteSim& sim, const SimStock& s, long long count) {
  std::vector<SimDailyBar> bars = sim.market.daily_bars(s, sim.now().first);
  if (count > 0 && static_cast<std::size_t>(count) < bars.size()) bars.erase(bars.begin(), bars.end() - count);
  return bars;
}

json east_money_klines(QuoteSim& sim, const httplib::Request& req) {
  const std::string secid = req.get_param_value("secid");
  const auto dot = secid.find('.');
  const std::string code = dot == std::string::npos ? "" : secid.substr(dot + 1);
  const SimStock* s = sim.market.find(code);
  json out{{"rc", 0}, {"rt", 17}, {"svr", 177617930}, {"lt", 1}, {"full", 0}, {"dlmkts", ""}, {"data", nullptr}};
  if (!s || secid.substr(0, dot) != east_money_market(code)) return out;
  json klines = json::array();
  std::vector<SimDailyBar> bars = last_bars(sim, *s, read_integer(req.get_param_value("lmt"), 0));
  for (const SimDailyBar& b : bars)
    klines.push_back(b.date + "," + fixed(b.open, 2) + "," + fixed(b.close, 2) + "," + fixed(b.high, 2) + "," +
                     fixed(b.low, 2) + "," + fixed(b.volume, 0));
  out["data"] = {{"code", code}, {"market", std::stoi(east_money_market(code))}, {"name", s->served_name()},
                 {"decimal", 2}, {"dktotal", s->listed_days}, {"preKPrice", bars.empty() ? 0.0 : bars.front().open},
                 {"klines", klines}};
  return out;
}

json tencent_klines(QuoteSim& sim, const httplib::Request& req) {
  // param=sh600519,day,,,120,qfq
  const std::vector<std::string> parts = split(req.get_param_value("param"), ',');
  const std::string key = parts[0];
  const std::string code = key.size() > 2 ? key.substr(2) : "";
  const SimStock* s = sim.market.find(code);
  if (!s || key.substr(0, 2) != tencent_prefix(code)) return {{"code", 0}, {"msg", ""}, {"data", json::object()}};
  json days = json::array();
  for (const SimDailyBar& b : last_bars(sim, *s, parts.size() > 4 ? read_integer(parts[4], 0) : 0))
    days.push_back({b.date, fixed(b.open, 2), fixed(b.close, 2), fixed(b.high, 2), fixed(b.low, 2), fixed(b.volume, 3)});
  // Without dividends or splits there is nothing to adjust: the bars come as `day`.
  const char* member = s->quirks & kUnadjusted ? "day" : "qfqday";
  return {{"code", 0}, {"msg", ""}, {"data", {{key, {{member, days}, {"qt", json::object()}, {"version", "12"}}}}}};
}

// Entries of "time price volume amount"; a stock with the three-token quirk writes every
// seventh minute without its turnover, as the service did in earlier years. The quote array
// holds the name at 1, the code at 2, the latest price at 3 and the previous close at 4.
json tencent_minutes(QuoteSim& sim, const httplib::Request& req) {
  const std::string key = req.get_param_value("code");
  const std::string code = key.size() > 2 ? key.substr(2) : "";
  const SimStock* s = sim.market.find(code);
  const auto [day, index] = sim.now();
  const std::string date = [day = day] {  // clang 14 cannot capture a structured binding
    const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{day}}};
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return std::string(text);
  }();
  json entries = json::array();
  json quote = json::array();
  if (s && key.substr(0, 2) == tencent_prefix(code)) {
    const std::vector<SimMinute> minutes = sim.market.minutes(*s, day, index);
    for (std::size_t i = 0; i < minutes.size(); ++i) {
      const SimMinute& m = minutes[i];
      std::string entry = m.time + " " + fixed(m.price, 2) + " " + fixed(m.volume_total, 0);
      if (!(s->quirks & kThreeTokens) || i % 7 != 3) entry += " " + fixed(m.amount_total, 2);
      entries.push_back(std::move(entry));
    }
    quote = {"1", s->served_name(), s->code, fixed(minutes.back().price, 2), fixed(s->prev_close, 2),
             fixed(minutes.front().price, 2)};
  }
  return {{"code", 0}, {"msg", ""},
          {"data", {{key, {{"data", {{"data", entries}, {"date", date}}}, {"qt", {{key, quote}}}}}}}};
}

const char* intraday_name(Intraday kind) {
  switch (kind) {
    case Intraday::calm: return "calm";
    case Intraday::surge: return "surge";
    case Intraday::spike: return "spike";
    case Intraday::crash: return "crash";
    case Intraday::fade: return "fade";
    case Intraday::drift: return "drift";
    case Intraday::rocket: return "rocket";
    case Intraday::plunge: return "plunge";
    case Intraday::limit_up: return "limit_up";
    case Intraday::reseal: return "reseal";
    case Intraday::limit_down: return "limit_down";
  }
  return "";
}

// "10:02" for a session minute index.
std::string clock_text(int index) {
  const std::string t = session_time(index);
  return t.substr(0, 2) + ":" + t.substr(2);
}

}  // namespace

void register_quote_routes(httplib::Server& server, SimContext& ctx) {
  auto sim = std::make_shared<QuoteSim>(ctx, server);
  auto with = [&](json (*reader)(QuoteSim&, const httplib::Request&)) {
    return [sim, reader](const httplib::Request& req) { return reader(*sim, req); };
  };
  server.Get("/api/suggest/get", serve(sim, "suggest", with(&suggest)));
  server.Get("/api/qt/clist/get", serve(sim, "list", with(&market_list)));
  server.Get("/api/qt/ulist.np/get", serve(sim, "quotes", with(&batch_quotes)));
  server.Get("/api/qt/stock/kline/get", serve(sim, "kline", with(&east_money_klines)));
  server.Get("/appstock/app/fqkline/get", serve(sim, "tx-kline", with(&tencent_klines)));
  server.Get("/appstock/app/minute/query", serve(sim, "minute", with(&tencent_minutes)));

  server.Post("/sim/quotes/mode", [sim](const httplib::Request& req, httplib::Response& res) {
    std::string body = req.body;
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r' || body.back() == ' ')) body.pop_back();
    bool understood = true;
    {
      std::lock_guard lock(sim->mutex);
      if (body == "fail" || body == "ok") {
        sim->failing = body == "fail";
        if (body == "ok")
          for (auto& [service, fault] : sim->faults) fault = Fault::none;
      } else if (auto eq = body.find('='); eq != std::string::npos && sim->faults.count(body.substr(0, eq))) {
        understood = parse_fault(body.substr(eq + 1), sim->faults[body.substr(0, eq)]);
      } else {
        understood = false;
      }
    }
    if (!understood) res.status = 400;
    answer_json(res, sim->modes());
  });
  server.Get("/sim/quotes/clock", [sim](const httplib::Request&, httplib::Response& res) {
    const auto [day, index] = sim->now();
    answer_json(res, {{"day_offset", day - sim->first_day}, {"index", index}, {"time", session_time(index)}});
  });
  server.Post("/sim/quotes/clock", [sim](const httplib::Request& req, httplib::Response& res) {
    if (!sim->set_clock(req.body)) res.status = 400;
    const auto [day, index] = sim->now();
    answer_json(res, {{"day_offset", day - sim->first_day}, {"index", index}, {"time", session_time(index)}});
  });
  server.Get("/sim/quotes/surges", [sim](const httplib::Request&, httplib::Response& res) {
    json out = json::array();
    for (const SimMarket::Surge& s : sim->market.surges(sim->now().first))
      out.push_back({{"code", s.stock->code}, {"name", s.stock->name},
                     {"kind", s.stock->intraday == Intraday::rocket ? "rocket" : "plunge"}, {"index", s.start},
                     {"time", session_time(s.start)}});
    answer_json(res, out);
  });
  server.Get("/sim/quotes/events", [sim](const httplib::Request& req, httplib::Response& res) {
    const auto [day, index] = sim->now();
    std::vector<const SimStock*> stocks;
    if (req.has_param("codes")) {
      for (const std::string& code : split(req.get_param_value("codes"), ','))
        if (const SimStock* s = sim->market.find(code)) stocks.push_back(s);
    } else {
      for (const SimStock& s : sim->market.stocks())
        if (!MinuteWalk(sim->market, s, day).moves().empty()) stocks.push_back(&s);
    }
    json out = json::array();
    for (const SimStock* s : stocks) {
      const SimMarket::DayStory story = sim->market.story(*s, day, index);
      json moves = json::array();
      for (const SimMove& m : story.moves)
        moves.push_back({{"kind", intraday_name(m.kind)}, {"index", m.start}, {"time", clock_text(m.start)}});
      json limits = json::array();
      for (const SimMarket::LimitEvent& e : story.limits)
        limits.push_back({{"event", e.event}, {"index", e.index}, {"time", clock_text(e.index)}});
      out.push_back({{"code", s->code}, {"name", s->name}, {"moves", moves}, {"limits", limits}});
    }
    answer_json(res, {{"time", clock_text(index)}, {"stocks", out}});
  });
  server.Get("/sim/quotes/stats", [sim](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(sim->mutex);
    json out = json::object();
    for (const char* service : kServices) out[service] = sim->answered[service];
    answer_json(res, out);
  });
}

}  // namespace ferrant::sim
