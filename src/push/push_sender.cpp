#include "push/push_sender.h"

#include <curl/curl.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "api/curl_handle.h"
#include "push/push_message.h"

namespace ferrant::push {

namespace {

constexpr std::size_t kMaxAnswerBytes = 300;
constexpr std::size_t kMaxBodyBytes = 64 * 1024;

std::string text_at(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) return "";
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer() || it->is_boolean()) return it->dump();
  return "";
}

// The service's own code and message: which members carry them differs per service.
struct ServiceAnswer {
  std::string code;
  std::string message;
  bool ok = false;
  bool throttled = false;
  long retry_after_s = -1;
};

ServiceAnswer read_answer(ChannelKind kind, long status, const nlohmann::json& j) {
  ServiceAnswer a;
  const bool http_ok = status >= 200 && status < 300;
  switch (kind) {
    case ChannelKind::wecom:
    case ChannelKind::dingtalk:
      a.code = text_at(j, "errcode");
      a.message = text_at(j, "errmsg");
      a.ok = http_ok && a.code == "0";
      // 45009: 企业微信 "api freq out of limit"; 130101: 钉钉 "send too fast"
      a.throttled = a.code == "45009" || a.code == "130101";
      break;
    case ChannelKind::feishu:
      a.code = text_at(j, "code");
      if (a.code.empty()) a.code = text_at(j, "StatusCode");
      a.message = text_at(j, "msg");
      if (a.message.empty()) a.message = text_at(j, "StatusMessage");
      a.ok = http_ok && a.code == "0";
      a.throttled = a.code == "11232";  // "frequency limited"
      break;
    case ChannelKind::serverchan:
      a.code = text_at(j, "code");
      a.message = text_at(j, "message");
      a.ok = http_ok && a.code == "0";
      break;
    case ChannelKind::bark:
      a.code = text_at(j, "code");
      a.message = text_at(j, "message");
      a.ok = http_ok && (a.code == "200" || a.code.empty());
      break;
    case ChannelKind::ntfy:
      a.code = text_at(j, "code");
      a.message = text_at(j, "error");
      if (a.code.empty() && http_ok) a.code = text_at(j, "id").empty() ? "" : "200";
      a.ok = http_ok;
      break;
    case ChannelKind::telegram: {
      a.code = text_at(j, "ok");
      a.ok = http_ok && a.code == "true";
      if (!a.ok) {
        if (std::string e = text_at(j, "error_code"); !e.empty()) a.code = e;
        a.message = text_at(j, "description");
        if (auto p = j.find("parameters"); p != j.end() && p->is_object())
          if (auto r = p->find("retry_after"); r != p->end() && r->is_number_integer()) a.retry_after_s = r->get<long>();
      }
      break;
    }
    case ChannelKind::email:
      a.ok = http_ok;
      break;
  }
  return a;
}

struct Sink {
  std::string text;
};

std::size_t append(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (sink->text.size() + n > kMaxBodyBytes) return 0;
  sink->text.append(data, n);
  return n;
}

struct Upload {
  std::string_view data;
  std::size_t offset = 0;
};

std::size_t read_upload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* up = static_cast<Upload*>(user);
  std::size_t n = std::min(size * count, up->data.size() - up->offset);
  std::copy_n(up->data.data() + up->offset, n, buffer);
  up->offset += n;
  return n;
}

// Asked by libcurl about once a second and on every transfer step: a non-zero answer ends it.
int check_cancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* cancel = static_cast<const std::atomic<bool>*>(user);
  return cancel && cancel->load() ? 1 : 0;
}

using CurlList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

}  // namespace

std::string short_answer(std::string_view answer) { return fit_utf8(answer, kMaxAnswerBytes); }

SendOutcome interpret_reply(ChannelKind kind, long status, std::string_view body, long retry_after_s) {
  SendOutcome out;
  out.http_status = status;
  nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
  if (!j.is_object()) j = nlohmann::json::object();
  ServiceAnswer a = read_answer(kind, status, j);
  out.delivered = a.ok;
  out.code = a.code;
  out.throttled = !a.ok && (status == 429 || a.throttled);
  out.retry = !a.ok && (out.throttled || status >= 500 || status == 0);
  long wait_s = a.retry_after_s >= 0 ? a.retry_after_s : retry_after_s;
  if (out.throttled && wait_s > 0) out.retry_after_ms = std::min(wait_s, 3600L) * 1000;
  std::string message = a.message;
  if (message.empty() && !a.ok) message = std::string(body);
  if (message.empty()) message = a.ok ? "ok" : "HTTP " + std::to_string(status);
  out.answer = std::move(message);
  return out;
}

SendOutcome send_request(const PushRequest& req, long timeout_ms, const std::atomic<bool>* cancel) {
  SendOutcome out;
  api::CurlHandle h;
  if (!h) {
    out.retry = true;
    out.answer = "无法创建 HTTP 客户端";
    return out;
  }
  Sink sink;
  Upload upload{req.body};
  CurlList headers(nullptr, &curl_slist_free_all);
  CurlList rcpt(nullptr, &curl_slist_free_all);
  CURL* c = h.get();
  if (cancel) {
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &check_cancel);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
  }
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, std::min(timeout_ms, 10000L));
  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &append);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  if (!req.proxy.empty()) curl_easy_setopt(c, CURLOPT_PROXY, req.proxy.c_str());

  const bool smtp = req.kind == ChannelKind::email;
  if (smtp) {
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_USE_SSL, req.require_tls ? static_cast<long>(CURLUSESSL_ALL) : static_cast<long>(CURLUSESSL_NONE));
    if (!req.username.empty()) curl_easy_setopt(c, CURLOPT_USERNAME, req.username.c_str());
    if (!req.password.empty()) curl_easy_setopt(c, CURLOPT_PASSWORD, req.password.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, req.mail_from.c_str());
    for (const auto& to : req.rcpt) rcpt.reset(curl_slist_append(rcpt.release(), to.c_str()));
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &read_upload);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  } else {
    // Webhook addresses hold tokens: never follow a redirect that could carry them elsewhere (the
    // handle follows none unless told to).
    h.user_agent("Tidewell");
    for (const auto& header : req.headers) headers.reset(curl_slist_append(headers.release(), header.c_str()));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  }

  const CURLcode code = h.perform();
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK) {
    out.http_status = status;
    out.answer = h.error_text(code);
    // An SMTP server that refused the message or the login answered for good; all else may pass.
    out.retry = !(code == CURLE_LOGIN_DENIED || code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL ||
                  (smtp && status >= 500));
    if (status > 0) out.code = std::to_string(status);
    return out;
  }
  if (smtp) {
    out.delivered = true;
    out.http_status = status;
    out.code = std::to_string(status);
    out.answer = "邮件已提交";
    return out;
  }
  curl_off_t retry_after = -1;
  if (curl_easy_getinfo(c, CURLINFO_RETRY_AFTER, &retry_after) != CURLE_OK) retry_after = -1;
  return interpret_reply(req.kind, status, sink.text, retry_after > 0 ? static_cast<long>(retry_after) : -1);
}

}  // namespace ferrant::push
