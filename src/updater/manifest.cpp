#include "updater/manifest.h"

#include <cstdio>

#include "updater/version.h"

namespace ferrant::updater {

namespace {

// Reads exactly `width` digits at `pos`, advancing it; -1 when they are not there.
int read_digits(std::string_view s, std::size_t& pos, std::size_t width) {
  if (pos + width > s.size()) return -1;
  int v = 0;
  for (std::size_t i = 0; i < width; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  pos += width;
  return v;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

const std::string* text_member(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

std::optional<ReleaseDate> parse_rfc3339(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  ReleaseDate d;
  std::size_t pos = 0;
  d.year = read_digits(s, pos, 4);
  if (d.year < 0 || !expect(s, pos, '-')) return std::nullopt;
  d.month = read_digits(s, pos, 2);
  if (d.month < 1 || d.month > 12 || !expect(s, pos, '-')) return std::nullopt;
  d.day = read_digits(s, pos, 2);
  if (d.day < 1 || d.day > days_in_month(d.year, d.month)) return std::nullopt;
  if (pos >= s.size() || (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ')) return std::nullopt;
  ++pos;
  d.hour = read_digits(s, pos, 2);
  if (d.hour < 0 || d.hour > 23 || !expect(s, pos, ':')) return std::nullopt;
  d.minute = read_digits(s, pos, 2);
  if (d.minute < 0 || d.minute > 59 || !expect(s, pos, ':')) return std::nullopt;
  d.second = read_digits(s, pos, 2);
  if (d.second < 0 || d.second > 59) return std::nullopt;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    std::size_t digits = 0;
    std::uint32_t scale = 100000000;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
      if (digits < 9) d.nanosecond += static_cast<std::uint32_t>(s[pos] - '0') * scale;  // finer digits dropped
      scale /= 10;
      ++digits;
      ++pos;
    }
    if (digits == 0) return std::nullopt;
  }
  if (pos >= s.size()) return std::nullopt;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int sign = s[pos] == '-' ? -1 : 1;
    ++pos;
    int oh = read_digits(s, pos, 2);
    if (oh < 0 || oh > 23 || !expect(s, pos, ':')) return std::nullopt;
    int om = read_digits(s, pos, 2);
    if (om < 0 || om > 59) return std::nullopt;
    d.offset_seconds = sign * (oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  return d;
}

std::string format_release_date(const ReleaseDate& d) {
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, "%09u", static_cast<unsigned>(d.nanosecond % 1000000000u));
  std::string frac(fraction);
  while (frac.size() > 1 && frac.back() == '0') frac.pop_back();
  int off = d.offset_seconds < 0 ? -d.offset_seconds : d.offset_seconds;
  char out[96];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d %d:%02d:%02d.%s %c%02d:%02d:%02d", d.year, d.month, d.day, d.hour,
                d.minute, d.second, frac.c_str(), d.offset_seconds < 0 ? '-' : '+', off / 3600, off / 60 % 60,
                off % 60);
  return out;
}

api::Result<Manifest> read_manifest(const nlohmann::json& doc, std::string_view platform) {
  using R = api::Result<Manifest>;
  if (!doc.is_object()) return R::failure("the update manifest is not a JSON object");
  Manifest m;
  const std::string* version = text_member(doc, "version");
  if (!version) return R::failure("the update manifest has no `version` text");
  if (version->size() > kMaxVersionLength)
    return R::failure("the update manifest's version is longer than " + std::to_string(kMaxVersionLength) + " characters");
  if (!parse_semver(*version)) return R::failure("the update manifest's version `" + *version + "` is not a semantic version");
  m.version = *version;
  if (const std::string* notes = text_member(doc, "notes")) m.notes = *notes;
  if (auto it = doc.find("pub_date"); it != doc.end() && !it->is_null()) {
    const std::string* text = it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
    auto date = text ? parse_rfc3339(*text) : std::nullopt;
    if (!date) {
      std::string shown = it->dump();
      if (shown.size() > 64) shown = shown.substr(0, 64) + "…";
      return R::failure("the update manifest's `pub_date` is not an RFC 3339 date: " + shown);
    }
    m.pub_date = date;
  }

  const nlohmann::json* entry = &doc;
  std::string where = "top level";
  if (auto platforms = doc.find("platforms"); platforms != doc.end() && platforms->is_object()) {
    entry = nullptr;
    if (auto exact = platforms->find(std::string(platform)); exact != platforms->end()) {
      entry = &*exact;
      where = std::string(platform);
    } else {
      // "linux-x86_64-{kind}" serves as well; keys are visited in sorted order, so the choice is stable.
      for (auto& [key, value] : platforms->items()) {
        if (key.size() > platform.size() && key.compare(0, platform.size(), platform) == 0 && key[platform.size()] == '-') {
          entry = &value;
          where = key;
          break;
        }
      }
    }
    if (!entry) return R::failure("the update manifest's `platforms` has no entry for `" + std::string(platform) + "`");
    if (!entry->is_object()) return R::failure("the update manifest's `" + where + "` entry is not an object");
  }
  const std::string* url = text_member(*entry, "url");
  const std::string* signature = text_member(*entry, "signature");
  if (!url || url->empty() || !signature || signature->empty())
    return R::failure("the update manifest's " + where + " entry lacks `url` or `signature`");
  if (url->size() > kMaxUrlLength)
    return R::failure("the update manifest's url is longer than " + std::to_string(kMaxUrlLength) + " characters");
  m.url = *url;
  m.signature = *signature;
  return m;
}

}  // namespace ferrant::updater
