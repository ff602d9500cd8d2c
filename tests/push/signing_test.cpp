#include "push/signing.h"

#include <gtest/gtest.h>

namespace ferrant::push {
namespace {

std::string hex(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) out += std::string{kHex[b >> 4], kHex[b & 15]};
  return out;
}

TEST(Signing, HmacMatchesRfc4231) {
  // RFC 4231, test cases 2 (short key) and 6 (key longer than the block size).
  EXPECT_EQ(hex(hmac_sha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(hex(hmac_sha256(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

// Expected signatures made with the openssl command line tool:
//   printf '1700000000000\nSEC0123456789abcdef' | openssl dgst -sha256 -hmac 'SEC0123456789abcdef' -binary | base64
//   printf '' | openssl dgst -sha256 -mac HMAC -macopt hexkey:<hex of "1700000000\nfeishu-secret"> -binary | base64
TEST(Signing, DingtalkAndFeishuAsTheirDocumentationDescribes) {
  EXPECT_EQ(dingtalk_sign("SEC0123456789abcdef", 1700000000000), "TSZbRFUuvaSQaRKUpF970OPCb2/LcQAP3wOvwZIzBZk=");
  EXPECT_EQ(feishu_sign("feishu-secret", 1700000000), "OrBzY1Y01Gq+HgJsl+7OfWcMVwc7YocohQm5iiZwjhU=");
}

TEST(Signing, Base64AndEscapingRoundTrip) {
  EXPECT_EQ(base64(""), "");
  EXPECT_EQ(base64("ab"), "YWI=");
  EXPECT_EQ(base64_decode(base64("任意 bytes\n")), "任意 bytes\n");
  EXPECT_EQ(base64_decode("not base64!"), "");
  // The three characters of base64 that a query must not carry as they are.
  EXPECT_EQ(url_escape("a+b/c="), "a%2Bb%2Fc%3D");
  EXPECT_EQ(url_escape("茅台"), "%E8%8C%85%E5%8F%B0");
}

}  // namespace
}  // namespace ferrant::push
