// The sync routes through HTTP as the page reaches them, on SQLite and on PostgreSQL: the state
// document with its versions, the history rows, their limits, and the admin's export and delete;
// and the real program killed while it writes.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "account/account_fixture.h"
#include "account/options.h"

namespace ferrant::account::testing {
namespace {

// Each test runs once per database kind: SetUp makes a fresh database, the first instance() call
// starts the service on it, and the request helpers send HTTP through that instance's client.
// admin() runs the command line within the test process on the same database URL, so a test can
// change or read data behind the running service. A test that needs other settings must change
// config before its first instance() call. The last test leaves instance() alone and starts the
// program as a process of its own, since a thread cannot be killed the way a process can.
class UserSync : public ::testing::TestWithParam<std::string>, public AccountFixture {
 protected:
  void SetUp() override {
    database_ = std::make_unique<TestDatabase>(GetParam());
    // A skip in SetUp keeps the test body from running, so no service is started with an empty
    // URL.
    if (database_->url().empty()) GTEST_SKIP() << "FERRANT_TEST_POSTGRES_URL is not set (scripts/with-postgres sets it)";
  }

  Instance& instance() {
    // Started on first use and then kept: the rate limit test fills in config.limits before it
    // calls this, and all requests of one test reach the same instance.
    if (!main_) main_ = start(*database_);
    return *main_;
  }

  // An empty `if_match` leaves the header out altogether, which is how the 428 case is made.
  // Otherwise the text goes out as given, so a caller writes the quotes of an entity tag itself:
  // "\"0\"" sends "0" in quotes, "1" sends a bare 1.
  static httplib::Headers auth(const std::string& token, const std::string& if_match = "") {
    httplib::Headers h{{"Authorization", "Bearer " + token}};
    if (!if_match.empty()) h.emplace("If-Match", if_match);
    return h;
  }

  httplib::Result get_state(const std::string& token) { return instance().client->Get("/api/user/state", auth(token)); }
  httplib::Result put_state(const std::string& token, const std::string& if_match, const std::string& body,
                            const char* type = "application/json") {
    return instance().client->Put("/api/user/state", auth(token, if_match), body, type);
  }
  httplib::Result post_rows(const std::string& token, const nlohmann::json& rows) {
    // The rows travel as the "rows" member of an object, whatever they hold, so that the refused
    // cases reach the service too.
    return instance().client->Post("/api/user/history", auth(token), nlohmann::json{{"rows", rows}}.dump(),
                                   "application/json");
  }
  // `since` is 0 for the beginning, or the "next" of an earlier answer. With no answer at all the
  // result is null and `*status` becomes -1, which no HTTP status equals.
  nlohmann::json history(const std::string& token, std::int64_t since, int* status = nullptr) {
    auto res = instance().client->Get(("/api/user/history?since=" + std::to_string(since)).c_str(), auth(token));
    if (status) *status = res ? res->status : -1;
    // The false turns exceptions off: a body that is not JSON gives a discarded value, and the
    // caller's comparison fails instead of the test being thrown out of.
    return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
  }

  // Returns the exit code and leaves the text in admin_output_. The database option goes before
  // the words of the command, so callers pass only the command and its arguments.
  int admin(const std::vector<std::string>& words) {
    std::vector<std::string> args{"admin", "--database", database_->url()};
    args.insert(args.end(), words.begin(), words.end());
    std::ostringstream out, err;
    int code = account_main(args, out, err, {});
    // Both streams are joined, so a failed command's message shows up in the assertion. The export
    // test parses the whole of it as JSON, which holds only while a successful export writes
    // nothing else to either stream.
    admin_output_ = out.str() + err.str();
    return code;
  }

