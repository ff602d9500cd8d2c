#include "api/quote_client.h"

#include "api/json_read.h"
#include "api/transport.h"

#include <mutex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>
#include <vector>

#include <gtest/gtest.h>

#include "api/quote_test_server.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "support/tls_server.h"

namespace ferrant::api {
namespace {

using nlohmann::json;
using testing::QuoteTestServer;
using testing::RefusingPort;
using testing::Reply;

TEST(EncodeQueryValue, KeepsUnreservedBytesAndEncodesTheRest) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", ""},
      {"abc-._~XYZ019", "abc-._~XYZ019"},
      {"a+b", "a%2Bb"},
      {"贵州茅台", "%E8%B4%B5%E5%B7%9E%E8%8C%85%E5%8F%B0"},
      {"ST 中国", "ST%20%E4%B8%AD%E5%9B%BD"},
      {"a&b=c/d?e#f%", "a%26b%3Dc%2Fd%3Fe%23f%25"},
      {"\x01\xff", "%01%FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(encode_query_value(c.in), c.want);
  }
}

struct Outcome {
  bool ok;
  FetchFailureKind kind;  // when not ok
  std::string text;       // the document's dump when ok, the description when not
};

Outcome fetch(const QuoteSettings& settings, const std::string& url) {
  auto got = build_quote_client(settings)->fetch_json(url);
  if (got) return {true, FetchFailureKind::request, simdjson::minify(got.value().root())};
  return {false, got.error().kind, got.error().description};
}

// The status never decides: the body does.
TEST(FetchJson, JudgesTheAnswerByItsBodyNotItsStatus) {
  struct Case {
    const char* name;
    Reply reply;
    bool ok;
    const char* want;  // the document's dump when ok, a part of the body failure's description when not
  } cases[] = {
      {"JsonOk", {200, R"({"a":[1,"x"]})"}, true, R"({"a":[1,"x"]})"},
      {"NotFoundEmptyObject", {404, "{}"}, true, "{}"},
      {"ServerErrorWithJson", {500, R"({"rc":1})"}, true, R"({"rc":1})"},
      {"HtmlPage", {200, "<html><body>502 Bad Gateway</body></html>", "text/html"}, false, "parse error"},
      {"EmptyBody", {200, ""}, false, "parse error"},
      {"TruncatedJson", {200, R"({"data":{"diff":[)"}, false, "parse error"},
      {"TrailingGarbage", {200, "{} x"}, false, "parse error"},
      {"DroppedMidBody", {200, "", "application/json", 0, true}, false, "transfer closed"},
  };
  QuoteTestServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.answer(std::string("/") + c.name, c.reply);
    Outcome got = fetch(server.settings(), server.base() + "/" + c.name);
    ASSERT_EQ(got.ok, c.ok) << got.text;
    if (c.ok) {
      EXPECT_EQ(got.text, c.want);
    } else {
      EXPECT_EQ(got.kind, FetchFailureKind::body);
      EXPECT_NE(got.text.find(c.want), std::string::npos) << got.text;
    }
  }
}

TEST(FetchJson, RefusedConnectionIsARequestFailure) {
  RefusingPort nobody;
  Outcome got = fetch(nobody.settings(), nobody.base() + "/api/qt/clist/get?pn=1");
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.kind, FetchFailureKind::request);
  EXPECT_FALSE(got.text.empty());
}

TEST(FetchJson, SlowAnswerBeyondTheTimeOutIsARequestFailure) {
  QuoteTestServer server;
  server.answer("/slow", {200, "{}", "application/json", 5000});
  Outcome got = fetch(server.settings(200), server.base() + "/slow");
  EXPECT_FALSE(got.ok);
  EXPECT_EQ(got.kind, FetchFailureKind::request);
  EXPECT_NE(got.text.find("timed out"), std::string::npos) << got.text;
}

TEST(FetchJson, SendsTheThreeDefaultHeadersAndNoCookie) {
  QuoteTestServer server;
  server.answer("/x", {200, "{}"});
  QuoteSettings settings = server.settings();
  settings.referer = "https://quote.example.test/";
  ASSERT_TRUE(fetch(settings, server.base() + "/x").ok);
  ASSERT_TRUE(fetch(settings, server.base() + "/x").ok);
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& req : seen) {
    EXPECT_EQ(req.header("Accept"), "*/*");
    EXPECT_EQ(req.header("User-Agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36");
    EXPECT_EQ(req.header("Referer"), "https://quote.example.test/");
    EXPECT_FALSE(req.headers.count("Cookie"));
  }
}

// A server of redirects and headers that the client must not take for a broken body.
class Redirector {
 public:
  explicit Redirector(const std::string& target) {
    auto& server = loopback_.server;
    server.Get("/old", [target](const httplib::Request&, httplib::Response& res) { res.set_redirect(target); });
    server.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
    server.Get("/ftp", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("ftp://127.0.0.1/x.json"); });
    server.Get("/file", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd"); });
    server.Get("/huge-header", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("X-Padding", std::string(300000, 'a'));
      res.set_content("{}", "application/json");
    });
    base_ = loopback_.start();
  }
  const std::string& base() const { return base_; }

 private:
  testing::LoopbackServer loopback_;
  std::string base_;
};

