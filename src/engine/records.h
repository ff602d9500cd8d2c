#pragma once
// The JSON records of analysis results and the level vocabulary they carry.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/json_writer.h"

namespace ferrant::engine {

inline constexpr const char* kLevelL1 = "L1";
inline constexpr const char* kLevelL2 = "L2";
inline constexpr const char* kLevelL3 = "L3";
inline constexpr const char* kLevelNone = "NONE";
inline constexpr const char* kDirectionUp = "UP";
inline constexpr const char* kDirectionDown = "DOWN";

struct StockRef {
  std::string code;
  std::string name;
};

struct SignalRecord {
  bool triggered = false;
  std::string date;
  double score = 0;
  double vol_ratio = 0;
  std::string level = kLevelNone;
  std::string level_label;
  std::optional<std::string> direction;  // the daily analysis leaves the last four absent
  std::optional<double> change_pct;
  std::optional<double> price_change;
  std::optional<double> drop_from_high;
  std::vector<std::string> reasons;
};

struct AnalysisSummary {
  std::uint64_t total_signals = 0;
  std::uint64_t hit_signals = 0;
  double hit_rate = 0;
};

struct BacktestSignal {
  std::string date;
  double score = 0;
  double vol_ratio = 0;
  std::string level;
  std::string level_label;
  bool hit = false;
  std::vector<std::string> reasons;
};

struct AnalysisResult {
  StockRef stock;
  SignalRecord latest;
  AnalysisSummary summary;
  std::vector<BacktestSignal> recent;
};

struct PickItem {
  std::string code;
  std::string name;
  double score = 0;
  double vol_ratio = 0;
  std::vector<std::string> reasons;
  std::string latest_date;
};

/// "温和放量", "明显放量" or "爆量" for exactly "L1", "L2", "L3"; the empty text for anything else.
std::string label_for_level(std::string_view level);

/// A figure as the page reads it: the number, or null when it is unknown (NaN) or not finite.
nlohmann::ordered_json figure_json(double v);

/// The caller's name when given and not empty, otherwise the code.
StockRef make_stock_ref(const std::string& code, const std::optional<std::string>& name);

// Each record as one object, keys in declaration order, absent optionals as null.
void to_json(nlohmann::ordered_json& out, const StockRef& r);
void to_json(nlohmann::ordered_json& out, const SignalRecord& r);
void to_json(nlohmann::ordered_json& out, const AnalysisSummary& r);
void to_json(nlohmann::ordered_json& out, const BacktestSignal& r);
void to_json(nlohmann::ordered_json& out, const AnalysisResult& r);
void to_json(nlohmann::ordered_json& out, const PickItem& r);

// The same records written as they go, byte for byte the text of the documents above.
void write_json(api::JsonWriter& w, const AnalysisSummary& r);
void write_json(api::JsonWriter& w, const BacktestSignal& r);
/// The signal's members only, without the braces around them.
void write_json_members(api::JsonWriter& w, const BacktestSignal& r);

}  // namespace ferrant::engine
