#include "api/quote_client.h"

#include <gtest/gtest.h>

#include "api/quote_test_server.h"

namespace ferrant::api {
namespace {

using testing_support::QuoteTestServer;
using testing_support::RefusingPort;
using testing_support::Reply;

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
  if (got) return {true, FetchFailureKind::request, got.value().dump()};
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

TEST(FetchJson, FollowsRedirects) {
  QuoteTestServer server;
  // A canned reply carries no Location header, so a second server does the redirecting.
  httplib::Server redirector;
  redirector.Get("/old", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(server.base() + "/new");
  });
  const int port = redirector.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { redirector.listen_after_bind(); });
  for (int i = 0; i < 2000 && !redirector.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server.answer("/new", {200, R"({"moved":true})"});
  Outcome got = fetch(server.settings(), "http://127.0.0.1:" + std::to_string(port) + "/old");
  redirector.stop();
  thread.join();
  ASSERT_TRUE(got.ok) << got.text;
  EXPECT_EQ(got.text, R"({"moved":true})");
}

}  // namespace
}  // namespace ferrant::api
