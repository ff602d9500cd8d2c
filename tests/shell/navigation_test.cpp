/*
 * Decides where a navigation may go: stay in the window, open in the user's browser, or nowhere.
 * navigation_for weighs the uri's origin and whether the user clicked, is_app_uri answers the
 * origin question alone, and path_in_origin then gives the path of a page file. Without an origin
 * argument the app's own scheme applies; the WebView2 cases pass kWebView2Origin instead.
 */
#include "shell/navigation.h"

#include <gtest/gtest.h>

namespace ferrant::shell {
namespace {

TEST(NavigationFor, KeepsTheWindowOnTheAppsOrigin) {
  struct Case {
    const char* uri;
    // Matters only for links that leave the app: the same stock quote page opens in the browser
    // when clicked and is refused when not.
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
    // One uri appears in two rows that differ only in the gesture, so the trace has to name both.
    SCOPED_TRACE(std::string(c.uri) + (c.user_gesture ? " (clicked)" : ""));
    EXPECT_EQ(navigation_for(c.uri, c.user_gesture), c.want);
    // Ties the two functions together: a uri belongs to the app exactly when it may load in the
    // window, whatever the gesture.
    EXPECT_EQ(is_app_uri(c.uri), c.want == Navigation::allow);
  }
}

// The app's origin is itself https here, so the scheme no longer separates it from the web. In the
// row with an @, the app's name is only the user part and the host is what follows, so a click
// opens it like any web link. The origin passed in replaces the default one, hence the refusal of
// the ferrant uri.
TEST(NavigationFor, KeepsTheWebView2WindowOnItsHttpsOrigin) {
  struct Case {
    const char* uri;
    bool user_gesture;
    Navigation want;
  } cases[] = {
      {"https://app.ferrant.example/index.html", false, Navigation::allow},
      {"https://app.ferrant.example/app/detail/detail.js?v=1", false, Navigation::allow},
      // Look-alikes: a longer host, a user part, a port, plain http, the GTK shell's origin.
      {"https://app.ferrant.example.evil.com/index.html", false, Navigation::refuse},
      {"https://app.ferrant.example@evil.com/", true, Navigation::open_in_browser},
      {"https://app.ferrant.example:8443/index.html", false, Navigation::refuse},
      {"http://app.ferrant.example/index.html", false, Navigation::refuse},
      {"ferrant://app/index.html", false, Navigation::refuse},
      {"https://quote.eastmoney.com/sh600519.html", true, Navigation::open_in_browser},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.uri) + (c.user_gesture ? " (clicked)" : ""));
    EXPECT_EQ(navigation_for(c.uri, c.user_gesture, kWebView2Origin), c.want);
    EXPECT_EQ(is_app_uri(c.uri, kWebView2Origin), c.want == Navigation::allow);
  }
}

// An empty result means the uri is outside the origin, while the origin's root gives "/". Dot
// segments come back as written, so the caller must still check the path.
TEST(PathInOrigin, NamesThePageFileWithoutQueryOrFragment) {
  struct Case {
    const char* uri;
    const char* path;
  } cases[] = {
      {"https://app.ferrant.example/index.html", "/index.html"},
      {"https://app.ferrant.example/", "/"},
      {"https://app.ferrant.example/app/detail/detail.js?v=2#x", "/app/detail/detail.js"},
      {"https://app.ferrant.example/styles.css#top", "/styles.css"},
      {"https://app.ferrant.example/../secret", "/../secret"},  // resolve_asset refuses it
      {"https://other.example/index.html", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(path_in_origin(c.uri, kWebView2Origin), c.path) << c.uri;
}

}  // namespace
}  // namespace ferrant::shell
