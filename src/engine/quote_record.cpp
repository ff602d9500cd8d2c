#include "engine/quote_record.h"

#include <cmath>

#include "engine/market_calendar.h"
#include "engine/price_limit.h"
#include "engine/records.h"

namespace ferrant::engine {

QuoteRecord make_quote_record(const api::BatchQuote& q) {
  QuoteRecord r{q.code,   q.name,   q.price,  q.prev_close, q.change,        q.change_pct, q.open,
                q.high,   q.low,    q.volume, q.amount,     q.turnover_rate, q.vol_ratio,  q.speed,
                {},       {},       "",       "",           ""};
  if (auto limits = price_limits(q.code, q.name, q.prev_close)) {
    r.limit_up = limits->up;
    r.limit_down = limits->down;
    r.limit_state = std::string(limit_state(q.price, *limits));
  }
  if (q.quote_time > 0) {
    r.date = china_date_text(q.quote_time);
    r.time = china_time_text(q.quote_time);
  }
  return r;
}

namespace {

nlohmann::ordered_json figure(const std::optional<double>& v) { return v ? figure_json(*v) : nullptr; }

}  // namespace

void to_json(nlohmann::ordered_json& out, const QuoteRecord& r) {
  out = nlohmann::ordered_json::object();
  out.get_ref<nlohmann::ordered_json::object_t&>().reserve(19);
  out["code"] = r.code;
  out["name"] = r.name;
  out["price"] = figure_json(r.price);
  out["prev_close"] = figure_json(r.prev_close);
  out["change"] = figure_json(r.change);
  out["change_pct"] = figure_json(r.change_pct);
  out["open"] = figure_json(r.open);
  out["high"] = figure_json(r.high);
  out["low"] = figure_json(r.low);
  out["volume"] = figure_json(r.volume);
  out["amount"] = figure_json(r.amount);
  out["turnover_rate"] = figure_json(r.turnover_rate);
  out["vol_ratio"] = figure_json(r.vol_ratio);
  out["speed"] = figure_json(r.speed);
  out["limit_up"] = figure(r.limit_up);
  out["limit_down"] = figure(r.limit_down);
  out["limit_state"] = r.limit_state;
  out["date"] = r.date;
  out["time"] = r.time;
}

}  // namespace ferrant::engine
