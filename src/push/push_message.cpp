#include "push/push_message.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "api/utf8.h"

namespace ferrant::push {

namespace {

constexpr const char* kProduct = "Tidewell";

std::string stock_of(const AlertInfo& a) {
  std::string name = a.name.empty() ? a.code : a.name;
  return a.code.empty() || name == a.code ? name : name + "(" + a.code + ")";
}

std::string label_of(const AlertInfo& a) { return a.level_label.empty() ? kProduct : a.level_label; }

std::string arrow_of(const AlertInfo& a) { return a.direction == "DOWN" ? "↓跌" : "↑涨"; }

std::string figures_of(const AlertInfo& a) {
  std::string s = "评分 " + (a.score ? plain_number(*a.score) : "-") + " | 量比 " +
                  (a.vol_ratio ? plain_number(*a.vol_ratio) : "-");
  if (a.change_pct) s += " | 涨跌幅 " + std::string(*a.change_pct > 0 ? "+" : "") + plain_number(*a.change_pct) + "%";
  return s;
}

}  // namespace

int level_rank(std::string_view level) {
  if (level == "L1") return 1;
  if (level == "L2") return 2;
  if (level == "L3") return 3;
  return 0;
}

std::string plain_number(double value) {
  if (!std::isfinite(value)) return "-";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", value);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

Message alert_message(const AlertInfo& a) {
  Message m;
  m.level = a.level;
  m.title = label_of(a) + ": " + stock_of(a);
  m.body = figures_of(a) + "\n时间 " + (a.alert_time.empty() ? "-" : a.alert_time) + " " + arrow_of(a);
  std::string reasons;
  for (const auto& r : a.reasons) reasons += (reasons.empty() ? "" : "，") + r;
  if (!reasons.empty()) m.body += "\n" + reasons;
  m.body += "\n— " + std::string(kProduct);  // the keyword a 钉钉/飞书 bot's keyword check can require
  return m;
}

Message digest_message(const std::vector<AlertInfo>& alerts) {
  std::vector<const AlertInfo*> order;
  for (const auto& a : alerts) order.push_back(&a);
  std::stable_sort(order.begin(), order.end(),
                   [](const AlertInfo* x, const AlertInfo* y) { return level_rank(x->level) > level_rank(y->level); });
  Message m;
  m.level = order.empty() ? "" : order.front()->level;
  m.title = std::string(kProduct) + " 预警汇总（" + std::to_string(alerts.size()) + " 只）";
  for (const AlertInfo* a : order) {
    if (!m.body.empty()) m.body += "\n";
    m.body += label_of(*a) + " " + stock_of(*a) + " " + (a->alert_time.empty() ? "-" : a->alert_time) + " " +
              arrow_of(*a) + " " + figures_of(*a);
  }
  m.body += "\n— " + std::string(kProduct);
  return m;
}

Message test_message() {
  Message m;
  m.title = "Tidewell 测试消息";
  m.is_test = true;
  return m;
}

std::string message_text(const Message& m) { return m.body.empty() ? m.title : m.title + "\n" + m.body; }

std::string fit_utf8(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  static constexpr std::string_view kEllipsis = "\n…";
  if (max_bytes < kEllipsis.size()) return "";
  std::size_t cut = max_bytes - kEllipsis.size();
  // Prefer ending at a whole line; otherwise step back to the start of a UTF-8 character.
  std::size_t line = text.rfind('\n', cut);
  if (line != std::string_view::npos && line > cut / 2) {
    cut = line;
  } else {
    cut = api::utf8_char_start(text, cut);
  }
  return std::string(text.substr(0, cut)) + std::string(kEllipsis);
}

}  // namespace ferrant::push
