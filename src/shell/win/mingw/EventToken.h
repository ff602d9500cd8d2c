// WebView2.h includes "EventToken.h"; mingw-w64 ships the same header in lower case, and its
// file system (Linux, for the cross build) tells the two names apart.
#pragma once
#include <eventtoken.h>
