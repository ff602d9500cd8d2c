#pragma once
// One stored alert and how it reads and writes: the page's history row, JSON, CSV.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/json_writer.h"

namespace ferrant::history {

struct AlertRow {
  std::int64_t id = 0;
  std::int64_t detect_at = 0;   // Unix milliseconds; 0 when unknown (a migrated row whose text did not read)
  std::string detect_time;      // as the page showed it
  std::string name;
  std::string code;
  std::string alert_time;       // the signal's minute, "10:32"
  std::optional<double> score;
  std::optional<double> vol_ratio;
  std::string level;            // "L1", "L2", "L3", "NONE"
  std::string level_label;
  std::string direction;        // "UP", "DOWN" or ""
  std::string reasons;          // the page's " | "-joined text
  std::string key;              // the page's alert key, "" when unknown
  // How the alert fared, filled in as the day's minutes arrive (absent until known).
  std::optional<double> alert_price{};  // the price at the alert's minute
  std::optional<double> move_5{}, move_15{}, move_30{}, move_close{};  // %, + when the alert was right
  std::int64_t outcome_at = 0;  // Unix ms of the last fill; 0 before the first
};

/// The record with keys in declaration order; absent figures as null, an unknown time as null
/// (`outcome_at` too).
void to_json(nlohmann::ordered_json& out, const AlertRow& row);
/// The same record written as it goes, byte for byte the text of the document above.
void write_json(api::JsonWriter& w, const AlertRow& row);

/// A row of the page's saved history (`detectTime`, `name`, `code`, `alertTime`, `score`,
/// `volRatio`, `level`, `levelLabel`, `direction`, `reasons`); wrong types count as missing.
/// Its time is read from `detectTime` as the machine's local time (0 when it does not read) and
/// its key rebuilt as the page makes it ("{alertTime}-{score}-{level}").
AlertRow row_from_page(const nlohmann::json& page_row);

/// Unix milliseconds of a local date-time text as web views write it ("2026/1/5 10:32:15",
/// "2026-01-05 10:32", "1/5/2026, 10:32:15 AM", "2026/1/5 上午10:32:15"); nullopt otherwise.
std::optional<std::int64_t> parse_local_time(std::string_view text);

/// "YYYY-MM-DD" of the China Standard Time (UTC+8) day that holds `unix_ms`.
std::string china_date(std::int64_t unix_ms);
/// Unix milliseconds of 00:00 China time on "YYYY-MM-DD"; nullopt when the text is no such date.
std::optional<std::int64_t> china_day_start(std::string_view date);
/// "YYYY-MM-DD HH:MM:SS" in China time.
std::string china_time(std::int64_t unix_ms);

/// One CSV cell: quoted when it holds a comma, quote or line break; a text starting with
/// = + - @ (or a tab or CR) gets a leading ' so spreadsheets never run it as a formula.
std::string csv_cell(std::string_view text);

}  // namespace ferrant::history
