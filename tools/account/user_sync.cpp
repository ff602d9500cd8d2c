// The account service's sync routes: one settings document per user with optimistic versions,
// and the user's alert history rows, deduplicated by the app's own row ids.
#include <charconv>

#include "account_service.h"

namespace ferrant::account {

namespace {

// Answers the sync requests for a user's settings document and alert history. Each route first
// passes sync_user, which yields either the user or the finished refusal to send back. Posted JSON
// is parsed, checked for secrets and written out again before it is stored, and reads splice that
// stored text into the answer without parsing it. Settings are replaced only against the version
// the client last saw, while history is read in pages, each answer naming where the next begins.
constexpr std::size_t kMaxState = 64 * 1024;
constexpr std::size_t kMaxRow = 8 * 1024;
constexpr std::size_t kMaxRowId = 128;
constexpr std::size_t kMaxRowsPerPost = 1000;
constexpr std::int64_t kHistoryKept = 10'000;
constexpr std::int64_t kRowsPerRead = 1000;
constexpr int kMaxDepth = 32;

Answer json_text(int status, std::string body) {
  Answer a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

// This dump() throws on invalid UTF-8, so `text` must be valid; the texts passed here are
// literals, numbers and keys the JSON parser has already accepted.
Answer error_of(int status, const std::string& text) {
  return json_text(status, nlohmann::ordered_json{{"error", text}}.dump());
}

std::optional<std::int64_t> whole_number(std::string_view text) {
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // from_chars stops at the first character that doesn't fit, so the comparison with the end
  // refuses "12x"; a number too large for 64 bits is refused through `ec`.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || n < 0) return std::nullopt;
  return n;
}

// If-Match: "N" or N (a weak W/"N" too: the version is all it says).
std::optional<std::int64_t> version_in(std::string_view if_match) {
  if (if_match.substr(0, 2) == "W/") if_match.remove_prefix(2);
  // The size test keeps a lone quote from counting as both the opening and the closing one. W/"7"
  // becomes "7" in quotes and then 7.
  if (if_match.size() >= 2 && if_match.front() == '"' && if_match.back() == '"')
    if_match = if_match.substr(1, if_match.size() - 2);
  return whole_number(if_match);
}

Answer state_answer(int status, const std::optional<UserState>& state) {
  // A user without a stored state gets version 0 and a null state, and 0 is the version that
  // put_state's first write must name.
  std::int64_t version = state ? state->version : 0;
  Answer a = json_text(status, R"({"version":)" + std::to_string(version) +
                                   R"(,"state":)" + (state ? state->document : std::string("null")) + "}");
  a.etag = "\"" + std::to_string(version) + "\"";
  return a;
}

// A channel's secret (its webhook address, key or token) stays on the machine that has it: keys
// that name one are refused anywhere in the document. Also bounds the nesting.
std::string refusal_in(const nlohmann::json& j, int depth = 0) {
  // The outermost value has depth 0, so 33 nested containers pass if the innermost is empty;
  // anything inside that one, even a number, has depth 33 and is refused. This bounds the
  // recursion too.
  if (depth > kMaxDepth) return "the state is nested too deeply";
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      std::string key = it.key();
      // Only the copy is lower-cased, so the refusal can quote the key as sent. Words match
      // anywhere in a key: "myWebhookUrl" is refused, and so is "tokens".
      for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      for (const char* word : {"secret", "password", "token", "webhook"})
        if (key.find(word) != std::string::npos) return "the state must not hold secrets (the key " + it.key() + ")";
      if (auto why = refusal_in(it.value(), depth + 1); !why.empty()) return why;
    }
  } else if (j.is_array()) {
    for (const auto& v : j)
      if (auto why = refusal_in(v, depth + 1); !why.empty()) return why;
  }
  return "";
}

bool printable_id(const std::string& id) {
  if (id.empty() || id.size() > kMaxRowId) return false;
  for (unsigned char c : id)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

}  // namespace

std::variant<User, Answer> AccountService::sync_user(const std::string& authorization, const std::string& address) {
  // Counted before the token is looked up, so requests with bad tokens use up the address's
  // allowance too. The prefix sets these counts apart from other keys in the same limiter.
  if (!sync_limiter_.allow("sync:" + address_key(address), clock_(), config_.limits.syncs_per_minute))
    return error_of(429, "too many sync requests from this address; try again in a minute");
  auto user = bearer_user(authorization);
  if (!user) return error_of(401, "invalid or expired token");
  if (user->first.status == "blocked") return error_of(403, "the account is blocked");
  return std::move(user->first);
}

Answer AccountService::get_state(const std::string& authorization, const std::string& address) {
  auto user = sync_user(authorization, address);
  if (auto* refused = std::get_if<Answer>(&user)) return *refused;
  return state_answer(200, store_.user_state(std::get<User>(user).id));
}

Answer AccountService::put_state(const std::string& authorization, const std::string& if_match,
                                 const std::string& body, const std::string& address) {
  auto found = sync_user(authorization, address);
  if (auto* refused = std::get_if<Answer>(&found)) return *refused;
  const User& user = std::get<User>(found);
  if (if_match.empty()) return error_of(428, "If-Match with the state's version is required (\"0\" for the first)");
  auto expected = version_in(if_match);
  if (!expected) return error_of(400, "If-Match must be the state's version");
  if (body.size() > kMaxState) return error_of(413, "the body is too large");
  // With exceptions switched off, malformed JSON comes back as a discarded value, which the next
  // line turns into a 400.
  nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return error_of(400, "the state must be a JSON object");
  if (auto why = refusal_in(j); !why.empty()) return error_of(400, why);
  // What is stored is the compact rewriting, not the client's bytes: blanks are gone, and a key
  // given twice keeps one value.
  std::string document = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // The store compares the version as part of the write. If a client sends 7 but the state is
  // already at 8, nothing is replaced and the 412 carries version 8 with its document, so the
  // client can merge and try again.
  if (!store_.put_user_state(user.id, *expected, document, clock_()))
    return state_answer(412, store_.user_state(user.id));
  // The new version is computed, not read back, so this relies on the store raising it by exactly
  // one. The time given here doesn't reach the client, since state_answer uses only version and
  // document.
  return state_answer(200, UserState{*expected + 1, std::move(document), clock_()});
}

Answer AccountService::get_history(const std::string& authorization, const std::string& since,
                                   const std::string& address) {
  auto found = sync_user(authorization, address);
  if (auto* refused = std::get_if<Answer>(&found)) return *refused;
  auto after = since.empty() ? std::optional<std::int64_t>(0) : whole_number(since);
  if (!after) return error_of(400, "since must be a whole number (the last answer's next)");
  // Asks for one row beyond the page: if 1001 come back there is more to read, and the extra one
  // is dropped so that it opens the next page.
  auto rows = store_.history_since(std::get<User>(found).id, *after, kRowsPerRead + 1);
  const bool more = rows.size() > static_cast<std::size_t>(kRowsPerRead);
  if (more) rows.pop_back();
  std::string body = R"({"rows":[)";
  for (std::size_t i = 0; i < rows.size(); ++i) body += (i ? "," : "") + rows[i].json;
  // With no rows `next` repeats the client's own `since`, so a client that is up to date can keep
  // asking from the same place.
  body += R"(],"next":)" + std::to_string(rows.empty() ? *after : rows.back().seq) + R"(,"more":)" +
          (more ? "true" : "false") + "}";
  return json_text(200, std::move(body));
}

Answer AccountService::post_history(const std::string& authorization, const std::string& body,
                                    const std::string& address) {
  auto found = sync_user(authorization, address);
  if (auto* refused = std::get_if<Answer>(&found)) return *refused;
  nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  // The order matters: `contains` runs before the indexing, which on a non-const object would
  // insert a missing "rows".
  if (j.is_discarded() || !j.is_object() || !j.contains("rows") || !j["rows"].is_array())
    return error_of(400, "the body must be {\"rows\": [...]}");
  const auto& list = j["rows"];
  if (list.empty() || list.size() > kMaxRowsPerPost)
    return error_of(400, "rows must hold 1 to " + std::to_string(kMaxRowsPerPost) + " rows");
  std::vector<HistoryRow> rows;
  // All rows are checked before any is stored, so one bad row refuses the whole post. The error
  // names it by its index, counted from 0.
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& row = list[i];
    const std::string where = "row " + std::to_string(i) + ": ";
    if (!row.is_object()) return error_of(400, where + "a row must be a JSON object");
    auto id = row.find("id");
    if (id == row.end() || !id->is_string() || !printable_id(id->get<std::string>()))
      return error_of(400, where + "id must be a text of 1 to 128 printable ASCII characters");
    auto at = row.find("at");
    // A row without "at" is filed under the server's time, but its stored JSON is not given the
    // field.
    std::int64_t time = clock_();
    if (at != row.end()) {
      // Only numbers written as integers pass: 1.5 is refused, and so is 1e3, which the parser
      // reads as floating point.
      if (!at->is_number_integer()) return error_of(400, where + "at must be milliseconds since 1970");
      time = at->get<std::int64_t>();
    }
    if (auto why = refusal_in(row); !why.empty()) return error_of(400, where + why);
    std::string text = row.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // Measured on the compact text, so blanks in the posted row don't count towards the limit.
    if (text.size() > kMaxRow) return error_of(413, where + "a row may have 8 KiB");
    rows.push_back({id->get<std::string>(), time, std::move(text)});
  }
  // The store returns how many rows were new, and the rest are reported as duplicates: 5 posted
  // with 3 stored gives 2.
  std::int64_t stored = store_.add_history(std::get<User>(found).id, rows, kHistoryKept);
  return json_text(200, nlohmann::ordered_json{{"stored", stored},
                                               {"duplicates", static_cast<std::int64_t>(rows.size()) - stored}}
                            .dump());
}

}  // namespace ferrant::account
