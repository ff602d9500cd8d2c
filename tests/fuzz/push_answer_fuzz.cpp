// The services' answers to a push, as a bot (or whatever answers at its address) may send them,
// and the delivery log that shows them: no secret left, nothing the log cannot write.
#include <algorithm>
#include <string>

#include "fuzz_support.h"
#include "lib/json_text.h"
#include "push/push_scheduler.h"
#include "push/push_sender.h"

// The first byte picks the channel kind, the second the HTTP status and the last argument of
// interpret_reply, and the rest is the body. The outcome is checked first, then the answer as the
// log shows it, then the log record as JSON.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ferrant::push;
  using ferrant::fuzz::require;
  if (size < 2) return 0;
  constexpr ChannelKind kKinds[] = {ChannelKind::wecom, ChannelKind::dingtalk, ChannelKind::feishu, ChannelKind::serverchan,
                                    ChannelKind::bark,  ChannelKind::ntfy,     ChannelKind::telegram, ChannelKind::email};
  // The divisor must equal the length of kKinds: a byte of 9 gives index 1, dingtalk.
  const ChannelKind kind = kKinds[data[0] % 8];
  constexpr long kStatuses[] = {0, 200, 201, 204, 302, 400, 401, 403, 404, 429, 500, 502, 503, 504, 599, 999};
  const long status = kStatuses[data[1] % 16];
  const std::string_view body = ferrant::fuzz::as_text(data + 2, size - 2);

  // The top bit does not touch the status index, since 0x80 is a multiple of 16: 0x89 gives status
  // 429 with 7, 0x09 gives 429 with -1.
  SendOutcome out = interpret_reply(kind, status, body, data[1] & 0x80 ? 7 : -1);
  require(!(out.delivered && (out.retry || out.throttled)), "a delivered push is neither retried nor throttled");
  require(!out.throttled || out.retry, "a throttled push is tried again");
  require(out.retry_after_ms >= 0 && out.retry_after_ms <= 3'600'000, "a pause is at most an hour");

  PushChannel channel;
  channel.id = "ch-fuzz";
  channel.kind = kind;
  channel.name = "群";
  channel.url = "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=webhookkey0123456789";
  channel.secret = "SECfuzzsecret0123456789";
  channel.token = "tokenfuzz0123456789";
  channel.topic = "topicfuzz0123456789";
  // Redaction comes before shortening: a cut made first could leave part of a secret that no
  // longer matches the whole.
  const std::string shown = short_answer(redact(out.answer, channel, {"signfuzz0123456789"}));
  require(shown.size() <= 300, "the log keeps at most 300 bytes of an answer");
  for (const std::string& secret : secrets_of(channel))
    require(shown.find(secret) == std::string::npos, "no secret of the channel is shown");
  // The signature is handed to redact separately and is no field of the channel, so the loop over
  // secrets_of is not relied on to cover it.
  require(shown.find("signfuzz0123456789") == std::string::npos, "the request's signature is not shown");

  // The log's record of it, as push_log writes it for the page.
  AlertInfo alert;
  // substr throws when its start lies past the end, hence the clamp: with a 3-byte body, piece(6,
  // 30) starts at 3 and is empty. A piece may also end inside a UTF-8 character, which the JSON
  // writer has to survive.
  auto piece = [&body](std::size_t from, std::size_t n) { return std::string(body.substr(std::min(from, body.size()), n)); };
  alert.key = piece(0, 40);
  alert.code = piece(0, 6);
  alert.name = piece(6, 30);
  alert.reasons = {std::string(body)};
  alert.surge_time = minute_in_reasons(alert.reasons);
  DeliveryRecord record{1767580200000, channel.id, channel.name, kind_name(kind), {alert.key}, false, "failed",
                        out.http_status, out.code, shown, 1, logged_stocks({alert})};
  const std::string line = ferrant::lib::to_json_text(nlohmann::ordered_json(record));
  auto back = nlohmann::json::parse(line, nullptr, false);
  require(!back.is_discarded() && back.is_object(), "a log record is always JSON");
  require(back["stocks"].size() == 1, "the record names its stock");
  return 0;
}
