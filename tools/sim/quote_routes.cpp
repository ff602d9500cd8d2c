// The five quote services at their real paths and query formats, over the simulated market.
//
// Options (--name=value):
//   --seed=N                 market data seed (default 20240517); the same seed gives the same market
//   --minute-seconds=S       real seconds per simulated session minute (default 2; 60 is real time).
//                            The session opens at 09:30 when the simulator starts, skips the lunch
//                            break (11:30-13:00), and after 15:00 the next trading day opens.
//   --clock=HH:MM            freeze the session at that minute instead (e.g. --clock=10:15)
//   --quote-mode=ok|fail     fail: every quote request answers an HTML error page with status 500
//   --quote-fault-rate=R     0..1: that fraction of quote requests (seeded choice) gets a slow answer,
//                            an HTML 502 page or a connection dropped in the middle of the answer
//   --slow-ms=N              how long a slow answer waits (default 12000, beyond the app's time-out)
//   --fault-suggest=MODE     a fault for one service every time: MODE is html, 404 (status 404 with
//   --fault-list=MODE        the body {}), slow, drop or ok. Services: suggest, list (market list),
//   --fault-kline=MODE       kline (East Money daily), tx-kline (Tencent daily), minute (Tencent)
//   --fault-tx-kline=MODE
//   --fault-minute=MODE
// Run-time switches:
//   POST /sim/quotes/mode    body "ok", "fail", or "SERVICE=MODE" (as "suggest=html"); answers the modes
//   GET  /sim/quotes/clock   the session's current day offset and minute, as JSON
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
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "quote_market.h"

namespace ferrant::sim {

namespace {

using nlohmann::json;

enum class Fault { none, html, not_found, slow, drop, down };

const char* const kServices[] = {"suggest", "list", "kline", "tx-kline", "minute"};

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

// The market prefix the Tencent services put before a code; the same rule as the app's.
std::string tencent_prefix(const std::string& code) {
  if (code.empty()) return "sz";
  switch (code[0]) {
    case '4': case '8': return "bj";
    case '5': case '6': case '9': return "sh";
    default: return "sz";
  }
}
std::string east_money_market(const std::string& code) { return tencent_prefix(code) == "sh" ? "1" : "0"; }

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
    if (auto clock = ctx.option("clock"); clock.size() == 5 && clock[2] == ':') {
      const long long minute = read_integer(clock.substr(0, 2), 9) * 60 + read_integer(clock.substr(3, 2), 30);
      fixed_index = static_cast<int>(minute <= 690 ? std::clamp(minute - 570, 0LL, 120LL)
                                                   : std::clamp(minute - 780 + 120, 120LL, 240LL));
    }
    const auto now = std::chrono::system_clock::now() + std::chrono::hours(8);  // Beijing time
    first_day = std::chrono::floor<std::chrono::days>(now).time_since_epoch().count();
  }

  // The session day (days since 1970) and minute index that the clock shows now.
  std::pair<std::int64_t, int> now() const {
    if (fixed_index >= 0) return {first_day, fixed_index};
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const auto minutes = static_cast<std::int64_t>(seconds / minute_seconds);
    return {first_day + minutes / kSessionMinutes, static_cast<int>(minutes % kSessionMinutes)};
  }

  Fault fault_for(const std::string& service) {
    std::lock_guard lock(mutex);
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
  std::int64_t first_day = 0;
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

// Matches of other markets that the suggest service also offers (Hong Kong, United States).
struct ForeignListing {
  const char* code;
  const char* name;
  const char* quote_id;
  const char* type_name;
};
const ForeignListing kForeign[] = {
    {"00700", "腾讯控股", "116.00700", "港股"},  {"02318", "中国平安", "116.02318", "港股"},
    {"03750", "宁德时代", "116.03750", "港股"},  {"01211", "比亚迪股份", "116.01211", "港股"},
    {"BABA", "阿里巴巴", "106.BABA", "美股"},
};

json suggest(QuoteSim& sim, const httplib::Request& req) {
  const std::string input = lower_ascii(req.get_param_value("input"));
  const auto count = static_cast<std::size_t>(std::max(1LL, read_integer(req.get_param_value("count"), 5)));
  json data = json::array();
  auto matches = [&](const std::string& code, const std::string& name) {
    return !input.empty() &&
           (lower_ascii(code).find(input) != std::string::npos || lower_ascii(name).find(input) != std::string::npos);
  };
  for (const SimStock& s : sim.market.stocks()) {
    if (data.size() >= count) break;
    if (!matches(s.code, s.name)) continue;
    const std::string market = east_money_market(s.code);
    const bool bj = tencent_prefix(s.code) == "bj";
    data.push_back({{"Code", s.code}, {"Name", s.name}, {"PinYin", ""}, {"ID", s.code + (market == "1" ? "1" : "2")},
                    {"JYS", bj ? "81" : market == "1" ? "2" : "6"}, {"Classify", bj ? "NEEQ" : "AStock"},
                    {"MarketType", market == "1" ? "1" : "2"}, {"SecurityTypeName", bj ? "京A" : market == "1" ? "沪A" : "深A"},
                    {"SecurityType", "2"}, {"MktNum", market}, {"TypeUS", "2"}, {"QuoteID", market + "." + s.code},
                    {"UnifiedCode", s.code}, {"InnerCode", ""}});
  }
  for (const ForeignListing& f : kForeign) {
    if (data.size() >= count) break;
    if (!matches(f.code, f.name)) continue;
    data.push_back({{"Code", f.code}, {"Name", f.name}, {"Classify", "Other"}, {"SecurityTypeName", f.type_name},
                    {"MktNum", std::string(f.quote_id).substr(0, 3)}, {"QuoteID", f.quote_id}});
  }
  const std::size_t total = data.size();
  return {{"QuotationCodeTable",
           {{"Data", total == 0 ? json(nullptr) : data}, {"Status", 0}, {"Message", "成功"}, {"TotalPage", total ? 1 : 0},
            {"TotalCount", total}, {"PageIndex", 1}, {"PageSize", count}}}};
}

json market_list(QuoteSim& sim, const httplib::Request& req) {
  const auto [day, index] = sim.now();
  struct Row {
    const SimStock* stock;
    SimMinute last;
  };
  std::vector<Row> rows;
  for (const SimStock& s : sim.market.stocks()) rows.push_back({&s, sim.market.minutes(s, day, index).back()});
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.last.amount_total > b.last.amount_total; });

