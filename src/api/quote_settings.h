#pragma once
// Where the quote services live and the access values they expect.
#include <string>

namespace ferrant::api {

struct QuoteSettings {
  std::string suggest_base = "https://searchapi.eastmoney.com";
  std::string list_base = "http://push2.eastmoney.com";
  std::string quotes_base = "http://push2.eastmoney.com";  // the batch quote, on the market list's host
  std::string kline_base = "http://push2his.eastmoney.com";
  std::string tx_kline_base = "https://web.ifzq.gtimg.cn";
  std::string tx_minute_base = "https://ifzq.gtimg.cn";
  std::string referer = "https://quote.eastmoney.com/";
  std::string suggest_token = "7E2A90C4B1D35F86A0E4C29B7D15F3E8";
  std::string list_ut = "a5e07c31f29b48d6e1c05a73b92f6d40";
  long timeout_ms = 10000;  // total time of one request; tests shorten it
  // Tests and benchmarks only: the certificates to trust instead of the system's (a PEM file);
  // server certificates are verified either way. No environment variable sets it.
  std::string ca_file;
};

}  // namespace ferrant::api
