#include "engine/radar.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "engine/market_calendar.h"
#include "engine/price_limit.h"
#include "engine/records.h"
#include "engine/surge.h"

namespace ferrant::engine {

namespace {

constexpr std::array<RadarList, kRadarLists> kLists = {RadarList::vol_ratio, RadarList::speed_up,
                                                       RadarList::speed_down, RadarList::amount};

// China Standard Time of day of a moment, "10:31:05"; "" for an unknown one.
std::string china_time_of(std::int64_t unix_seconds) { return unix_seconds > 0 ? china_time_text(unix_seconds) : ""; }

// "涨停" or "跌停" when the price stands at the board's limit, else "".
std::string limit_of(const api::BatchQuote& q) {
  const auto limits = price_limits(q.code, q.name, q.prev_close);
  return limits ? std::string(limit_state(q.price, *limits)) : std::string();
}

int grade_rank(const std::string& level) {
  if (level == kLevelL3) return 0;
  if (level == kLevelL2) return 1;
  if (level == kLevelL1) return 2;
  return 3;
}

// Unknown figures sort after every known one.
double sort_key(double v) { return std::isnan(v) ? -std::numeric_limits<double>::infinity() : v; }

struct Merged {
  const api::BatchQuote* row;
  unsigned lists = 0;
};

struct Ranked {
  const Merged* merged;
  std::string level;
  int rank;
  double vol_ratio;
  double amount;
};

}  // namespace

std::string_view radar_list_key(RadarList list) {
  switch (list) {
    case RadarList::vol_ratio: return "vol_ratio";
    case RadarList::speed_up: return "speed_up";
    case RadarList::speed_down: return "speed_down";
    case RadarList::amount: return "amount";
  }
  return "";
}

RadarLevels radar_levels(std::string_view preset) {
  if (preset == "loose") return {"loose", 1.5, 2.5, 4.0};
  if (preset == "strict") return {"strict", 2.5, 4.0, 6.0};
  return {"balanced", 2.0, 3.5, 5.0};
}

RadarResult build_radar(const std::array<std::vector<api::BatchQuote>, kRadarLists>& lists, const RadarLevels& levels) {
  RadarResult result;
  result.levels = levels;
  std::vector<Merged> merged;
  std::unordered_map<std::string_view, std::size_t> by_code;
  for (std::size_t i = 0; i < kRadarLists; ++i) {
    result.list_rows[i] = lists[i].size();
    for (const api::BatchQuote& row : lists[i]) {
      auto [it, fresh] = by_code.try_emplace(row.code, merged.size());
      if (fresh) merged.push_back({&row});
      Merged& m = merged[it->second];
      m.lists |= radar_list_bit(kLists[i]);
      if (row.quote_time > m.row->quote_time) m.row = &row;
    }
  }

  // Ranked before the rows are built: grade, then 量比, then 成交额 (unknown figures last), then code.
  SurgeParams grading;
  grading.level_l1 = levels.l1;
  grading.level_l2 = levels.l2;
  grading.level_l3 = levels.l3;
  std::vector<Ranked> order;
  order.reserve(merged.size());
  for (const Merged& m : merged) {
    std::string level = level_for_ratio(m.row->vol_ratio, grading);
    const int rank = grade_rank(level);
    order.push_back({&m, std::move(level), rank, sort_key(m.row->vol_ratio), sort_key(m.row->amount)});
  }
  std::sort(order.begin(), order.end(), [](const Ranked& a, const Ranked& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.vol_ratio != b.vol_ratio) return a.vol_ratio > b.vol_ratio;
    if (a.amount != b.amount) return a.amount > b.amount;
    return a.merged->row->code < b.merged->row->code;
  });

