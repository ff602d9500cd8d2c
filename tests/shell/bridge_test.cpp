#include "shell/bridge.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace ferrant::shell {
namespace {

struct MessageCase {
  const char* name;
  const char* text;
  bool accepted;
  const char* args;  // the args the call carries, as JSON text
};

TEST(ParseCallMessage, ReadsWellFormedCallsAndDropsTheRest) {
  const MessageCase cases[] = {
      {"Full", R"({"id":"7","command":"search_stocks","args":{"keyword":"平安"}})", true, R"({"keyword":"平安"})"},
      {"NoArgs", R"({"id":"7","command":"check_for_updates"})", true, "{}"},
      {"ArgsNotObject", R"({"id":"7","command":"auto_pick","args":[1,2]})", true, "{}"},
      {"ArgsNull", R"({"id":"7","command":"auto_pick","args":null})", true, "{}"},
      {"NumericId", R"({"id":7,"command":"auto_pick"})", false, ""},
      {"NoCommand", R"({"id":"7","args":{}})", false, ""},
      {"NotJson", R"({"id":"7",)", false, ""},
      {"NotObject", R"(["7","auto_pick"])", false, ""},
  };
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<CommandCall> call = parse_call_message(c.text);
    ASSERT_EQ(call.has_value(), c.accepted);
    if (!call) continue;
    EXPECT_EQ(call->id, "7");
    EXPECT_EQ(call->args, nlohmann::json::parse(c.args));
  }
}

TEST(AnswerScript, CarriesTheAnswerAsOneStringLiteral) {
  // The text may close a script element, end a string or hold line separators: all stay inside
  // one JSON string literal.
  std::string hostile = "</script>\"); alert(1); (\"\\\n\u2028";
  EXPECT_EQ(answer_script("3", false, hostile),
            "window.__ferrantShellSettle(\"3\", false, \"</script>\\\"); alert(1); (\\\"\\\\\\n\u2028\");");
  EXPECT_EQ(event_script("update-progress", R"({"percent":1.0})"),
            R"(window.__ferrantShellDeliver("update-progress", "{\"percent\":1.0}");)");
}

TEST(WebMessages, CarryAnswersAndEventsAsTextsInOneJsonObject) {
  std::string hostile = "</script>\"); alert(1); (\"\\\n\u2028";
  nlohmann::json answer = nlohmann::json::parse(answer_message("3", false, hostile));
  EXPECT_EQ(answer, nlohmann::json({{"kind", "answer"}, {"id", "3"}, {"ok", false}, {"text", hostile}}));
  // The payload stays the JSON text the backend wrote (the page parses it, as on the GTK path);
  // bytes that are not UTF-8 are replaced rather than failing the message.
  nlohmann::json event = nlohmann::json::parse(event_message("update-progress", "{\"name\":\"\xff\"}"));
  EXPECT_EQ(event, nlohmann::json({{"kind", "event"}, {"event", "update-progress"}, {"payload", "{\"name\":\"\uFFFD\"}"}}));
}

TEST(ResolveAsset, ServesWhatIsEmbeddedAndIndexForAnyOtherPath) {
  const std::set<std::string> embedded = {
      "/com/stock/velmora/ui/index.html", "/com/stock/velmora/ui/styles.css",
      "/com/stock/velmora/ui/renderer.js", "/com/stock/velmora/ui/app/login/qr-flow.js",
      "/com/stock/velmora/ui/vendor/chart.min.css", "/com/stock/velmora/ui/img/logo.png"};
  auto is_embedded = [&](const std::string& resource) { return embedded.count(resource) > 0; };
  struct Case {
    const char* path;
    const char* resource;
    const char* content_type;
  } cases[] = {
      {"/index.html", "/com/stock/velmora/ui/index.html", "text/html; charset=utf-8"},
      {"/styles.css", "/com/stock/velmora/ui/styles.css", "text/css; charset=utf-8"},
      {"/renderer.js", "/com/stock/velmora/ui/renderer.js", "text/javascript; charset=utf-8"},
      {"/app/login/qr-flow.js", "/com/stock/velmora/ui/app/login/qr-flow.js", "text/javascript; charset=utf-8"},
      {"/vendor/chart.min.css", "/com/stock/velmora/ui/vendor/chart.min.css", "text/css; charset=utf-8"},
      {"/img/logo.png", "/com/stock/velmora/ui/img/logo.png", "image/png"},
      // Not embedded, or a path that could step outside the page's files: index.html.
      {"/", "/com/stock/velmora/ui/index.html", "text/html; charset=utf-8"},
      {"/missing.js", "/com/stock/velmora/ui/index.html", "text/html; charset=utf-8"},
      {"/INDEX.HTML", "/com/stock/velmora/ui/index.html", "text/html; charset=utf-8"},
      {"/ui/../renderer.js", "/com/stock/velmora/ui/index.html", "text/html; charset=utf-8"},
      {"/app/./login/qr-flow.js", "/com/stock/velmora/ui/index.html", "text/html; charset=utf-8"},
      {"//renderer.js", "/com/stock/velmora/ui/index.html", "text/html; charset=utf-8"},
      {"/app/login/", "/com/stock/velmora/ui/index.html", "text/html; charset=utf-8"},
      {"renderer.js", "/com/stock/velmora/ui/index.html", "text/html; charset=utf-8"},
      {"/icons/icon.png", "/com/stock/velmora/ui/index.html", "text/html; charset=utf-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Asset asset = resolve_asset(c.path, is_embedded);
    EXPECT_EQ(asset.resource, c.resource);
    EXPECT_EQ(asset.content_type, c.content_type);
  }
}

TEST(MimeTypeFor, NamesTheTypeByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b.js", "text/javascript"}, {"/b.mjs", "text/javascript"},  {"/c.svg", "image/svg+xml"},
      {"/d.woff2", "font/woff2"},     {"/LICENSE", "application/octet-stream"},
      {"/e.tar.gz", "application/octet-stream"}, {"/v.1/readme", "application/octet-stream"},
  };
  for (const auto& [path, mime] : cases) EXPECT_EQ(mime_type_for(path), mime) << path;
}

}  // namespace
}  // namespace ferrant::shell
