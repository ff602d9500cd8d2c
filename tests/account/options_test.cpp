// The command line of ferrant-account: every bad flag is a usage error (exit 2), never a throw.
#include "account/options.h"

#include <signal.h>

#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ferrant::account {
namespace {

std::variant<ServeOptions, std::string> serve(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
  return parse_serve(args, [env](const char* name) {
    auto it = env.find(name);
    return it == env.end() ? std::string() : it->second;
  });
}

TEST(AccountOptions, ServeFlagsAndSecretsFromTheEnvironment) {
  auto parsed = serve({"--listen", "0.0.0.0:9000", "--database=postgresql://svc@db/acc", "--wechat-token", "T",
                       "--allow-origin", "ferrant://app", "--allow-origin", "http://127.0.0.1:5000", "--qr-ttl", "120",
                       "--poll-limit", "0", "--behind-proxy", "--threads", "8"});
  ASSERT_TRUE(std::holds_alternative<ServeOptions>(parsed)) << std::get<std::string>(parsed);
  const auto& o = std::get<ServeOptions>(parsed);
  EXPECT_EQ(o.host, "0.0.0.0");
  EXPECT_EQ(o.port, 9000);
  EXPECT_EQ(o.database, "postgresql://svc@db/acc");
  EXPECT_EQ(o.allow_origins, (std::vector<std::string>{"ferrant://app", "http://127.0.0.1:5000"}));
  EXPECT_EQ(o.qr_ttl_seconds, 120);
  EXPECT_EQ(o.limits.polls_per_minute, 0);
  EXPECT_EQ(o.limits.qr_per_minute, 20);
  EXPECT_TRUE(o.behind_proxy);

  auto from_env = serve({"--listen", "[::1]:0"}, {{"FERRANT_ACCOUNT_DATABASE", "sqlite:/tmp/a"},
                                                 {"FERRANT_WECHAT_TOKEN", "T"},
                                                 {"FERRANT_WECHAT_AES_KEY", "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG"},
                                                 {"FERRANT_WECHAT_APP_ID", "wx1"}});
  ASSERT_TRUE(std::holds_alternative<ServeOptions>(from_env)) << std::get<std::string>(from_env);
  EXPECT_EQ(std::get<ServeOptions>(from_env).host, "::1");
  EXPECT_EQ(std::get<ServeOptions>(from_env).wechat_app_id, "wx1");
  auto local = serve({"--local", "--database", "sqlite:/tmp/a"});
  ASSERT_TRUE(std::holds_alternative<ServeOptions>(local));
  EXPECT_EQ(std::get<ServeOptions>(local).allow_origins,
            (std::vector<std::string>{"ferrant://app", "https://app.ferrant.example"}));
}

TEST(AccountOptions, BadServeFlagsSayWhatIsWrong) {
  const std::vector<std::string> db{"--database", "sqlite:/tmp/a"};
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const Case cases[] = {
      {{"--local"}, "needs --database"},
      {{"--database", "sqlite:/tmp/a"}, "needs --wechat-token"},
      {{"--local", "--database"}, "--database needs a value"},
      {{"--local", "--database", "sqlite:x", "--bogus", "1"}, "unknown flag --bogus"},
      {{"--local", "--database", "sqlite:x", "stray"}, "unexpected argument: stray"},
      {{"--local", "--database", "sqlite:x", "--local=1"}, "--local takes no value"},
      {{"--local", "--database", "sqlite:x", "--listen", "localhost"}, "--listen must be HOST:PORT"},
      {{"--local", "--database", "sqlite:x", "--listen", "example.com:80"}, "needs an IP address"},
      {{"--local", "--database", "sqlite:x", "--listen", "127.0.0.1:70000"}, "from 0 to 65535"},
      {{"--local", "--database", "sqlite:x", "--listen", "0.0.0.0:8787"}, "loopback address only"},
      {{"--local", "--database", "sqlite:x", "--wechat-token", "T"}, "takes no official account"},
      {{"--local", "--database", "sqlite:x", "--qr-ttl", "5"}, "from 30 to 3600"},
      {{"--local", "--database", "sqlite:x", "--threads", "many"}, "not \"many\""},
      {{"--local", "--database", "sqlite:x", "--miss-limit", "-1"}, "--miss-limit must be a whole number"},
      {{"--local", "--database", "sqlite:x", "--allow-origin", ""}, "needs an origin"},
      {{"--database", "sqlite:x", "--wechat-token", "T", "--wechat-aes-key", "k"}, "needs --wechat-app-id"},
      {{"--database", "sqlite:x", "--wechat-token", "T", "--wechat-aes-key", "short", "--wechat-app-id", "wx"},
       "43-character"},
  };
  for (const Case& c : cases) {
    auto parsed = serve(c.args);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.says;
    EXPECT_NE(std::get<std::string>(parsed).find(c.says), std::string::npos) << std::get<std::string>(parsed);
  }
}

TEST(AccountOptions, ProgramExitCodes) {
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  const Case cases[] = {
      {{}, 2},
      {{"--help"}, 0},
      {{"frobnicate"}, 2},
      {{"serve", "--local"}, 2},
      {{"admin", "--database", "sqlite:x"}, 2},
      {{"admin", "--database", "sqlite:x", "block"}, 2},
      {{"admin", "--database", "sqlite:x", "list", "extra"}, 2},
      {{"admin", "--database", "sqlite:x", "delete", "u1"}, 2},
      {{"admin", "list"}, 2},
      {{"admin", "--database", "mysql://x", "list"}, 1},
      {{"serve", "--local", "--database", "mysql://x"}, 1},
      {{"serve", "--local", "--database", "sqlite:/proc/no/such/place"}, 1},
  };
  sigset_t before, after;
  pthread_sigmask(SIG_BLOCK, nullptr, &before);
  for (const Case& c : cases) {
    std::ostringstream out, err;
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    EXPECT_EQ(account_main(c.args, out, err, {}), c.code) << joined << "\n" << err.str();
    if (c.code == 2) {
      EXPECT_NE(err.str().find("usage: ferrant-account"), std::string::npos) << joined;
    }
    pthread_sigmask(SIG_BLOCK, nullptr, &after);
    EXPECT_EQ(sigismember(&after, SIGTERM), sigismember(&before, SIGTERM)) << joined << ": the signal mask came back";
  }
}

TEST(AccountOptions, AdminListsAnEmptyDatabase) {
  ferrant::testing::TempDir dir;
  std::ostringstream out, err;
  EXPECT_EQ(account_main({"admin", "--database", "sqlite:" + (dir / "a.sqlite3").string(), "list"}, out, err, {}), 0)
      << err.str();
  EXPECT_EQ(out.str().rfind("ID", 0), 0u) << out.str();
}

TEST(AccountOptions, DatabaseAddressesWithoutPasswords) {
  EXPECT_EQ(describe_database("postgresql://svc:s3cret@db.internal:5432/accounts?sslmode=require&password=x"),
            "postgresql://svc:***@db.internal:5432/accounts?...");
  EXPECT_EQ(describe_database("postgres://db/accounts"), "postgres://db/accounts");
  EXPECT_EQ(describe_database("sqlite:/var/lib/a.sqlite3"), "sqlite:/var/lib/a.sqlite3");
}

}  // namespace
}  // namespace ferrant::account