TEST(FetchJson, FollowsRedirects) {
  QuoteTestServer server;
  server.answer("/new", {200, R"({"moved":true})"});
  Redirector redirector(server.base() + "/new");
  Outcome got = fetch(server.settings(), redirector.base() + "/old");
  ASSERT_TRUE(got.ok) << got.text;
  EXPECT_EQ(got.text, R"({"moved":true})");
}

// A redirect loop, a redirect to another protocol and headers too large to take are failures of
// the request (请求…失败), each with a detail that says what happened.
TEST(FetchJson, RefusedRedirectsAndHugeHeadersAreRequestFailures) {
  struct Case {
    const char* path;
    const char* want;  // a part of the description
  } cases[] = {
      {"/loop", "more than 10 redirects"},
      {"/ftp", "a redirect to another protocol (ftp) was refused"},
      {"/file", "a redirect to another protocol (file) was refused"},
      {"/huge-header", "headers are larger than the HTTP client accepts"},
  };
  Redirector redirector("/loop");
  QuoteSettings settings;
  settings.timeout_ms = 3000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Outcome got = fetch(settings, redirector.base() + c.path);
    ASSERT_FALSE(got.ok);
    EXPECT_EQ(got.kind, FetchFailureKind::request) << got.text;
    EXPECT_NE(got.text.find(c.want), std::string::npos) << got.text;
  }
}

// Real answers are at most a few hundred KB: a larger body, or one of very many tiny values, is
// not read into memory many times its size.
TEST(FetchJson, CapsTheBodyAndTheParsedValues) {
  auto values = [](std::size_t n) {  // a JSON array holding n - 1 zeros: n values
    std::string body = "[";
    for (std::size_t i = 1; i < n; ++i) body += i > 1 ? ",0" : "0";
    return body + "]";
  };
  struct Case {
    const char* name;
    std::string body;
    bool ok;
    const char* want;  // a part of the description when not ok
  } cases[] = {
      {"EightMebibytesIsRead", "\"" + std::string((8u << 20) - 2, 'x') + "\"", true, ""},
      {"BeyondEightMebibytes", "\"" + std::string(8u << 20, 'x') + "\"", false, "larger than 8388608 bytes"},
      {"TwoHundredThousandValues", values(200000), true, ""},
      {"OneValueMore", values(200001), false, "more than 200000 JSON values"},
  };
  QuoteTestServer server;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.answer(std::string("/") + c.name, {200, c.body});
    Outcome got = fetch(server.settings(), server.base() + "/" + c.name);
    ASSERT_EQ(got.ok, c.ok) << got.text.substr(0, 200);
    if (!c.ok) {
      EXPECT_EQ(got.kind, FetchFailureKind::body);
      EXPECT_NE(got.text.find(c.want), std::string::npos) << got.text;
    }
  }
}

// Fresh clients one after another: one connection, over HTTP and over HTTPS, with the server's
// certificate still verified.
TEST(QuoteClient, SuccessiveFreshClientsReuseOneConnection) {
  QuoteTestServer server;
  server.answer("/x", {200, R"({"n":1})"});
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(fetch(server.settings(), server.base() + "/x").ok);
  std::set<int> ports;
  for (const auto& req : server.requests()) ports.insert(req.remote_port);
  EXPECT_EQ(ports.size(), 1u);

  testing::TempDir dir;
  testing::TlsLoopbackServer tls;
  std::set<int> tls_ports;
  std::mutex mutex;
  tls.loopback.server.Get("/x", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    tls_ports.insert(req.remote_port);
    res.set_content(R"({"n":2})", "application/json");
  });
  const std::string base = tls.loopback.start();
  ASSERT_TRUE(tls.certificate.ok());
  ASSERT_FALSE(base.empty());
  QuoteSettings trusting;
  trusting.timeout_ms = 3000;
  trusting.ca_file = (dir / "ca.pem").string();
  ASSERT_TRUE(tls.certificate.write_pem(trusting.ca_file));
  for (int i = 0; i < 5; ++i) {
    Outcome got = fetch(trusting, base + "/x");
    ASSERT_TRUE(got.ok) << got.text;
    EXPECT_EQ(got.text, R"({"n":2})");
  }
  EXPECT_EQ(tls_ports.size(), 1u);

  // The system's store does not know the throw-away certificate: no answer is read.
  QuoteSettings system_store;
  system_store.timeout_ms = 3000;
  Outcome refused = fetch(system_store, base + "/x");
  ASSERT_FALSE(refused.ok);
  EXPECT_EQ(refused.kind, FetchFailureKind::request) << refused.text;
  EXPECT_NE(refused.text.find("certificate"), std::string::npos) << refused.text;
}

