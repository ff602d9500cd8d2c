// Windows (Schannel): HTTPS to a localhost server whose certificate is trusted through a CA file,
// and refused when the file holds another certificate. tests/windows/run starts the server (on
// the Linux side) and names it in FERRANT_TEST_HTTPS_*; without them there is nothing to reach.
// The system's own store is not checked here: under wine, Schannel accepted an untrusted
// certificate when no CA file was given.
#include "api/quote_client.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace ferrant::api {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

TEST(SchannelTrust, ACaFileTrustsItsServerAndNoOther) {
  const std::string base = env("FERRANT_TEST_HTTPS_BASE");
  if (base.empty()) GTEST_SKIP() << "no HTTPS server named (tests/windows/run starts one)";
  QuoteSettings trusted;
  trusted.timeout_ms = 10000;
  trusted.ca_file = env("FERRANT_TEST_HTTPS_CA");
  auto answer = build_quote_client(trusted)->fetch_text(base + "/ok");
  ASSERT_TRUE(answer) << answer.error().description;
  EXPECT_EQ(answer.value(), R"({"served":"over https"})");

  QuoteSettings other = trusted;
  other.ca_file = env("FERRANT_TEST_HTTPS_OTHER_CA");
  auto refused = build_quote_client(other)->fetch_text(base + "/ok");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, FetchFailureKind::request) << refused.error().description;
}

}  // namespace
}  // namespace ferrant::api
