#include "shell/navigation.h"

#include <gtest/gtest.h>

namespace ferrant::shell {
namespace {

TEST(NavigationFor, KeepsTheWindowOnTheAppsOrigin) {
  struct Case {
    const char* uri;
    bool user_gesture;
    Navigation want;
  } cases[] = {
      {"ferrant://app/index.html", false, Navigation::allow},
      {"ferrant://app/index.html#monitor", false, Navigation::allow},
      {"ferrant://app/", false, Navigation::allow},
      // Look-alikes of the origin: another host, a port, a user part, another scheme.
      {"ferrant://app.evil.example/index.html", false, Navigation::refuse},
      {"ferrant://app:8080/index.html", false, Navigation::refuse},
      {"ferrant://evil@app/index.html", false, Navigation::refuse},
      {"ferrant://apps/index.html", false, Navigation::refuse},
      {"ferrant:app/index.html", false, Navigation::refuse},
      // The web: a link the user clicked opens in the browser; a script's navigation does not.
      {"https://quote.eastmoney.com/sh600519.html", true, Navigation::open_in_browser},
      {"http://127.0.0.1:8790/", true, Navigation::open_in_browser},
      {"mailto:support@example.com", true, Navigation::open_in_browser},
      {"https://quote.eastmoney.com/sh600519.html", false, Navigation::refuse},
      {"https://", true, Navigation::refuse},
      // Never opened anywhere, clicked or not.
      {"file:///etc/passwd", true, Navigation::refuse},
      {"data:text/html,<script>alert(1)</script>", true, Navigation::refuse},
      {"javascript:alert(1)", true, Navigation::refuse},
      {"about:blank", true, Navigation::refuse},
      {"blob:https://evil.example/1", true, Navigation::refuse},
      {"", true, Navigation::refuse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.uri) + (c.user_gesture ? " (clicked)" : ""));
    EXPECT_EQ(navigation_for(c.uri, c.user_gesture), c.want);
    EXPECT_EQ(is_app_uri(c.uri), c.want == Navigation::allow);
  }
}

}  // namespace
}  // namespace ferrant::shell
