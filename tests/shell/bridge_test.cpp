#include "shell/bridge.h"

#include <gtest/gtest.h>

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

TEST(ResolveAsset, ServesThePageFilesAndIndexForAnyOtherPath) {
  struct Case {
    const char* path;
    const char* resource;
    const char* mime;
  } cases[] = {
      {"/index.html", "/com/stock/velmora/ui/index.html", "text/html"},
      {"/styles.css", "/com/stock/velmora/ui/styles.css", "text/css"},
      {"/config.js", "/com/stock/velmora/ui/config.js", "text/javascript"},
      {"/renderer.js", "/com/stock/velmora/ui/renderer.js", "text/javascript"},
      {"/", "/com/stock/velmora/ui/index.html", "text/html"},
      {"/ui/../renderer.js", "/com/stock/velmora/ui/index.html", "text/html"},
      {"/icons/icon.png", "/com/stock/velmora/ui/index.html", "text/html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Asset asset = resolve_asset(c.path);
    EXPECT_EQ(asset.resource, c.resource);
    EXPECT_EQ(asset.mime_type, c.mime);
  }
}

}  // namespace
}  // namespace ferrant::shell
