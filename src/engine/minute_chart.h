#pragma once
// The day's minutes as the intraday chart draws them: price, 均价 so far, volume in 手.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/json_writer.h"
#include "api/minute_bars.h"

namespace ferrant::engine {

struct ChartMinute {
  std::string time;  // "09:35"
  double price = 0;
  std::optional<double> avg_price;  // 均价 up to this minute; absent until a turnover is known
  double volume = 0;                // 手 (lots of 100 shares)
  double amount = 0;                // yuan
};

struct MinuteChart {
  std::string code;
  std::string date;                  // the trading day, "2024-05-17"; "" when the answer had none
  std::optional<double> prev_close;  // absent when the answer had none
  std::vector<ChartMinute> minutes;  // service order, none after 15:00
};

/// Minutes of the day from the hours and minutes of "HH:MM"; -1 for any other text.
int minute_of_day(std::string_view time);

/// "2024-05-17" from the service's "20240517"; any other text unchanged.
std::string chart_date(std::string_view service_date);

/// The chart of the traded minutes: entries after 15:00 or without a readable time dropped, 均价
/// as the day's turnover over its volume so far (minutes without a turnover left out of both),
/// volumes in 手 whether the service counted lots or shares; a previous close that is not above 0
/// is absent. Never fails.
MinuteChart build_minute_chart(std::string code, const std::vector<api::MinuteBar>& bars, std::string date,
                               double prev_close);

// Keys in declaration order; absent values as null.
void to_json(nlohmann::ordered_json& out, const ChartMinute& r);
void to_json(nlohmann::ordered_json& out, const MinuteChart& r);
/// The chart's JSON text as the document above writes it, without the document.
void write_json(api::JsonWriter& w, const MinuteChart& r);

}  // namespace ferrant::engine