// The certificate store is read at the first TLS connection, once for every later one, and
// never for plain HTTP; HTTPS is verified against it, a redirect from HTTP to HTTPS included.
TEST(QuoteClient, ReadsTheCertificateStoreAtTheFirstTlsConnectionOnly) {
  testing::TempDir dir;
  testing::TlsLoopbackServer tls;
  tls.loopback.server.Get("/x", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"n":2})", "application/json");
  });
  const std::string tls_base = tls.loopback.start();
  ASSERT_FALSE(tls_base.empty());
  QuoteTestServer plain;
  plain.answer("/x", {200, R"({"n":1})"});
  Redirector to_tls(tls_base + "/x");

  QuoteSettings settings;
  settings.timeout_ms = 3000;
  settings.ca_file = (dir / "ca.pem").string();  // a path no earlier test used: a transport of its own
  ASSERT_TRUE(tls.certificate.write_pem(settings.ca_file));
  const std::size_t before = Transport::stores_read();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(fetch(settings, plain.base() + "/x").ok);
  EXPECT_EQ(Transport::stores_read(), before);

  Outcome redirected = fetch(settings, to_tls.base() + "/old");
  ASSERT_TRUE(redirected.ok) << redirected.text;
  EXPECT_EQ(redirected.text, R"({"n":2})");
  EXPECT_EQ(Transport::stores_read(), before + 1);
  drop_idle_connections();  // new TLS connections from here on, verified against the same store
  for (int i = 0; i < 3; ++i) {
    Outcome got = fetch(settings, tls_base + "/x");
    ASSERT_TRUE(got.ok) << got.text;
  }
  EXPECT_EQ(Transport::stores_read(), before + 1);

  // Another throw-away CA, which did not sign the server's certificate: nothing is read, whether
  // asked for directly or through the redirect.
  testing::ThrowAwayCertificate other;
  QuoteSettings wrong = settings;
  wrong.ca_file = (dir / "other.pem").string();
  ASSERT_TRUE(other.write_pem(wrong.ca_file));
  for (const std::string& url : {tls_base + "/x", to_tls.base() + "/old"}) {
    SCOPED_TRACE(url);
    Outcome refused = fetch(wrong, url);
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.kind, FetchFailureKind::request);
    EXPECT_NE(refused.text.find("certificate"), std::string::npos) << refused.text;
  }

  // A store that cannot be read trusts nothing; plain HTTP does not need it.
  QuoteSettings missing = settings;
  missing.ca_file = (dir / "missing.pem").string();
  EXPECT_TRUE(fetch(missing, plain.base() + "/x").ok);
  Outcome unreadable = fetch(missing, tls_base + "/x");
  ASSERT_FALSE(unreadable.ok);
  EXPECT_EQ(unreadable.kind, FetchFailureKind::request);
  EXPECT_NE(unreadable.text.find("certificates to trust could not be read"), std::string::npos) << unreadable.text;
}

// A kept connection that the server has closed meanwhile (its keep-alive time is over) is not a
// failure: the next client opens a new one.
TEST(QuoteClient, AKeptConnectionTheServerClosedIsReplaced) {
  testing::LoopbackServer loopback;
  loopback.server.set_keep_alive_timeout(1);
  std::set<int> ports;
  std::mutex mutex;
  loopback.server.Get("/x", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    ports.insert(req.remote_port);
    res.set_content("{}", "application/json");
  });
  const std::string base = loopback.start();
  QuoteSettings settings;
  settings.timeout_ms = 3000;
  ASSERT_TRUE(fetch(settings, base + "/x").ok);
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  Outcome again = fetch(settings, base + "/x");
  EXPECT_TRUE(again.ok) << again.text;
  std::lock_guard lock(mutex);
  EXPECT_EQ(ports.size(), 2u);
}

// Commands run at the same time: fresh clients on many threads share the kept connections, the
// DNS cache, TLS sessions and the certificate store without getting in each other's way.
TEST(QuoteClientConcurrency, ParallelFreshClientsAnswerEachTheirOwn) {
  QuoteTestServer server;
  for (int t = 0; t < 8; ++t) server.answer("/t" + std::to_string(t), {200, json{{"t", t}}.dump()});
  testing::TempDir dir;
  testing::TlsLoopbackServer tls;
  tls.loopback.server.Get(R"(/t(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(json{{"t", std::stoi(req.matches[1])}}.dump(), "application/json");
  });
  const std::string tls_base = tls.loopback.start();
  QuoteSettings settings = server.settings();
  settings.ca_file = (dir / "ca.pem").string();
  ASSERT_TRUE(tls.certificate.write_pem(settings.ca_file));
  std::vector<int> wrong(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const std::string base = i % 2 ? tls_base : server.base();
        Outcome got = fetch(settings, base + "/t" + std::to_string(t));
        if (!got.ok || got.text != json{{"t", t}}.dump()) ++wrong[t];
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace ferrant::api
