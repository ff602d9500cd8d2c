// ferrant-account admin: accounts listed, blocked, unblocked, logged out, exported and deleted from a
// terminal.
#include <chrono>
#include <ctime>
#include <iomanip>
#include <ostream>

#include <nlohmann/json.hpp>

#include "options.h"

namespace ferrant::account {

namespace {

std::string utc_time(std::int64_t ms) {
  std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int run_admin(const AdminOptions& options, std::ostream& out, std::ostream& err) {
  try {
    auto db = open_database(options.database, 1);
    AccountStore store(*db);
    const std::int64_t now = wall_ms();
    if (options.action == "list") {
      out << std::left << std::setw(18) << "ID" << std::setw(32) << "OPENID" << std::setw(9) << "STATUS"
          << std::setw(8) << "TOKENS" << std::setw(21) << "CREATED (UTC)"
          << "NICKNAME\n";
      for (const UserSummary& s : store.users(now))
        out << std::left << std::setw(18) << s.user.id << std::setw(32) << s.user.openid << std::setw(9)
            << s.user.status << std::setw(8) << s.live_tokens << std::setw(21) << utc_time(s.user.created_at)
            << s.user.nickname << '\n';
      return 0;
    }
    auto user = store.find_user(options.user);
    if (!user) {
      err << "ferrant-account admin: no user with the id or openid " << options.user << '\n';
      return 1;
    }
    if (options.action == "export") {
      // Everything kept of the user, as one JSON document on stdout.
      nlohmann::ordered_json doc;
      doc["user"] = {{"id", user->id},           {"openid", user->openid}, {"nickname", user->nickname},
                     {"avatarUrl", user->avatar_url}, {"status", user->status}, {"createdAt", user->created_at}};
      auto state = store.user_state(user->id);
      doc["state"] = state ? nlohmann::ordered_json{{"version", state->version},
                                                    {"updatedAt", state->updated_at},
                                                    {"state", nlohmann::ordered_json::parse(state->document, nullptr, false)}}
                           : nlohmann::ordered_json(nullptr);
      doc["history"] = nlohmann::ordered_json::array();
      for (std::int64_t since = 0;;) {
        auto rows = store.history_since(user->id, since, 1000);
        for (const HistoryRow& row : rows) doc["history"].push_back(nlohmann::ordered_json::parse(row.json, nullptr, false));
        if (rows.size() < 1000) break;
        since = rows.back().seq;
      }
      out << doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    } else if (options.action == "erase") {
      store.delete_user(user->id);
      out << "user " << user->id << " deleted with its tokens, state and history; a new login makes a new account\n";
    } else if (options.action == "revoke") {
      std::int64_t n = store.revoke_tokens(user->id);
      out << "user " << user->id << ": " << n << " token(s) revoked; the app asks to log in again\n";
    } else {
      bool block = options.action == "block";
      store.set_status(user->id, block ? "blocked" : "active");
      out << "user " << user->id << (block ? " blocked: the app locks within five minutes\n" : " unblocked\n");
    }
    return 0;
  } catch (const DatabaseError& e) {
    err << "ferrant-account admin: " << e.what() << '\n';
    return 1;
  }
}

}  // namespace ferrant::account
