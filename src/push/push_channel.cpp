#include "push/push_channel.h"

#include <array>
#include <utility>

#include "push/signing.h"

namespace ferrant::push {

namespace {

struct KindInfo {
  ChannelKind kind;
  const char* name;
  const char* label;
};

constexpr std::array<KindInfo, 8> kKinds{{
    {ChannelKind::wecom, "wecom", "企业微信"},
    {ChannelKind::dingtalk, "dingtalk", "钉钉"},
    {ChannelKind::feishu, "feishu", "飞书"},
    {ChannelKind::serverchan, "serverchan", "Server酱"},
    {ChannelKind::bark, "bark", "Bark"},
    {ChannelKind::ntfy, "ntfy", "ntfy"},
    {ChannelKind::telegram, "telegram", "Telegram"},
    {ChannelKind::email, "email", "邮件"},
}};

// The group bots carry their access token inside the webhook address itself.
bool url_is_secret(ChannelKind kind) {
  return kind == ChannelKind::wecom || kind == ChannelKind::dingtalk || kind == ChannelKind::feishu;
}

std::string_view scheme_of(std::string_view url) {
  auto colon = url.find("://");
  return colon == std::string_view::npos ? std::string_view() : url.substr(0, colon);
}

// The authority of an address without user information and port: "host" or "[::1]" -> "::1".
std::string_view host_of(std::string_view url) {
  auto start = url.find("://");
  if (start == std::string_view::npos) return {};
  std::string_view rest = url.substr(start + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest.front() == '[') return rest.substr(1, rest.find(']') - 1);
  return rest.substr(0, rest.find(':'));
}

bool has_user_info(std::string_view url) {
  auto start = url.find("://");
  if (start == std::string_view::npos) return false;
  std::string_view rest = url.substr(start + 3);
  return rest.substr(0, rest.find_first_of("/?#")).find('@') != std::string_view::npos;
}

bool has_control_bytes(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

bool valid_clock(std::string_view hhmm) {
  if (hhmm.size() != 5 || hhmm[2] != ':') return false;
  for (std::size_t i : {0u, 1u, 3u, 4u})
    if (hhmm[i] < '0' || hhmm[i] > '9') return false;
  int h = (hhmm[0] - '0') * 10 + (hhmm[1] - '0');
  int m = (hhmm[3] - '0') * 10 + (hhmm[4] - '0');
  return h < 24 && m < 60;
}

// An address an e-mail header can carry: one @, no blanks, no angle brackets, no control bytes.
bool valid_mailbox(std::string_view address) {
  auto at = address.find('@');
  if (at == 0 || at == std::string_view::npos || at + 1 == address.size()) return false;
  if (address.find('@', at + 1) != std::string_view::npos) return false;
  return address.find_first_of(" <>,;\"") == std::string_view::npos && !has_control_bytes(address);
}

api::Result<void> check_web_address(std::string_view url, const char* what) {
  const auto fail = [what](const char* why) { return api::Result<void>::failure(std::string(what) + why); };
  std::string_view scheme = scheme_of(url);
  if (scheme != "https" && scheme != "http") return fail("必须以 https:// 开头");
  if (host_of(url).empty()) return fail("缺少主机名");
  // A token in clear text over the network is as good as published: plain http only on this machine.
  if (scheme == "http" && !is_loopback_address(url)) return fail("必须使用 https（本机地址除外）");
  return {};
}

template <class T>
void set_if(std::optional<T> const& value, T& target) {
  if (value) target = *value;
}

std::string read_text(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::vector<std::string> read_texts(const nlohmann::json& obj, const char* key) {
  std::vector<std::string> out;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_array()) return out;
  for (const auto& v : *it)
    if (v.is_string() && !v.get<std::string>().empty()) out.push_back(v.get<std::string>());
  return out;
}

}  // namespace

std::optional<ChannelKind> kind_from_name(std::string_view name) {
  for (const auto& k : kKinds)
    if (name == k.name) return k.kind;
  return std::nullopt;
}

const char* kind_name(ChannelKind kind) {
  for (const auto& k : kKinds)
    if (k.kind == kind) return k.name;
  return "wecom";
}

const char* kind_label(ChannelKind kind) {
  for (const auto& k : kKinds)
    if (k.kind == kind) return k.label;
  return "";
}

PushChannel apply_edit(PushChannel c, const ChannelEdit& e) {
  set_if(e.id, c.id);
  if (e.kind)
    if (auto kind = kind_from_name(*e.kind)) c.kind = *kind;
  set_if(e.name, c.name);
  set_if(e.enabled, c.enabled);
  set_if(e.min_level, c.min_level);
  set_if(e.codes, c.codes);
  set_if(e.quiet_start, c.quiet_start);
  set_if(e.quiet_end, c.quiet_end);
  set_if(e.topic, c.topic);
  set_if(e.username, c.username);
  set_if(e.from, c.from);
  set_if(e.to, c.to);
  set_if(e.url, c.url);
  set_if(e.secret, c.secret);
  set_if(e.token, c.token);
  set_if(e.proxy, c.proxy);
  set_if(e.password, c.password);
  return c;
}

api::Result<void> validate_routing(const PushChannel& c) {
  const auto fail = [](std::string why) { return api::Result<void>::failure(std::move(why)); };
  for (const std::string* field : {&c.name, &c.quiet_start, &c.quiet_end})
    if (has_control_bytes(*field)) return fail("设置中含有控制字符");
  if (c.min_level != "L1" && c.min_level != "L2" && c.min_level != "L3") return fail("最低级别必须是 L1、L2 或 L3");
  if (c.quiet_start.empty() != c.quiet_end.empty()) return fail("静默时段需要开始和结束时间");
  if (!c.quiet_start.empty() && (!valid_clock(c.quiet_start) || !valid_clock(c.quiet_end)))
    return fail("静默时段的时间格式应为 HH:MM");
  for (const auto& code : c.codes)
    if (has_control_bytes(code)) return fail("股票列表中含有控制字符");
  return {};
}

bool needs_key(const PushChannel& c) {
  switch (c.kind) {
    case ChannelKind::wecom:
    case ChannelKind::dingtalk:
    case ChannelKind::feishu: return c.url.empty();
    case ChannelKind::serverchan:
    case ChannelKind::bark: return c.token.empty();
    case ChannelKind::ntfy: return c.topic.empty();
    case ChannelKind::telegram: return c.token.empty() || c.topic.empty();
    case ChannelKind::email: return c.url.empty() || c.from.empty() || c.to.empty();
  }
  return true;
}

bool valid_channel_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char ch : id)
    if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_'))
      return false;
  return true;
}