  // Declared before main_, so destroyed after it: the instance is gone before the schema is
  // dropped or the folder is removed.
  std::unique_ptr<TestDatabase> database_;
  std::unique_ptr<Instance> main_;
  std::string admin_output_;
};

nlohmann::json body_of(const httplib::Result& res) {
  return res ? nlohmann::json::parse(res->body, nullptr, false) : nlohmann::json();
}

// Tests compare it as parsed JSON, so neither the order of keys nor blanks in the stored form
// matter. The name outside ASCII has to come back unharmed as well.
const std::string kWatchlist = R"({"watchlist":[{"code":"600519","name":"贵州茅台"}],"monitor":{"interval":5}})";

// Walks one user from version 0 to 2. A write must name the version it replaces; each accepted one
// adds 1, and a refused one leaves both version and document alone.
TEST_P(UserSync, StateMovesOnByVersionAndAConflictGetsTheCurrentOne) {
  Instance& in = instance();
  const std::string a = log_in(in), b = log_in(in, "o_user_2");
  ASSERT_FALSE(a.empty() || b.empty());

  auto empty = get_state(a);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 200);
  // A user who never saved gets 200 with version 0 and a null state, not an error, so the first
  // write can name "0" like any later one names its own.
  EXPECT_EQ(body_of(empty), nlohmann::json::parse(R"({"version":0,"state":null})"));
  EXPECT_EQ(empty->get_header_value("ETag"), "\"0\"");

  EXPECT_EQ(put_state(a, "", kWatchlist)->status, 428) << "no If-Match";
  auto first = put_state(a, "\"0\"", kWatchlist);
  ASSERT_EQ(first->status, 200) << first->body;
  EXPECT_EQ(body_of(first), nlohmann::json({{"version", 1}, {"state", nlohmann::json::parse(kWatchlist)}}));
  EXPECT_EQ(first->get_header_value("ETag"), "\"1\"");

  // Another machine that had not seen version 1 yet.
  auto stale = put_state(a, "\"0\"", R"({"watchlist":[]})");
  ASSERT_EQ(stale->status, 412);
  EXPECT_EQ(body_of(stale), body_of(first)) << "the current state comes with the refusal";
  EXPECT_EQ(stale->get_header_value("ETag"), "\"1\"");

  // The bare number is taken as well as the quoted form.
  auto second = put_state(a, "1", R"({"watchlist":[{"code":"000001","name":"平安银行"}]})");
  ASSERT_EQ(second->status, 200) << second->body;
  EXPECT_EQ(body_of(second)["version"], 2);
  EXPECT_EQ(body_of(get_state(a))["state"]["watchlist"][0]["code"], "000001");

  // Another user's token sees and changes only its own state.
  EXPECT_EQ(body_of(get_state(b)), nlohmann::json::parse(R"({"version":0,"state":null})"));
  // Version 2 is what the first user has by now, while this user is still at 0. The 412 shows that
  // versions are counted per user.
  EXPECT_EQ(put_state(b, "\"2\"", R"({"x":1})")->status, 412);
  ASSERT_EQ(put_state(b, "\"0\"", R"({"x":1})")->status, 200);
  EXPECT_EQ(body_of(get_state(a))["version"], 2);
  EXPECT_EQ(body_of(get_state(a))["state"]["watchlist"][0]["code"], "000001");

