#pragma once
// What a push says: one alert, a digest of several, or the test message.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrant::push {

/// An alert as the page raised it; `key` is the page's alert key ("10:32-67.5-L2").
struct AlertInfo {
  std::string key;
  std::string code;
  std::string name;
  std::string level;        // "L1", "L2", "L3"
  std::string level_label;  // "爆量", ...
  std::string alert_time;   // the signal's minute, "10:32"
  std::string surge_time;   // the minute of the surge the signal measured ("10:08"); "" when none
  std::string direction;    // "UP", "DOWN" or ""
  std::optional<double> score;
  std::optional<double> vol_ratio;
  std::optional<double> change_pct;  // the day's change when the page knows it
  std::vector<std::string> reasons;
};

struct Message {
  std::string title;
  std::string body;        // plain text lines; may be empty
  std::string level;       // the highest level in it ("" for the test message)
  bool is_test = false;
};

/// 0 for anything but "L1", "L2", "L3" (1, 2, 3).
int level_rank(std::string_view level);

/// Title "{label}: {name}({code})", body with score, ratio, time and reasons.
Message alert_message(const AlertInfo& alert);
/// One message for several alerts, highest level first, one line each.
Message digest_message(const std::vector<AlertInfo>& alerts);
/// The bytes the alert's line takes in a digest.
std::size_t digest_line_bytes(const AlertInfo& alert);
/// The bytes of the text (message_text) of a digest of `count` alerts whose lines take
/// `line_bytes` in all: what digest_message makes, exactly.
std::size_t digest_text_bytes(std::size_t count, std::size_t line_bytes);
/// The minute a trader reads for the alert: the surge's when the detector named one, else the
/// signal's ("" when neither is known).
std::string surge_minute(const AlertInfo& alert);
/// The minute a volume reason names ("爆量：10:08 成交量…" gives "10:08"); "" when none does.
std::string minute_in_reasons(const std::vector<std::string>& reasons);
/// "Tidewell 测试消息".
Message test_message();

/// The last line of every message: "\n— Tidewell" (the word a bot's keyword check can require).
std::string_view message_footer();
/// Title and body as one text (title, newline, body).
std::string message_text(const Message& m);
/// `text` cut to at most `max_bytes` bytes at a line or character boundary, ending in "…" when cut.
std::string fit_utf8(std::string_view text, std::size_t max_bytes);
/// A number as a trader reads it: at most two decimals, no trailing zeros ("5.2", "67.5", "3").
std::string plain_number(double value);

}  // namespace ferrant::push
