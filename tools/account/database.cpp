#include "database.h"

#include <charconv>

#include "drivers.h"

namespace ferrant::account {

namespace {

bool starts_with(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

std::int64_t SqlResult::integer(std::size_t r, std::size_t c) const {
  if (r >= rows.size() || c >= rows[r].size() || !rows[r][c]) return 0;
  const std::string& s = *rows[r][c];
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  return ec == std::errc() && end == s.data() + s.size() ? n : 0;
}

std::string SqlResult::text(std::size_t r, std::size_t c) const {
  if (r >= rows.size() || c >= rows[r].size() || !rows[r][c]) return "";
  return *rows[r][c];
}

std::unique_ptr<Database> open_database(const std::string& url, int connections) {
  if (starts_with(url, "sqlite:")) {
    std::string path = url.substr(7);
    if (path.empty()) throw DatabaseError("sqlite: needs a file name (sqlite:PATH or sqlite::memory:)");
    return open_sqlite(path);
  }
  if (starts_with(url, "postgresql://") || starts_with(url, "postgres://")) return open_postgresql(url, connections);
  throw DatabaseError("the database address must start with sqlite: or postgresql://");
}

std::string describe_database(const std::string& url) {
  if (starts_with(url, "sqlite:")) return url;
  auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return "(unrecognised database address)";
  auto start = scheme_end + 3;
  auto authority_end = url.find_first_of("/?", start);
  std::string authority = url.substr(start, authority_end == std::string::npos ? std::string::npos : authority_end - start);
  std::string rest = authority_end == std::string::npos ? "" : url.substr(authority_end);
  auto at = authority.rfind('@');
  if (at != std::string::npos) {
    std::string user = authority.substr(0, at);
    auto colon = user.find(':');
    if (colon != std::string::npos) user = user.substr(0, colon) + ":***";
    authority = user + authority.substr(at);
  }
  // Query parameters may carry a password too (password=...): leave them all out.
  auto query = rest.find('?');
  if (query != std::string::npos) rest = rest.substr(0, query) + "?...";
  return url.substr(0, start) + authority + rest;
}

}  // namespace ferrant::account
