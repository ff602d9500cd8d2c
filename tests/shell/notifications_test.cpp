#include "shell/notifications.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace ferrant::shell {
namespace {

namespace fs = std::filesystem;

class NotificationPolicyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ferrant-shell-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    file_ = dir_ / "data/notification-permission";
  }
  void TearDown() override { fs::remove_all(dir_); }
  void write(const std::string& text) {
    fs::create_directories(file_.parent_path());
    std::ofstream(file_) << text;
  }
  fs::path dir_, file_;
};

TEST_F(NotificationPolicyTest, ReadsTheRememberedAnswer) {
  struct Case {
    const char* name;
    const char* file;  // nullptr: no file
    NotificationChoice want;
    bool allowed;
  } cases[] = {
      {"NoFile", nullptr, NotificationChoice::undecided, true},
      {"Granted", "granted\n", NotificationChoice::granted, true},
      {"DeniedWithBlanks", "  denied \r\n", NotificationChoice::denied, false},
      {"Garbled", "maybe\n", NotificationChoice::undecided, true},
      {"Empty", "", NotificationChoice::undecided, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file_);
    if (c.file) write(c.file);
    NotificationPolicy policy(file_.string(), false);
    EXPECT_EQ(policy.remembered(), c.want);
    EXPECT_EQ(policy.allowed(), c.allowed);
  }
}

TEST_F(NotificationPolicyTest, AsksOnceWhileUndecidedAndNeverADrivenApp) {
  NotificationPolicy driven(file_.string(), true);
  EXPECT_FALSE(driven.take_question());

  NotificationPolicy policy(file_.string(), false);
  EXPECT_TRUE(policy.take_question());
  EXPECT_FALSE(policy.take_question());  // the box was shown once this start, even if closed unanswered

  write("granted\n");
  EXPECT_FALSE(NotificationPolicy(file_.string(), false).take_question());
  // From the page's button: asked again whatever was answered, but never a driven app.
  EXPECT_TRUE(policy.take_question(true));
  EXPECT_TRUE(NotificationPolicy(file_.string(), false).take_question(true));
  EXPECT_FALSE(driven.take_question(true));
}

TEST_F(NotificationPolicyTest, RemembersTheAnswerWhereOnlyTheUserCanReadIt) {
  NotificationPolicy policy(file_.string(), false);
  ASSERT_TRUE(policy.remember(false));
  EXPECT_EQ(policy.remembered(), NotificationChoice::denied);
  EXPECT_FALSE(policy.allowed());
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(policy.remember(true));
  EXPECT_EQ(NotificationPolicy(file_.string(), true).remembered(), NotificationChoice::granted);

  EXPECT_FALSE(NotificationPolicy("/proc/self/status/notification-permission", false).remember(true));
}

TEST(NotificationText, NothingReachesTheServiceAsMarkup) {
  struct Case {
    const char* name;
    std::string title, body;
    bool body_markup;
    std::string want_title, want_body;
  } cases[] = {
      {"Plain", "爆量: 贵州茅台(600519)", "评分 85.5 | 量比 3.20x | 放量突破, 价升量增", true,
       "爆量: 贵州茅台(600519)", "评分 85.5 | 量比 3.20x | 放量突破, 价升量增"},
      {"MarkupInBoth", "爆量: <b>A&amp;B</b>(600519)", "评分 80 | <i>x</i> & <a href='http://e'>y</a>", true,
       "爆量: ＜b＞A＆amp;B＜/b＞(600519)",
       "评分 80 | &lt;i&gt;x&lt;/i&gt; &amp; &lt;a href=&apos;http://e&apos;&gt;y&lt;/a&gt;"},
      {"BodyKeptForAPlainService", "<b>x</b>", "<i>y</i> & z", false, "＜b＞x＜/b＞", "<i>y</i> & z"},
      {"ControlCharacters", "a\nb\tc\x01\x7f", "line 1\nline\x02 2\u0085", true, "a b c  ",
       "line 1\nline  2 "},
      {"InvalidUtf8", "\xff名\xc3", std::string("x\0y", 3), false, "\uFFFD名\uFFFD", "x\uFFFDy"},
      {"BidiControls", "爆量: \u202e916006\u202c(600519)", "评分 \u2067-8\u2069 | \u200f量比", false, "爆量: 916006(600519)",
       "评分 -8 | 量比"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NotificationText text = notification_text(c.title, c.body, c.body_markup);
    EXPECT_EQ(text.title, c.want_title);
    EXPECT_EQ(text.body, c.want_body);
  }
}

}  // namespace
}  // namespace ferrant::shell
