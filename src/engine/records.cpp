#include "engine/records.h"

#include <cmath>

#include "api/or_null.h"

namespace ferrant::engine {

namespace {

// An empty object with room for its keys: no reallocation while the members are added.
nlohmann::ordered_json object_of(std::size_t keys) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out.get_ref<nlohmann::ordered_json::object_t&>().reserve(keys);
  return out;
}

}  // namespace

using api::or_null;

nlohmann::ordered_json figure_json(double v) { return std::isfinite(v) ? nlohmann::ordered_json(v) : nullptr; }

std::string label_for_level(std::string_view level) {
  if (level == kLevelL1) return "温和放量";
  if (level == kLevelL2) return "明显放量";
  if (level == kLevelL3) return "爆量";
  return "";
}

StockRef make_stock_ref(const std::string& code, const std::optional<std::string>& name) {
  return {code, name && !name->empty() ? *name : code};
}

void to_json(nlohmann::ordered_json& out, const StockRef& r) {
  out = object_of(2);
  out["code"] = r.code;
  out["name"] = r.name;
}

void to_json(nlohmann::ordered_json& out, const SignalRecord& r) {
  out = object_of(11);
  out["triggered"] = r.triggered;
  out["date"] = r.date;
  out["score"] = r.score;
  out["vol_ratio"] = r.vol_ratio;
  out["level"] = r.level;
  out["level_label"] = r.level_label;
  out["direction"] = or_null(r.direction);
  out["change_pct"] = or_null(r.change_pct);
  out["price_change"] = or_null(r.price_change);
  out["drop_from_high"] = or_null(r.drop_from_high);
  out["reasons"] = r.reasons;
}

void to_json(nlohmann::ordered_json& out, const AnalysisSummary& r) {
  out = object_of(3);
  out["total_signals"] = r.total_signals;
  out["hit_signals"] = r.hit_signals;
  out["hit_rate"] = r.hit_rate;
}

void to_json(nlohmann::ordered_json& out, const BacktestSignal& r) {
  out = object_of(7);
  out["date"] = r.date;
  out["score"] = r.score;
  out["vol_ratio"] = r.vol_ratio;
  out["level"] = r.level;
  out["level_label"] = r.level_label;
  out["hit"] = r.hit;
  out["reasons"] = r.reasons;
}

void to_json(nlohmann::ordered_json& out, const AnalysisResult& r) {
  out = object_of(4);
  out["stock"] = r.stock;
  out["latest"] = r.latest;
  out["summary"] = r.summary;
  nlohmann::ordered_json recent = nlohmann::ordered_json::array();
  recent.get_ref<nlohmann::ordered_json::array_t&>().reserve(r.recent.size());
  for (const auto& s : r.recent) recent.push_back(s);
  out["recent"] = std::move(recent);
}

void to_json(nlohmann::ordered_json& out, const PickItem& r) {
  out = object_of(6);
  out["code"] = r.code;
  out["name"] = r.name;
  out["score"] = r.score;
  out["vol_ratio"] = r.vol_ratio;
  out["reasons"] = r.reasons;
  out["latest_date"] = r.latest_date;
}

void write_json(api::JsonWriter& w, const AnalysisSummary& r) {
  w.begin_object();
  w.key("total_signals").unsigned_integer(r.total_signals);
  w.key("hit_signals").unsigned_integer(r.hit_signals);
  w.key("hit_rate").number(r.hit_rate);
  w.end_object();
}

void write_json_members(api::JsonWriter& w, const BacktestSignal& r) {
  w.key("date").text(r.date);
  w.key("score").number(r.score);
  w.key("vol_ratio").number(r.vol_ratio);
  w.key("level").text(r.level);
  w.key("level_label").text(r.level_label);
  w.key("hit").boolean(r.hit);
  w.key("reasons").begin_array();
  for (const std::string& reason : r.reasons) w.text(reason);
  w.end_array();
}

void write_json(api::JsonWriter& w, const BacktestSignal& r) {
  w.begin_object();
  write_json_members(w, r);
  w.end_object();
}

}  // namespace ferrant::engine
