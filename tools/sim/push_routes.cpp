// The simulated push services: one stand-in per channel kind, each accepting the request shape its
// public documentation gives, checking signatures by recomputing them (with OpenSSL, not the app's
// libsodium code), keeping the documented rate limits, and answering as the service does.
//
// Options (--name=value):
//   --push-secret=S       signing secret of the 钉钉 and 飞书 bots (default "SECtidewell-demo")
//   --push-ntfy-token=T   ntfy access token the server requires (default: none required)
//   --smtp-port=N         also accept e-mail over SMTP on 127.0.0.1:N (0: a free port, printed)
// Service routes (POST):
//   /push/wecom/cgi-bin/webhook/send?key=K          企业微信 group bot
//   /push/dingtalk/robot/send?access_token=T[&timestamp=&sign=]   钉钉 custom bot
//   /push/feishu/open-apis/bot/v2/hook/{id}         飞书 custom bot
//   /push/serverchan/{sendkey}.send                 Server酱
//   /push/bark/push                                 Bark (device_key in the JSON body)
//   /push/ntfy/                                     ntfy JSON publishing
//   /push/telegram/bot{token}/sendMessage           Telegram Bot API
// Simulator controls: GET /sim/push (status text), GET /sim/push/received (JSON, oldest first),
// POST /sim/push/reset, POST /sim/push/faults?fail=N&status=S&throttle=M (the next N requests
// answer HTTP S, default 500; the M after them answer with the service's "too fast" reply).
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <deque>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "sim.h"
#include "smtp_sink.h"

namespace ferrant::sim {

namespace {

using Json = nlohmann::json;

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string openssl_b64_hmac(const std::string& key, const std::string& message) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), mac, &length);
  unsigned char out[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  int n = EVP_EncodeBlock(out, mac, static_cast<int>(length));
  return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
}

struct Received {
  std::int64_t seq = 0;
  std::int64_t time_ms = 0;
  std::string channel;
  std::string text;     // what a user would read
  std::string sign;     // "ok", "bad", "none"
  bool accepted = false;
  bool throttled = false;
  Json body;            // the request body as sent (JSON), or the e-mail envelope
};

struct Window {
  std::size_t count;
  std::int64_t window_ms;
};

struct PushSim {
  std::mutex mutex;
  std::string secret;
  std::string ntfy_token;
  std::deque<Received> received;
  std::int64_t next_seq = 1;
  int fail_next = 0;
  int fail_status = 500;
  int throttle_next = 0;
  std::map<std::string, std::deque<std::int64_t>> sent_at;  // per service and target: request times
  std::unique_ptr<SmtpSink> smtp;

  // True when one more request on `target` stays within every window; it is then counted.
  bool within(const std::string& target, const std::vector<Window>& windows, std::int64_t now) {
    auto& times = sent_at[target];
    std::int64_t longest = 0;
    for (const auto& w : windows) longest = std::max(longest, w.window_ms);
    while (!times.empty() && times.front() + longest <= now) times.pop_front();
    for (const auto& w : windows) {
      std::size_t in_window = 0;
      for (auto t : times) in_window += t + w.window_ms > now;
      if (in_window >= w.count) return false;
    }
    times.push_back(now);
    return true;
  }

  void keep(Received r) {
    r.seq = next_seq++;
    r.time_ms = now_ms();
    received.push_back(std::move(r));
    while (received.size() > 1000) received.pop_front();
  }
};

Json received_json(const Received& r) {
  return {{"seq", r.seq},           {"time_ms", r.time_ms},     {"channel", r.channel}, {"text", r.text},
          {"sign", r.sign},         {"accepted", r.accepted},   {"throttled", r.throttled}, {"body", r.body}};
}

void reply(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json; charset=utf-8");
}

bool timestamp_fresh(std::int64_t ts_ms) { return std::llabs(now_ms() - ts_ms) <= 3'600'000; }

// One service: reads the request, decides, answers; common faults and bookkeeping around it.
struct Decision {
  Received record;
  int status = 200;
  Json answer;
};
using Handler = std::function<Decision(PushSim&, const httplib::Request&, const Json& body)>;

