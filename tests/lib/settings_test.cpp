#include "lib/settings.h"

#include <gtest/gtest.h>

#include "support/env_of.h"

namespace ferrant::lib {
namespace {

using testing::env_of;

TEST(Settings, DefaultsAreTheRealServices) {
  Settings s = load_settings(env_of({{"HOME", "/home/u"}}));
  EXPECT_EQ(s.quote.suggest_base, "https://searchapi.eastmoney.com");
  EXPECT_EQ(s.quote.list_base, "http://push2.eastmoney.com");
  EXPECT_EQ(s.quote.kline_base, "http://push2his.eastmoney.com");
  EXPECT_EQ(s.quote.tx_kline_base, "https://web.ifzq.gtimg.cn");
  EXPECT_EQ(s.quote.tx_minute_base, "https://ifzq.gtimg.cn");
  EXPECT_EQ(s.quote.referer, "https://quote.eastmoney.com/");
  EXPECT_EQ(s.quote.suggest_token, "7E2A90C4B1D35F86A0E4C29B7D15F3E8");
  EXPECT_EQ(s.quote.list_ut, "a5e07c31f29b48d6e1c05a73b92f6d40");
  EXPECT_EQ(s.quote.timeout_ms, 10000);
  EXPECT_FALSE(s.update_endpoint.empty());
  EXPECT_FALSE(s.auth_base.empty());
}

TEST(Settings, PerServiceBaseWinsOverTheCommonBase) {
  Settings s = load_settings(env_of({{"FERRANT_QUOTE_BASE", "http://127.0.0.1:9"},
                                     {"FERRANT_TX_MINUTE_BASE", "http://127.0.0.1:7"},
                                     {"FERRANT_EM_SUGGEST_BASE", ""}}));  // empty counts as unset
  EXPECT_EQ(s.quote.suggest_base, "http://127.0.0.1:9");
  EXPECT_EQ(s.quote.list_base, "http://127.0.0.1:9");
  EXPECT_EQ(s.quote.quotes_base, "http://127.0.0.1:9");
  EXPECT_EQ(s.quote.kline_base, "http://127.0.0.1:9");
  EXPECT_EQ(s.quote.tx_kline_base, "http://127.0.0.1:9");
  EXPECT_EQ(s.quote.tx_minute_base, "http://127.0.0.1:7");

  Settings each = load_settings(env_of({{"FERRANT_EM_SUGGEST_BASE", "a"}, {"FERRANT_EM_LIST_BASE", "b"},
                                        {"FERRANT_EM_KLINE_BASE", "c"}, {"FERRANT_TX_KLINE_BASE", "d"},
                                        {"FERRANT_EM_QUOTES_BASE", "e"}}));
  EXPECT_EQ(each.quote.suggest_base + each.quote.list_base + each.quote.kline_base + each.quote.tx_kline_base +
                each.quote.quotes_base,
            "abcde");
  EXPECT_EQ(each.quote.tx_minute_base, "https://ifzq.gtimg.cn");
}

TEST(Settings, UpdateAndAuthOverrides) {
  Settings s = load_settings(env_of({{"FERRANT_UPDATE_ENDPOINT", "http://127.0.0.1:5/updates/latest.json"},
                                     {"FERRANT_UPDATE_PUBKEY", "RWQkey"},
                                     {"FERRANT_UPDATE_TARGET", "/tmp/app/ferrant"},
                                     {"FERRANT_AUTH_BASE", "http://127.0.0.1:5"}}));
  EXPECT_EQ(s.update_endpoint, "http://127.0.0.1:5/updates/latest.json");
  EXPECT_EQ(s.update_pubkey, "RWQkey");
  EXPECT_EQ(s.update_target, "/tmp/app/ferrant");
  EXPECT_EQ(s.auth_base, "http://127.0.0.1:5");
}

}  // namespace
}  // namespace ferrant::lib