  const long long size = std::max(0LL, read_integer(req.get_param_value("pz"), 20));
  const long long page = std::max(1LL, read_integer(req.get_param_value("pn"), 1));
  const bool as_array = req.get_param_value("np") == "1";
  json diff = as_array ? json::array() : json::object();
  const double minutes_so_far = index + 1.0;
  for (long long i = (page - 1) * size; i < static_cast<long long>(rows.size()) && i < page * size; ++i) {
    const Row& r = rows[static_cast<std::size_t>(i)];
    const double usual_lots = r.stock->day_amount / (r.stock->prev_close * 100.0) / kSessionMinutes * minutes_so_far;
    json row{{"f2", r.last.price},
             {"f3", std::round((r.last.price / r.stock->prev_close - 1.0) * 10000.0) / 100.0},
             {"f6", std::round(r.last.amount_total)},
             {"f8", std::round(r.last.volume_total / usual_lots * 100.0) / 100.0},
             {"f12", r.stock->code},
             {"f14", r.stock->name}};
    if (as_array) diff.push_back(row);
    else diff[std::to_string(diff.size())] = row;
  }
  return {{"rc", 0}, {"rt", 6}, {"svr", 181669437}, {"lt", 1}, {"full", 1}, {"dlmkts", ""},
          {"data", {{"total", rows.size()}, {"diff", diff}}}};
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
  out["data"] = {{"code", code}, {"market", std::stoi(east_money_market(code))}, {"name", s->name}, {"decimal", 2},
                 {"dktotal", 300}, {"preKPrice", bars.empty() ? 0.0 : bars.front().open}, {"klines", klines}};
  return out;
}

json tencent_klines(QuoteSim& sim, const httplib::Request& req) {
  // param=sh600519,day,,,120,qfq
  std::vector<std::string> parts;
  const std::string param = req.get_param_value("param");
  for (std::size_t start = 0;;) {
    const auto comma = param.find(',', start);
    parts.push_back(param.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  const std::string key = parts[0];
  const std::string code = key.size() > 2 ? key.substr(2) : "";
  const SimStock* s = sim.market.find(code);
  if (!s || key.substr(0, 2) != tencent_prefix(code)) return {{"code", 0}, {"msg", ""}, {"data", json::object()}};
  json days = json::array();
  for (const SimDailyBar& b : last_bars(sim, *s, parts.size() > 4 ? read_integer(parts[4], 0) : 0))
    days.push_back({b.date, fixed(b.open, 2), fixed(b.close, 2), fixed(b.high, 2), fixed(b.low, 2), fixed(b.volume, 3)});
  return {{"code", 0}, {"msg", ""}, {"data", {{key, {{"qfqday", days}, {"qt", json::object()}, {"version", "12"}}}}}};
}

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
    for (const SimMinute& m : sim.market.minutes(*s, day, index))
      entries.push_back(m.time + " " + fixed(m.price, 2) + " " + fixed(m.volume_total, 0) + " " + fixed(m.amount_total, 2));
    quote = {"1", s->name, s->code, fixed(s->prev_close, 2)};
  }
  return {{"code", 0}, {"msg", ""},
          {"data", {{key, {{"data", {{"data", entries}, {"date", date}}}, {"qt", {{key, quote}}}}}}}};
}

}  // namespace

void register_quote_routes(httplib::Server& server, SimContext& ctx) {
  auto sim = std::make_shared<QuoteSim>(ctx, server);
  auto with = [&](json (*reader)(QuoteSim&, const httplib::Request&)) {
    return [sim, reader](const httplib::Request& req) { return reader(*sim, req); };
  };
  server.Get("/api/suggest/get", serve(sim, "suggest", with(&suggest)));
  server.Get("/api/qt/clist/get", serve(sim, "list", with(&market_list)));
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
}

}  // namespace ferrant::sim