void serve(httplib::Server& server, const std::string& pattern, std::shared_ptr<PushSim> sim, const char* channel,
           Json throttle_answer, int throttle_status, Handler handler) {
  server.Post(pattern, [=](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(sim->mutex);
    Json body = Json::parse(req.body, nullptr, false);
    Received fault{0, 0, channel, "", "none", false, false, body.is_discarded() ? Json(req.body) : body};
    if (sim->fail_next > 0) {
      --sim->fail_next;
      fault.text = "(故障注入: HTTP " + std::to_string(sim->fail_status) + ")";
      sim->keep(fault);
      return reply(res, sim->fail_status, {{"error", "injected failure"}});
    }
    if (sim->throttle_next > 0) {
      --sim->throttle_next;
      fault.throttled = true;
      fault.text = "(故障注入: 限流)";
      sim->keep(fault);
      return reply(res, throttle_status, throttle_answer);
    }
    Decision d = handler(*sim, req, body);
    d.record.channel = channel;
    d.record.body = fault.body;
    if (d.record.throttled) d.answer = throttle_answer, d.status = throttle_status;
    sim->keep(d.record);
    reply(res, d.status, d.answer);
  });
}

std::string text_at(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : "";
}

std::string nested_text(const Json& j, const char* outer, const char* inner) {
  auto it = j.find(outer);
  return it != j.end() && it->is_object() ? text_at(*it, inner) : "";
}

std::string status_text(const PushSim& sim, const SimContext& ctx) {
  std::ostringstream out;
  out << "ferrant-sim push receiver at " << ctx.base_url << "/push/...\n";
  if (sim.smtp) out << "SMTP on 127.0.0.1:" << ctx.option("smtp-port-bound") << "\n";
  out << "received: " << sim.received.size() << " (newest first)\n\n";
  for (auto it = sim.received.rbegin(); it != sim.received.rend(); ++it) {
    std::time_t t = static_cast<std::time_t>(it->time_ms / 1000);
    char when[32];
    std::strftime(when, sizeof when, "%H:%M:%S", std::localtime(&t));
    out << "#" << it->seq << " " << when << " " << it->channel << " sign=" << it->sign
        << (it->accepted ? " accepted" : it->throttled ? " THROTTLED" : " REJECTED") << "\n";
    std::istringstream lines(it->text);
    for (std::string line; std::getline(lines, line);) out << "    " << line << "\n";
  }
  return out.str();
}

}  // namespace

