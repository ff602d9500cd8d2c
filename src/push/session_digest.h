#pragma once
// The 午间 / 收盘 review of a session: the session's alerts with their move since, the limit
// events of the watched stocks and the radar's new entrants, as lines of text, and those lines
// split into messages no longer than a service takes whole. Pure: data and limits as arguments.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/minute_bars.h"
#include "push/push_message.h"

namespace ferrant::push {

/// One alert (or limit event) of the session and how the stock moved after it.
struct DigestItem {
  std::string time;  // the alert's minute, "10:32"
  std::string code, name;
  std::string level;      // "L1", "L2", "L3"
  std::string label;      // "爆量", "封板", ...
  std::string direction;  // "UP", "DOWN" or ""
  std::optional<double> price_then;  // the price in the alert's minute
  std::optional<double> price_now;   // the latest price the minutes gave
  std::string now_time;              // the latest price's minute, "11:30"
};

/// A stock that came onto the market radar in the session.
struct DigestEntrant {
  std::string time;  // the minute it came on, "10:12"
  std::string code, name;
  std::string level;                 // its radar level, "" when none
  std::optional<double> change_pct;  // the day's change when it came on
};

struct DigestInput {
  std::string date;     // "2026-01-05"
  std::string session;  // "midday" or "close"
  std::vector<DigestItem> alerts;  // surges and drops, oldest first
  std::vector<DigestItem> limits;  // 封板, 炸板, 回封, 跌停, 跌停打开, oldest first
  std::vector<DigestEntrant> entrants;
  bool radar_ran = false;  // the page's radar watched the session (else no entrants are known)
};

/// One line of a digest: its text, the section it belongs to (its header's text; "" for the
/// header itself and the summary) and the sign of the move it names ("rise", "fall", "flat", "").
struct DigestLine {
  std::string text;
  std::string section;
  std::string trend;
};

struct DigestText {
  std::string title;  // "Tidewell 午间复盘 01-05"
  std::vector<DigestLine> lines;
};

/// Whether the session name is one of "midday", "close".
bool is_digest_session(std::string_view session);
/// The move in percent from `then` to `now`; nullopt when either is missing or `then` is not above 0.
std::optional<double> move_pct(const std::optional<double>& then, const std::optional<double>& now);
/// The price in `minute` ("10:32") among the bars (the last bar at or before it when that minute
/// did not trade); nullopt when no bar is that early or `minute` is "".
std::optional<double> price_at(const std::vector<api::MinuteBar>& bars, std::string_view minute);

/// The digest's title and lines: a summary line, then 预警, 涨跌停 and 雷达新进 (the first 20, then
/// how many more), each saying when it is empty (and when the radar did not run), every figure
/// with its minute.
DigestText compose_digest(const DigestInput& input);
/// The digest as messages whose text (message_text) is at most `budget` bytes each: one when it
/// fits, else parts titled "…（1/3）", a part that starts inside a section repeats its header with
/// "（续）"; a line longer than a part alone is carried on at a character boundary. Nothing is cut.
std::vector<Message> split_digest(const DigestText& digest, std::size_t budget);
/// The lines as one text, a line break between each (what the app's card and the history show).
std::string digest_body(const DigestText& digest);

void to_json(nlohmann::ordered_json& out, const DigestLine& line);
/// Lines read back from their JSON (wrong types count as empty texts).
std::vector<DigestLine> digest_lines_from_json(const nlohmann::json& lines);

}  // namespace ferrant::push