api::Result<void> validate(const PushChannel& c) {
  const auto fail = [](std::string why) { return api::Result<void>::failure(std::move(why)); };
  for (const std::string* field : {&c.url, &c.secret, &c.token, &c.topic, &c.proxy, &c.username, &c.password, &c.from})
    if (has_control_bytes(*field)) return fail("设置中含有控制字符");
  if (auto routing = validate_routing(c); !routing) return routing;

  switch (c.kind) {
    case ChannelKind::wecom:
    case ChannelKind::dingtalk:
    case ChannelKind::feishu:
      if (c.url.empty()) return fail("缺少 Webhook 地址");
      return check_web_address(c.url, "Webhook 地址");
    case ChannelKind::serverchan:
      if (c.token.empty()) return fail("缺少 SendKey");
      if (c.token.find_first_of("/?#%") != std::string::npos) return fail("SendKey 格式不正确");
      break;
    case ChannelKind::bark:
      if (c.token.empty()) return fail("缺少设备 Key");
      break;
    case ChannelKind::ntfy:
      if (c.topic.empty()) return fail("缺少 ntfy 主题");
      break;
    case ChannelKind::telegram:
      if (c.token.empty()) return fail("缺少 Bot Token");
      if (c.token.find_first_of("/?#%") != std::string::npos) return fail("Bot Token 格式不正确");
      if (c.topic.empty()) return fail("缺少 Chat ID");
      if (!c.proxy.empty()) {
        std::string_view s = scheme_of(c.proxy);
        if (s != "http" && s != "https" && s != "socks4" && s != "socks4a" && s != "socks5" && s != "socks5h")
          return fail("代理地址应以 http://、https:// 或 socks5:// 开头");
      }
      break;
    case ChannelKind::email: {
      std::string_view s = scheme_of(c.url);
      if (c.url.empty()) return fail("缺少 SMTP 服务器地址");
      if ((s != "smtp" && s != "smtps") || host_of(c.url).empty()) return fail("SMTP 地址应以 smtps:// 或 smtp:// 开头");
      if (!valid_mailbox(c.from)) return fail("发件地址不正确");
      if (c.to.empty()) return fail("缺少收件地址");
      for (const auto& to : c.to)
        if (!valid_mailbox(to)) return fail("收件地址不正确: " + to);
      return {};
    }
  }
  if (!c.url.empty()) return check_web_address(c.url, "服务器地址");
  return {};
}