void register_push_routes(httplib::Server& server, SimContext& ctx) {
  auto sim = std::make_shared<PushSim>();
  sim->secret = ctx.option("push-secret", "SECtidewell-demo");
  sim->ntfy_token = ctx.option("push-ntfy-token");

  const Json wecom_throttle = {{"errcode", 45009}, {"errmsg", "api freq out of limit"}};
  serve(server, "/push/wecom/cgi-bin/webhook/send", sim, "wecom", wecom_throttle, 200,
        [](PushSim& s, const httplib::Request& req, const Json& body) {
          Decision d;
          const std::string key = req.get_param_value("key");
          d.record.text = nested_text(body, "text", "content");
          if (key.empty()) return d.answer = {{"errcode", 93000}, {"errmsg", "invalid webhook url"}}, d;
          if (text_at(body, "msgtype") != "text" || d.record.text.empty())
            return d.answer = {{"errcode", 40008}, {"errmsg", "invalid message type"}}, d;
          if (d.record.text.size() > 2048) return d.answer = {{"errcode", 40058}, {"errmsg", "content exceed max length"}}, d;
          if (!s.within("wecom:" + key, {{20, 60'000}}, now_ms())) return d.record.throttled = true, d;
          d.record.accepted = true;
          return d.answer = {{"errcode", 0}, {"errmsg", "ok"}}, d;
        });

  const Json ding_throttle = {{"errcode", 130101}, {"errmsg", "send too fast, exceed 20 times per minute"}};
  serve(server, "/push/dingtalk/robot/send", sim, "dingtalk", ding_throttle, 200,
        [](PushSim& s, const httplib::Request& req, const Json& body) {
          Decision d;
          const std::string token = req.get_param_value("access_token");
          const std::string ts = req.get_param_value("timestamp"), sign = req.get_param_value("sign");
          d.record.text = nested_text(body, "text", "content");
          if (token.empty()) return d.answer = {{"errcode", 300001}, {"errmsg", "token is not exist"}}, d;
          if (ts.empty() && sign.empty()) {
            // A bot on keyword security: the text must carry the keyword.
            if (d.record.text.find("Tidewell") == std::string::npos)
              return d.answer = {{"errcode", 310000}, {"errmsg", "keywords not in content"}}, d;
          } else {
            const bool ok = openssl_b64_hmac(s.secret, ts + "\n" + s.secret) == sign;
            d.record.sign = ok ? "ok" : "bad";
            if (!ok) return d.answer = {{"errcode", 310000}, {"errmsg", "sign not match"}}, d;
            if (!timestamp_fresh(std::atoll(ts.c_str())))
              return d.record.sign = "bad", d.answer = {{"errcode", 310000}, {"errmsg", "invalid timestamp"}}, d;
          }
          if (text_at(body, "msgtype") != "text" || d.record.text.empty())
            return d.answer = {{"errcode", 40035}, {"errmsg", "缺少参数 json"}}, d;
          if (!s.within("dingtalk:" + token, {{20, 60'000}}, now_ms())) return d.record.throttled = true, d;
          d.record.accepted = true;
          return d.answer = {{"errcode", 0}, {"errmsg", "ok"}}, d;
        });

  const Json feishu_throttle = {{"code", 11232}, {"msg", "frequency limited"}, {"data", Json::object()}};
  serve(server, R"(/push/feishu/open-apis/bot/v2/hook/([^/]+))", sim, "feishu", feishu_throttle, 200,
        [](PushSim& s, const httplib::Request& req, const Json& body) {
          Decision d;
          d.record.text = body.is_object() ? nested_text(body, "content", "text") : "";
          if (body.is_object() && body.contains("sign")) {
            const std::string ts = text_at(body, "timestamp");
            const bool ok = openssl_b64_hmac(ts + "\n" + s.secret, "") == text_at(body, "sign") &&
                            timestamp_fresh(std::atoll(ts.c_str()) * 1000);
            d.record.sign = ok ? "ok" : "bad";
            if (!ok)
              return d.answer = {{"code", 19021},
                                 {"msg", "sign match fail or timestamp is not within one hour from current time"}},
                     d;
          }
          if (text_at(body, "msg_type") != "text" || d.record.text.empty() || req.body.size() > 20 * 1024)
            return d.answer = {{"code", 9499}, {"msg", "Bad Request"}}, d;
          if (!s.within("feishu:" + req.matches[1].str(), {{5, 1'000}, {100, 60'000}}, now_ms()))
            return d.record.throttled = true, d;
          d.record.accepted = true;
          return d.answer = {{"code", 0}, {"msg", "success"}, {"data", Json::object()}}, d;
        });

  serve(server, R"(/push/serverchan/([^/]+)\.send)", sim, "serverchan", {{"code", 40001}, {"message", "超过当日发送上限"}}, 200,
        [](PushSim&, const httplib::Request&, const Json& body) {
          Decision d;
          const std::string title = text_at(body, "title");
          d.record.text = title + "\n" + text_at(body, "desp");
          std::size_t chars = 0;
          for (unsigned char c : title) chars += (c & 0xC0) != 0x80;
          if (title.empty() || chars > 32) return d.answer = {{"code", 40001}, {"message", "bad title"}}, d;
          d.record.accepted = true;
          return d.answer = {{"code", 0}, {"message", ""}, {"data", {{"pushid", "1"}, {"readkey", "sim"}}}}, d;
        });

  serve(server, "/push/bark/push", sim, "bark", {{"code", 429}, {"message", "too many requests"}}, 429,
        [](PushSim&, const httplib::Request&, const Json& body) {
          Decision d;
          d.record.text = text_at(body, "title") + "\n" + text_at(body, "body");
          if (text_at(body, "device_key").empty())
            return d.status = 400, d.answer = {{"code", 400}, {"message", "device key is empty"}}, d;
          d.record.accepted = true;
          return d.answer = {{"code", 200}, {"message", "success"}, {"timestamp", now_ms() / 1000}}, d;
        });

  serve(server, "/push/ntfy/", sim, "ntfy", {{"code", 42901}, {"http", 429}, {"error", "limit reached: too many requests"}}, 429,
        [](PushSim& s, const httplib::Request& req, const Json& body) {
          Decision d;
          d.record.text = text_at(body, "title") + "\n" + text_at(body, "message");
          if (!s.ntfy_token.empty() && req.get_header_value("Authorization") != "Bearer " + s.ntfy_token)
            return d.status = 401, d.answer = {{"code", 40101}, {"http", 401}, {"error", "unauthorized"}}, d;
          if (text_at(body, "topic").empty())
            return d.status = 400, d.answer = {{"code", 40009}, {"http", 400}, {"error", "invalid topic"}}, d;
          d.record.accepted = true;
          return d.answer = {{"id", "sim" + std::to_string(s.next_seq)}, {"time", now_ms() / 1000},
                             {"event", "message"}, {"topic", text_at(body, "topic")}, {"message", text_at(body, "message")}},
                 d;
        });

  serve(server, R"(/push/telegram/bot([^/]+)/sendMessage)", sim, "telegram",
        {{"ok", false}, {"error_code", 429}, {"description", "Too Many Requests: retry after 3"}, {"parameters", {{"retry_after", 3}}}},
        429, [](PushSim& s, const httplib::Request&, const Json& body) {
          Decision d;
          d.record.text = text_at(body, "text");
          const std::string chat = body.is_object() && body.contains("chat_id") ? body["chat_id"].dump() : "";
          if (chat.empty() || d.record.text.empty())
            return d.status = 400, d.answer = {{"ok", false}, {"error_code", 400}, {"description", "Bad Request: chat not found"}}, d;
          if (!s.within("telegram:" + chat, {{1, 1'000}}, now_ms())) return d.record.throttled = true, d;
          d.record.accepted = true;
          return d.answer = {{"ok", true}, {"result", {{"message_id", s.next_seq}, {"text", d.record.text}}}}, d;
        });

  if (!ctx.option("smtp-port").empty()) {
    sim->smtp = std::make_unique<SmtpSink>([sim](ReceivedMail mail) {
      std::lock_guard lock(sim->mutex);
      Received r{0, 0, "email", mail.data, "none", true, false,
                 {{"user", mail.user}, {"from", mail.from}, {"to", mail.to}}};
      sim->keep(std::move(r));
    });
    int port = sim->smtp->start(std::atoi(ctx.option("smtp-port").c_str()));
    if (port < 0) {
      std::cerr << "ferrant-sim: cannot listen for SMTP\n";
      std::exit(1);
    }
    ctx.options["smtp-port-bound"] = std::to_string(port);
    std::cout << "ferrant-sim SMTP on 127.0.0.1:" << port << std::endl;
  }

  server.Get("/sim/push", [sim, &ctx](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(sim->mutex);
    res.set_content(status_text(*sim, ctx), "text/plain; charset=utf-8");
  });
  server.Get("/sim/push/received", [sim](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(sim->mutex);
    Json all = Json::array();
    for (const auto& r : sim->received) all.push_back(received_json(r));
    res.set_content(all.dump(), "application/json; charset=utf-8");
  });
  server.Post("/sim/push/reset", [sim](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(sim->mutex);
    sim->received.clear();
    sim->sent_at.clear();
    sim->fail_next = sim->throttle_next = 0;
    res.set_content("ok\n", "text/plain");
  });
  server.Post("/sim/push/faults", [sim](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(sim->mutex);
    sim->fail_next = std::atoi(req.get_param_value("fail").c_str());
    sim->throttle_next = std::atoi(req.get_param_value("throttle").c_str());
    const int status = std::atoi(req.get_param_value("status").c_str());
    sim->fail_status = status >= 100 ? status : 500;
    res.set_content("ok\n", "text/plain");
  });
}

}  // namespace ferrant::sim