  // No token, a real one with a character too many, and a well-formed one that was never issued
  // all get the same 401.
  for (const std::string& wrong : {std::string(""), a + "0", std::string(64, 'f')}) {
    SCOPED_TRACE(wrong);
    EXPECT_EQ(get_state(wrong)->status, 401);
    EXPECT_EQ(put_state(wrong, "\"2\"", R"({"x":2})")->status, 401);
  }
  // The block is written by the admin command while the service runs, and the very next request
  // feels it. The token is still known, hence 403 and not 401.
  ASSERT_EQ(admin({"block", "o_user_1"}), 0);
  EXPECT_EQ(put_state(a, "\"2\"", R"({"x":2})")->status, 403);
  EXPECT_EQ(get_state(a)->status, 403);
}

// The state stands at version 1 and all cases but the malformed If-Match name that version, so
// each refusal comes from the one thing its case gets wrong and not from a conflict.
TEST_P(UserSync, BadStatesAreRefusedAndChangeNothing) {
  Instance& in = instance();
  const std::string token = log_in(in);
  ASSERT_FALSE(token.empty());
  ASSERT_EQ(put_state(token, "\"0\"", kWatchlist)->status, 200);
  // A document of exactly 64 KiB fits; one byte more does not.
  auto sized = [](std::size_t size) {
    std::string head = R"({"pad":")";
    // The opening is 8 bytes and the closing 2, so 65,536 takes 65,526 letters and the document
    // comes out at exactly `size` bytes.
    return head + std::string(size - head.size() - 2, 'a') + "\"}";
  };
  // Forty objects inside each other around a 1, only 241 bytes in all: the depth is what gets
  // refused, not the size.
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += R"({"a":)";
  deep += "1" + std::string(40, '}');
  struct Case {
    const char* name;
    std::string if_match;
    std::string body;
    const char* type;
    int status;
  };
  // The secret names sit below the top level, one of them inside an array, so the check has to go
  // through the whole document. The type and the size have statuses of their own, 415 and 413.
  const Case cases[] = {
      {"not JSON", "\"1\"", "{watchlist:", "application/json", 400},
      {"not an object", "\"1\"", "[1,2]", "application/json", 400},
      {"not JSON by type", "\"1\"", kWatchlist, "text/plain", 415},
      {"If-Match not a version", "abc", kWatchlist, "application/json", 400},
      {"a channel's webhook", "\"1\"", R"({"push":{"channels":[{"id":"c1","webhookUrl":"https://x"}]}})", "application/json", 400},
      {"a secret, in any case", "\"1\"", R"({"push":{"SignSecret":"s"}})", "application/json", 400},
      {"nested too deeply", "\"1\"", deep, "application/json", 400},
      {"one byte over 64 KiB", "\"1\"", sized(64 * 1024 + 1), "application/json", 413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = put_state(token, c.if_match, c.body, c.type);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << res->body;
    EXPECT_TRUE(body_of(res).contains("error")) << res->body;
  }
  // Still version 1 after eight refusals, so the write of exactly 64 KiB below can name "1" and
  // must pass.
  auto kept = body_of(get_state(token));
  EXPECT_EQ(kept["version"], 1);
  EXPECT_EQ(kept["state"], nlohmann::json::parse(kWatchlist));
  auto full = put_state(token, "\"1\"", sized(64 * 1024));
  EXPECT_EQ(full->status, 200) << "64 KiB fit";
}

TEST_P(UserSync, HistoryRowsAreKeptOnceReadSinceAndCappedToTheNewest) {
  Instance& in = instance();
  const std::string a = log_in(in), b = log_in(in, "o_user_2");
  ASSERT_FALSE(a.empty() || b.empty());
  auto row = [](const std::string& id, std::int64_t at) {
    return nlohmann::json{{"id", id}, {"at", at}, {"code", "600519"}, {"level", 3}};
  };
  const std::int64_t t = now_ms.load();
  auto first = post_rows(a, {row("r1", t), row("r2", t + 1)});
  ASSERT_EQ(first->status, 200) << first->body;
  EXPECT_EQ(body_of(first), nlohmann::json({{"stored", 2}, {"duplicates", 0}}));
  // r2 came with the batch before and r3 stands twice in this one, so of three rows one is stored
  // and two count as duplicates. A client may therefore send a batch again when it got no answer.
  auto again = post_rows(a, {row("r2", t + 1), row("r3", t + 2), row("r3", t + 2)});
  EXPECT_EQ(body_of(again), nlohmann::json({{"stored", 1}, {"duplicates", 2}})) << "by the app's row id";

  auto all = history(a, 0);
  ASSERT_EQ(all["rows"].size(), 3u) << all.dump();
  // The row comes back with all the fields it was sent with, not just the id and the time.
  EXPECT_EQ(all["rows"][0], row("r1", t));
  EXPECT_EQ(all["rows"][2]["id"], "r3");
  EXPECT_EQ(all["more"], false);
  // The test hands this back as `since` without working it out: it marks the place after the last
  // row read, so r4 alone follows, and after r4 nothing.
  const std::int64_t next = all["next"];
  // Written as an explicit array, because braces around a single JSON value may be read as that
  // value itself.
  ASSERT_EQ(post_rows(a, nlohmann::json::array({row("r4", t + 3)}))->status, 200);
  auto later = history(a, next);
  ASSERT_EQ(later["rows"].size(), 1u) << later.dump();
  EXPECT_EQ(later["rows"][0]["id"], "r4");
  EXPECT_EQ(history(a, later["next"])["rows"].size(), 0u);
  EXPECT_EQ(history(b, 0)["rows"].size(), 0u) << "another user's token";

  struct Case {
    const char* name;
    nlohmann::json rows;
  };
  // A batch is taken whole or not at all: r8 is a good row, yet the 5 beside it has the two
  // refused together. The count of four below (r1 to r4) confirms it.
  const Case refused[] = {
      {"no id", nlohmann::json::array({{{"at", t}}})},
      {"an id with a blank", nlohmann::json::array({row("r 5", t)})},
      {"an id of 129 characters", nlohmann::json::array({row(std::string(129, 'r'), t)})},
      {"at as a text", nlohmann::json::array({{{"id", "r6"}, {"at", "today"}}})},
      {"a secret in a row", nlohmann::json::array({{{"id", "r7"}, {"token", "x"}}})},
      {"no rows", nlohmann::json::array()},
      {"a good row beside a bad one", nlohmann::json::array({row("r8", t), 5})},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.name);
    auto res = post_rows(a, c.rows);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << res->body;
  }
  int status = 0;
  history(a, -1, &status);
  EXPECT_EQ(status, 400);
  EXPECT_EQ(history(a, 0)["rows"].size(), 4u) << "nothing of a refused batch was kept";

  // 11,000 rows newer than those: the newest 10,000 stay, read in pages of 1,000.
  for (int batch = 0; batch < 11; ++batch) {
    nlohmann::json rows = nlohmann::json::array();
    // Ids run from c0 to c10999 and times from t + 100 up, later than r1 to r4. Of 11,004 rows the
    // oldest 1,004 go: those four and c0 to c999, which leaves c1000 as the first.
    for (int i = 0; i < 1000; ++i) rows.push_back(row("c" + std::to_string(batch * 1000 + i), t + 100 + batch * 1000 + i));
    ASSERT_EQ(post_rows(a, rows)->status, 200) << batch;
  }
  std::vector<std::string> ids;
  std::int64_t since = 0;
  // Ten pages are enough for 10,000 rows. The bound of 20 ends the test even if "more" never
  // turned false.
  for (int page = 0; page < 20; ++page) {
    auto answer = history(a, since);
    for (const auto& r : answer["rows"]) ids.push_back(r["id"]);
    since = answer["next"];
    if (!answer["more"].get<bool>()) break;
  }
  ASSERT_EQ(ids.size(), 10'000u);
  EXPECT_EQ(ids.front(), "c1000");
  EXPECT_EQ(ids.back(), "c10999");
}

TEST_P(UserSync, SyncRequestsAreLimitedPerAddress) {
  // Set before instance() starts the service. The fourth number is the one for the sync routes;
  // with the zeros in the other places the login below still goes through.
  config.limits = {0, 0, 0, 3};
  Instance& in = instance();
  const std::string token = log_in(in);
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(get_state(token)->status, 200);
  EXPECT_EQ(put_state(token, "\"0\"", kWatchlist)->status, 200);
  EXPECT_EQ(history(token, 0).contains("rows"), true);
  // Reading the state, writing it and reading the history used up the three, so the routes share
  // one count and the fourth request is refused whichever route it takes.
  EXPECT_EQ(get_state(token)->status, 429);
  EXPECT_EQ(post_rows(token, nlohmann::json::array({{{"id", "r1"}}}))->status, 429);
  // Moves the fixture's clock a full minute on, so the test need not wait.
  advance_ms(60'000);
  EXPECT_EQ(get_state(token)->status, 200) << "a new minute";
}

TEST_P(UserSync, TheAdminExportsAndDeletesAUsersData) {
  Instance& in = instance();
  const std::string token = log_in(in), other = log_in(in, "o_user_2");
  ASSERT_FALSE(token.empty() || other.empty());
  ASSERT_EQ(put_state(token, "\"0\"", kWatchlist)->status, 200);
  ASSERT_EQ(post_rows(token, {{{"id", "r1"}, {"at", 5}}, {{"id", "r2"}, {"at", 6}}})->status, 200);
  ASSERT_EQ(put_state(other, "\"0\"", R"({"x":1})")->status, 200);

  ASSERT_EQ(admin({"export", "o_user_1"}), 0) << admin_output_;
  auto exported = nlohmann::json::parse(admin_output_, nullptr, false);
  ASSERT_TRUE(exported.is_object()) << admin_output_;
  EXPECT_EQ(exported["user"]["openid"], "o_user_1");
  EXPECT_EQ(exported["state"]["version"], 1);
  EXPECT_EQ(exported["state"]["state"], nlohmann::json::parse(kWatchlist));
  EXPECT_EQ(exported["history"], nlohmann::json::parse(R"([{"id":"r1","at":5},{"id":"r2","at":6}])"));

  ASSERT_EQ(admin({"erase", "o_user_1"}), 0) << admin_output_;
  // 401 here, where a blocked user gets 403: the token itself is no longer known.
  EXPECT_EQ(get_state(token)->status, 401) << "its tokens went with it";
  auto db = database_->open(1);
  // Counts the rows of all users. The other user posted no history, so 0 is right here, while
  // user_state must keep that user's one row.
  EXPECT_EQ(db->run("SELECT COUNT(*) FROM user_history").integer(), 0);
  EXPECT_EQ(db->run("SELECT COUNT(*) FROM user_state").integer(), 1) << "the other user's stays";
  EXPECT_EQ(body_of(get_state(other))["version"], 1);
  // With the user gone the export has nothing to find and ends with exit code 1.
  EXPECT_EQ(admin({"export", "o_user_1"}), 1);
  const std::string fresh = log_in(in);
  EXPECT_EQ(body_of(get_state(fresh))["version"], 0) << "a new login is a new account";
}

// A browser asks this way before the page may send Authorization or If-Match, and it sends no
// token with the question, so the answer must not depend on one.
TEST_P(UserSync, PreflightsOfTheSyncRoutesAllowIfMatchAndPost) {
  Instance& in = instance();
  auto preflight = in.client->Options("/api/user/history", {{"Origin", "ferrant://app"},
                                                            {"Access-Control-Request-Method", "POST"},
                                                            {"Access-Control-Request-Headers", "authorization,content-type"}});
  ASSERT_TRUE(preflight);
  EXPECT_EQ(preflight->status, 204);
  EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), "ferrant://app");
  EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Methods"), "GET, PUT, POST, OPTIONS");
  // The request asked for two headers on one route, yet the answer names If-Match too: the list is
  // the same whatever was asked.
  EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Headers"), "Authorization, Content-Type, If-Match");
  auto state = in.client->Get("/api/user/state", {{"Origin", "ferrant://app"}});
  // Without this header a page's script could not read the ETag. The request carries no token, so
  // the header has to be there without a login as well.
  EXPECT_EQ(state->get_header_value("Access-Control-Expose-Headers"), "ETag");
}

// A state of 60 KB whose every byte says which write it belongs to.
std::string numbered_state(std::int64_t n) {
  // The letter repeats every 26 writes, so neighbouring writes differ in every byte of the padding
  // and a mix of two would show. The size stays below the 64 KiB limit.
  return nlohmann::json{{"n", n}, {"pad", std::string(60'000, static_cast<char>('a' + n % 26))}}.dump();
}

TEST_P(UserSync, KilledDuringWritesTheServiceKeepsOneWholeStateNotOlderThanTheLastAnswered) {
  ferrant::testing::TempDir dir;
  const std::string port_file = (dir / "port").string();
  // Port 0 lets the system choose a free port, and the program reports its choice through the port
  // file.
  std::vector<std::string> args{FERRANT_ACCOUNT_PROGRAM, "serve",       "--local",     "--listen",
                                "127.0.0.1:0",           "--port-file", port_file,     "--database",
                                database_->url()};
  // These pointers lead into the strings of `args`, which must stay unchanged until the spawn. The
  // list has to end with a null pointer.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  // Ends and collects the child on every way out, a failed ASSERT included. After the kill in the
  // test body a second SIGKILL does no harm: the child has not been waited for yet, so its pid
  // cannot belong to another process.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reaper{pid};
  int port = 0;
  for (int i = 0; i < 100 && port == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The port stays 0 while the file is missing or empty, so the loop goes on, for about five
    // seconds at most.
    std::ifstream(port_file) >> port;
  }
  ASSERT_GT(port, 0);
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(5);
  // Local mode confirms a login by itself two seconds after it was issued.
  auto qr = client.Get("/api/auth/qr-login?app_id=brisvane");
  ASSERT_TRUE(qr && qr->status == 200);
  std::string token;
  for (int i = 0; i < 50 && token.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto answer = client.Get(("/api/auth/qr-login/status?uuid=" + qr->get_header_value("X-QR-UUID")).c_str());
    if (answer && answer->status == 200) token = body_of(answer).value("token", "");
  }
  ASSERT_FALSE(token.empty());

  std::atomic<std::int64_t> answered{0};  // the last version the service said it stored
  // No ASSERT may stand between here and the join: it would return from the test with the thread
  // still joinable, and its destructor would end the whole test program.
  std::thread writer([&] {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(5);
    // The write that names version v stores numbered_state(v) as version v + 1. Version and
    // document thus always lie one apart, which the last check relies on.
    for (std::int64_t v = 0; v < 100000; ++v) {
      auto res = c.Put("/api/user/state", auth(token, "\"" + std::to_string(v) + "\""), numbered_state(v),
                       "application/json");
      // The kill shows up here as a missing answer, and that ends the thread.
      if (!res || res->status != 200) return;
      answered = v + 1;
    }
  });
  while (answered < 30) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ::kill(pid, SIGKILL);
  // Once joined, `answered` no longer changes and can be compared with what is stored.
  writer.join();

  auto db = database_->open(1);
  auto stored = db->run("SELECT version, document FROM user_state");
  ASSERT_EQ(stored.rows.size(), 1u);
  // If 34 was the last version answered, the write naming "34" may have been committed before its
  // answer got out, so 34 or 35 may be stored. Version 35 must then hold numbered_state(34),
  // padded with 'i'.
  const std::int64_t version = stored.integer(0, 0);
  EXPECT_GE(version, answered.load()) << "every answered write is kept";
  EXPECT_LE(version, answered.load() + 1) << "at most the one in flight besides";
  EXPECT_EQ(stored.text(0, 1), numbered_state(version - 1)) << "the document of that very write, whole";
}

// The strings go to TestDatabase as its `kind`. The names made from them become the end of each
// test's name, where GoogleTest takes no punctuation such as a dash.
INSTANTIATE_TEST_SUITE_P(Databases, UserSync, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param == "sqlite" ? std::string("SQLite") : std::string("PostgreSQL");
                         });

}  // namespace
}  // namespace ferrant::account::testing
