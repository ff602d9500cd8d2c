#include "updater/minisign.h"

#include <gtest/gtest.h>

#include "support/minisign_tool.h"

namespace ferrant::updater {
namespace {

using testing::MinisignKey;

// One key pair (and a second, unrelated one) made by the minisign tool for the whole suite.
class MinisignVerify : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    key_ = MinisignKey::generate(dir_->path(), "main");
    other_ = MinisignKey::generate(dir_->path(), "other");
  }
  static void TearDownTestSuite() { delete dir_; }
  void SetUp() override { ASSERT_TRUE(key_.ok && other_.ok) << "the minisign tool is needed (scripts/install-deps)"; }

  static std::filesystem::path installer(const std::string& name, const std::string& content) {
    auto path = *dir_ / name;
    testing::write_file(path, content);
    return path;
  }

  // nullopt when it verifies; the decode error or the verification error otherwise.
  static std::optional<std::string> check(const std::filesystem::path& file, const std::string& sig_text,
                                          const MinisignKey& key) {
    auto pk = decode_public_key(key.pubkey_base64());
    if (!pk) return "key: " + pk.error();
    auto sig = decode_signature(testing::base64_text(sig_text));
    if (!sig) return "signature: " + sig.error();
    auto verified = verify_file(file, sig.value(), pk.value());
    if (!verified) return verified.error();
    return std::nullopt;
  }

  static inline testing::TempDir* dir_ = nullptr;
  static inline MinisignKey key_;
  static inline MinisignKey other_;
};

TEST_F(MinisignVerify, LegacyAndPrehashedSignaturesOfTheToolVerify) {
  for (bool legacy : {true, false}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    auto file = installer(legacy ? "legacy.bin" : "hashed.bin", std::string(200000, 'x') + "end");
    std::string sig = key_.sign(file, legacy, "timestamp:1 file:ferrant");
    ASSERT_FALSE(sig.empty());
    auto decoded = decode_signature(testing::base64_text(sig));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded.value().prehashed, !legacy);
    EXPECT_EQ(decoded.value().trusted_comment, "timestamp:1 file:ferrant");
    EXPECT_EQ(check(file, sig, key_), std::nullopt);
  }
  // An empty installer is still a file that can be signed.
  auto empty = installer("empty.bin", "");
  EXPECT_EQ(check(empty, key_.sign(empty, false), key_), std::nullopt);
}

TEST_F(MinisignVerify, AVerifiedFileGivesItsSha256AndLegacySignaturesHaveASizeLimit) {
  // SHA-256 of "abc" (FIPS 180-2, appendix B.1).
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  auto pk = decode_public_key(key_.pubkey_base64());
  ASSERT_TRUE(pk);
  for (bool legacy : {true, false}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    auto file = installer(legacy ? "abc-legacy" : "abc-hashed", "abc");
    auto sig = decode_signature(testing::base64_text(key_.sign(file, legacy)));
    ASSERT_TRUE(sig);
    auto at_limit = verify_file(file, sig.value(), pk.value(), 3);
    ASSERT_TRUE(at_limit) << at_limit.error();
    EXPECT_EQ(at_limit.value(), abc);
    // Past the limit only the legacy form, which needs the whole file at once, is refused.
    auto over = verify_file(file, sig.value(), pk.value(), 2);
    EXPECT_EQ(static_cast<bool>(over), !legacy);
    if (legacy) {
      EXPECT_NE(over.error().find("legacy form"), std::string::npos) << over.error();
    }
  }
}

TEST_F(MinisignVerify, TamperedFileWrongKeyAndTamperedCommentFail) {
  for (bool legacy : {true, false}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    auto file = installer("signed.bin", "the real installer");
    std::string sig = key_.sign(file, legacy, "release 1.2.0");
    ASSERT_FALSE(sig.empty());

    auto other_file = installer("tampered.bin", "the real installer!");
    auto tampered = check(other_file, sig, key_);
    ASSERT_TRUE(tampered);
    EXPECT_NE(tampered->find("signature does not verify"), std::string::npos) << *tampered;

    auto wrong_key = check(file, sig, other_);
    ASSERT_TRUE(wrong_key);
    EXPECT_NE(wrong_key->find("signed with key"), std::string::npos) << *wrong_key;

    std::string comment_changed = sig;
    comment_changed.replace(comment_changed.find("release 1.2.0"), 13, "release 9.9.9");
    auto comment = check(file, comment_changed, key_);
    ASSERT_TRUE(comment);
    EXPECT_NE(comment->find("trusted comment does not verify"), std::string::npos) << *comment;
  }
}

TEST_F(MinisignVerify, SameKeyIdWithAnotherKeyFails) {
  // A key file whose id matches but whose key bytes are the other pair's: the id alone proves nothing.
  auto file = installer("id.bin", "payload");
  std::string sig = key_.sign(file, false);
  auto mine = decode_public_key(key_.pubkey_base64());
  auto theirs = decode_public_key(other_.pubkey_base64());
  auto decoded = decode_signature(testing::base64_text(sig));
  ASSERT_TRUE(mine && theirs && decoded);
  PublicKey forged = theirs.value();
  forged.key_id = mine.value().key_id;
  EXPECT_FALSE(verify_file(file, decoded.value(), forged));
  EXPECT_FALSE(verify_trusted_comment(decoded.value(), forged));
  EXPECT_TRUE(verify_file(file, decoded.value(), mine.value()));
}

TEST_F(MinisignVerify, CorruptedSignatureTextsDoNotDecode) {
  auto file = installer("c.bin", "payload");
  std::string sig = key_.sign(file, false);
  ASSERT_FALSE(sig.empty());
  std::string no_trusted = sig;
  no_trusted.replace(no_trusted.find("trusted comment: "), 17, "comment: ");
  std::string short_line = sig;
  short_line.erase(short_line.find('\n') + 5, 8);
  for (const std::string& bad : {std::string("not base64 at all"), testing::base64_text("one line\n"), no_trusted,
                                 short_line}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(decode_signature(testing::base64_text(bad)));
  }
  EXPECT_FALSE(decode_signature("%%%"));
  // A flipped byte inside the signature still decodes, and then fails to verify.
  std::string flipped = sig;
  std::size_t at = flipped.find('\n') + 20;
  flipped[at] = flipped[at] == 'A' ? 'B' : 'A';
  EXPECT_TRUE(check(file, flipped, key_));
}

TEST_F(MinisignVerify, PublicKeyReadsFromTheFileTextOrItsKeyLine) {
  std::string file = testing::read_file(key_.public_file);
  std::string b64 = key_.pubkey_base64();
  EXPECT_EQ(b64.size(), 152u);
  std::string key_line = file.substr(file.find('\n') + 1);
  key_line.pop_back();
  auto from_file = decode_public_key(b64);
  auto from_line = decode_public_key(key_line);
  ASSERT_TRUE(from_file);
  ASSERT_TRUE(from_line);
  EXPECT_EQ(from_file.value().key, from_line.value().key);
  EXPECT_EQ(from_file.value().key_id, from_line.value().key_id);

  for (const std::string& bad : {std::string(""), std::string("RWQ"), testing::base64_text("untrusted comment: x\n"),
                                 testing::base64_text("untrusted comment: x\nAAAA\n")}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(decode_public_key(bad));
  }
}

TEST_F(MinisignVerify, UnreadableFileFails) {
  auto file = installer("gone.bin", "payload");
  std::string sig = key_.sign(file, true);
  std::filesystem::remove(file);
  auto error = check(file, sig, key_);
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("cannot read"), std::string::npos) << *error;
}

}  // namespace
}  // namespace ferrant::updater