  const api::BatchQuote* newest = nullptr;
  result.rows.reserve(order.size());
  for (const Ranked& ranked : order) {
    const api::BatchQuote& src = *ranked.merged->row;
    RadarRow& r = result.rows.emplace_back();
    r.code = src.code;
    r.name = src.name;
    r.price = src.price;
    r.change_pct = src.change_pct;
    r.amount = src.amount;
    r.turnover_rate = src.turnover_rate;
    r.vol_ratio = src.vol_ratio;
    r.speed = src.speed;
    r.change_5m = src.change_5m;
    r.level = ranked.level;
    r.level_label = label_for_level(ranked.level);
    if (src.speed >= kRadarSpeedMark) r.move = "急拉";
    else if (src.speed <= -kRadarSpeedMark) r.move = "急跌";
    r.limit_state = limit_of(src);
    r.lists = ranked.merged->lists;
    r.date = src.date;
    r.time = china_time_of(src.quote_time);
    if (src.quote_time > 0 && (!newest || src.quote_time > newest->quote_time)) newest = &src;
  }
  if (newest) {
    result.date = newest->date;
    result.time = china_time_of(newest->quote_time);
  }
  return result;
}

void to_json(nlohmann::ordered_json& out, const RadarRow& r) {
  out = nlohmann::ordered_json::object();
  out["code"] = r.code;
  out["name"] = r.name;
  out["price"] = figure_json(r.price);
  out["change_pct"] = figure_json(r.change_pct);
  out["amount"] = figure_json(r.amount);
  out["turnover_rate"] = figure_json(r.turnover_rate);
  out["vol_ratio"] = figure_json(r.vol_ratio);
  out["speed"] = figure_json(r.speed);
  out["change_5m"] = figure_json(r.change_5m);
  out["level"] = r.level;
  out["level_label"] = r.level_label;
  out["move"] = r.move;
  out["limit_state"] = r.limit_state;
  nlohmann::ordered_json lists = nlohmann::ordered_json::array();
  for (RadarList list : kLists)
    if (r.lists & radar_list_bit(list)) lists.push_back(radar_list_key(list));
  out["lists"] = std::move(lists);
  out["date"] = r.date;
  out["time"] = r.time;
}

void to_json(nlohmann::ordered_json& out, const RadarResult& r) {
  out = nlohmann::ordered_json::object();
  out["preset"] = r.levels.preset;
  out["levels"] = {{kLevelL1, r.levels.l1}, {kLevelL2, r.levels.l2}, {kLevelL3, r.levels.l3}};
  out["date"] = r.date;
  out["time"] = r.time;
  nlohmann::ordered_json lists = nlohmann::ordered_json::object();
  for (std::size_t i = 0; i < kRadarLists; ++i) lists[std::string(radar_list_key(kLists[i]))] = r.list_rows[i];
  out["lists"] = std::move(lists);
  out["requests"] = r.requests;
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const RadarRow& row : r.rows) rows.push_back(row);
  out["rows"] = std::move(rows);
}

void write_json(api::JsonWriter& w, const RadarResult& r) {
  w.reserve(320 * r.rows.size() + 256);  // about 280 bytes a row
  w.begin_object();
  w.key("preset").text(r.levels.preset);
  w.key("levels").begin_object();
  w.key(kLevelL1).number(r.levels.l1);
  w.key(kLevelL2).number(r.levels.l2);
  w.key(kLevelL3).number(r.levels.l3);
  w.end_object();
  w.key("date").text(r.date);
  w.key("time").text(r.time);
  w.key("lists").begin_object();
  for (std::size_t i = 0; i < kRadarLists; ++i) w.key(radar_list_key(kLists[i])).unsigned_integer(r.list_rows[i]);
  w.end_object();
  w.key("requests").unsigned_integer(r.requests);
  w.key("rows").begin_array();
  for (const RadarRow& row : r.rows) {
    w.begin_object();
    w.key("code").text(row.code);
    w.key("name").text(row.name);
    w.key("price").number(row.price);
    w.key("change_pct").number(row.change_pct);
    w.key("amount").number(row.amount);
    w.key("turnover_rate").number(row.turnover_rate);
    w.key("vol_ratio").number(row.vol_ratio);
    w.key("speed").number(row.speed);
    w.key("change_5m").number(row.change_5m);
    w.key("level").text(row.level);
    w.key("level_label").text(row.level_label);
    w.key("move").text(row.move);
    w.key("limit_state").text(row.limit_state);
    w.key("lists").begin_array();
    for (RadarList list : kLists)
      if (row.lists & radar_list_bit(list)) w.text(radar_list_key(list));
    w.end_array();
    w.key("date").text(row.date);
    w.key("time").text(row.time);
    w.end_object();
  }
  w.end_array();
  w.end_object();
}

}  // namespace ferrant::engine