std::vector<std::string> secrets_of(const PushChannel& c) {
  std::vector<std::string> out;
  for (const std::string* s : {&c.secret, &c.token, &c.proxy, &c.password})
    if (!s->empty()) out.push_back(*s);
  if (!c.url.empty() && (url_is_secret(c.kind) || has_user_info(c.url))) out.push_back(c.url);
  // Who knows an ntfy topic may read and post to it; a topic too short to be kept secret is not
  // taken out of texts (it would take every such word with it).
  if (c.kind == ChannelKind::ntfy && c.topic.size() >= 6) out.push_back(c.topic);
  return out;
}

std::string redact(std::string text, const PushChannel& c, const std::vector<std::string>& extra) {
  std::vector<std::string> secrets = secrets_of(c);
  for (const auto& e : extra)
    if (!e.empty()) secrets.push_back(e);
  // The access token inside a webhook address also leaks on its own (e.g. quoted by a service).
  if (url_is_secret(c.kind)) {
    auto q = c.url.find_first_of("?");
    std::string tail = q == std::string::npos ? c.url.substr(c.url.rfind('/') + 1) : c.url.substr(q + 1);
    if (auto eq = tail.find('='); eq != std::string::npos) tail = tail.substr(eq + 1);
    if (tail.size() >= 8) secrets.push_back(tail);
  }
  for (std::size_t n = secrets.size(), i = 0; i < n; ++i) {
    std::string escaped = url_escape(secrets[i]);
    if (escaped != secrets[i] && !escaped.empty()) secrets.push_back(escaped);
  }
  for (const auto& s : secrets) {
    for (auto pos = text.find(s); pos != std::string::npos; pos = text.find(s, pos + 3)) text.replace(pos, s.size(), "***");
  }
  return text;
}

std::string mask_secret(std::string_view value) {
  if (value.empty()) return "";
  std::string out = "••••";
  if (value.size() < 12) return out;
  std::string_view tail = value.substr(value.size() - 4);
  for (char ch : tail)
    if (static_cast<unsigned char>(ch) >= 0x80) return out;  // never cut a character in half
  return out + std::string(tail);
}

bool is_loopback_address(std::string_view url) {
  std::string_view host = host_of(url);
  return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

void to_json(nlohmann::ordered_json& j, const PushChannel& c) {
  j = nlohmann::ordered_json::object();
  j["id"] = c.id;
  j["kind"] = kind_name(c.kind);
  j["name"] = c.name;
  j["enabled"] = c.enabled;
  j["min_level"] = c.min_level;
  j["codes"] = c.codes;
  j["quiet_start"] = c.quiet_start;
  j["quiet_end"] = c.quiet_end;
  j["url"] = c.url;
  j["secret"] = c.secret;
  j["token"] = c.token;
  j["topic"] = c.topic;
  j["proxy"] = c.proxy;
  j["username"] = c.username;
  j["password"] = c.password;
  j["from"] = c.from;
  j["to"] = c.to;
}

nlohmann::ordered_json masked_json(const PushChannel& c) {
  nlohmann::ordered_json j;
  to_json(j, c);
  j["label"] = kind_label(c.kind);
  j["needs_key"] = needs_key(c);
  if (url_is_secret(c.kind) || has_user_info(c.url)) {
    std::string_view scheme = scheme_of(c.url);
    std::string_view host = host_of(c.url);
    j["url"] = c.url.empty() ? "" : std::string(scheme) + "://" + std::string(host) + "/" + mask_secret(c.url);
  }
  j["secret"] = mask_secret(c.secret);
  j["token"] = mask_secret(c.token);
  j["proxy"] = mask_secret(c.proxy);
  j["password"] = mask_secret(c.password);
  if (c.kind == ChannelKind::ntfy) j["topic"] = mask_secret(c.topic);
  return j;
}

std::optional<PushChannel> channel_from_json(const nlohmann::json& v) {
  if (!v.is_object()) return std::nullopt;
  auto kind = kind_from_name(read_text(v, "kind"));
  if (!kind) return std::nullopt;
  PushChannel c;
  c.kind = *kind;
  c.id = read_text(v, "id");
  c.name = read_text(v, "name");
  if (auto it = v.find("enabled"); it != v.end() && it->is_boolean()) c.enabled = it->get<bool>();
  if (std::string level = read_text(v, "min_level"); !level.empty()) c.min_level = level;
  c.codes = read_texts(v, "codes");
  c.quiet_start = read_text(v, "quiet_start");
  c.quiet_end = read_text(v, "quiet_end");
  c.url = read_text(v, "url");
  c.secret = read_text(v, "secret");
  c.token = read_text(v, "token");
  c.topic = read_text(v, "topic");
  c.proxy = read_text(v, "proxy");
  c.username = read_text(v, "username");
  c.password = read_text(v, "password");
  c.from = read_text(v, "from");
  c.to = read_texts(v, "to");
  return c;
}

}  // namespace ferrant::push
