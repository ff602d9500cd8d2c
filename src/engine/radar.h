#pragma once
// The market radar: the movers of four sorted lists merged by code, each row graded L1/L2/L3 on
// its 量比 with a preset's thresholds, marked 急拉 / 急跌 on its 涨速 and tagged 涨停 / 跌停, then
// ranked by grade and 量比.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/batch_quotes.h"
#include "api/json_writer.h"

namespace ferrant::engine {

/// The radar's sorted lists, in the order they are requested.
enum class RadarList { vol_ratio, speed_up, speed_down, amount };
inline constexpr std::size_t kRadarLists = 4;

/// "vol_ratio", "speed_up", "speed_down" or "amount".
std::string_view radar_list_key(RadarList list);
/// The bit of a list in RadarRow::lists.
constexpr unsigned radar_list_bit(RadarList list) { return 1u << static_cast<unsigned>(list); }

/// Lowest 量比 of each level.
struct RadarLevels {
  std::string preset;
  double l1 = 2.0;
  double l2 = 3.5;
  double l3 = 5.0;
};

/// The page's presets: "loose" 1.5/2.5/4.0, "balanced" 2.0/3.5/5.0, "strict" 2.5/4.0/6.0; any
/// other name (not exactly one of these) gives "balanced".
RadarLevels radar_levels(std::string_view preset);

/// |涨速| in % from which a row is marked 急拉 (rising) or 急跌 (falling).
inline constexpr double kRadarSpeedMark = 1.5;

struct RadarRow {
  std::string code;
  std::string name;
  double price = 0;      // the figures are NaN when the service sent none (written as null)
  double change_pct = 0;
  double amount = 0;
  double turnover_rate = 0;
  double vol_ratio = 0;
  double speed = 0;
  double change_5m = 0;
  std::string level;        // "L3", "L2", "L1" or "NONE"
  std::string level_label;  // "爆量", "明显放量", "温和放量" or ""
  std::string move;         // "急拉", "急跌" or ""
  std::string limit_state;  // "涨停", "跌停" or ""
  unsigned lists = 0;       // radar_list_bit of each list it came from; written as their keys
  std::string date;         // the row's data date, "" unknown
  std::string time;         // the row's China time of day ("10:31:05"), "" unknown
};

struct RadarResult {
  RadarLevels levels;
  std::string date;  // the newest row's date and time, "" when no row has one
  std::string time;
  std::array<std::size_t, kRadarLists> list_rows{};  // rows each list gave
  std::uint64_t requests = 0;                        // set by the caller
  std::vector<RadarRow> rows;                        // ranked
};

/// The lists (indexed by RadarList) merged by code, the figures taken from the row with the newest
/// time (the earlier list on a tie), graded, marked, tagged by the board's limit and ranked: L3
/// first, down to NONE; within a grade 量比 high to low (unknown last), then 成交额 high to low,
/// then code. Never fails.
RadarResult build_radar(const std::array<std::vector<api::BatchQuote>, kRadarLists>& lists, const RadarLevels& levels);

/// Keys in declaration order, unknown figures as null.
void to_json(nlohmann::ordered_json& out, const RadarRow& r);
/// {preset, levels {L1, L2, L3}, date, time, lists {key: rows}, requests, rows}.
void to_json(nlohmann::ordered_json& out, const RadarResult& r);
/// The result's JSON text as the document above writes it, without the document.
void write_json(api::JsonWriter& w, const RadarResult& r);

}  // namespace ferrant::engine
