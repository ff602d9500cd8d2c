#pragma once
// One configured push channel: where alerts go, which of them, and the secrets it needs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/result.h"

namespace ferrant::push {

enum class ChannelKind { wecom, dingtalk, feishu, serverchan, bark, ntfy, telegram, email };

struct PushChannel {
  std::string id;
  ChannelKind kind = ChannelKind::wecom;
  std::string name;
  bool enabled = true;
  std::string min_level = "L1";        // "L1", "L2" or "L3"
  std::vector<std::string> codes;      // only these stocks; empty: every stock
  std::string quiet_start, quiet_end;  // "HH:MM" local time; both empty: no quiet hours
  std::string url;     // webhook (企业微信, 钉钉, 飞书), server base (others), smtp(s):// (e-mail)
  std::string secret;  // signing secret (钉钉, 飞书)
  std::string token;   // SendKey, Bark device key, ntfy access token, Telegram bot token
  std::string topic;   // ntfy topic, Telegram chat id
  std::string proxy;   // Telegram only, e.g. socks5h://127.0.0.1:1080
  std::string username, password, from;  // e-mail
  std::vector<std::string> to;           // e-mail
};

/// A change from the page: a field left absent keeps the stored value; a secret given as ""
/// clears it (the page never sees secrets, so it sends one only when the user typed it).
struct ChannelEdit {
  std::optional<std::string> id, kind, name, min_level, quiet_start, quiet_end, topic, username, from;
  std::optional<bool> enabled;
  std::optional<std::vector<std::string>> codes, to;
  std::optional<std::string> url, secret, token, proxy, password;  // secrets
};

/// "wecom", "dingtalk", ...; nullopt for any other name.
std::optional<ChannelKind> kind_from_name(std::string_view name);
const char* kind_name(ChannelKind kind);
/// The Chinese name shown to the user ("企业微信", "钉钉", ...).
const char* kind_label(ChannelKind kind);

/// `stored` with `edit` laid over it; an unknown kind name keeps the stored kind.
PushChannel apply_edit(PushChannel stored, const ChannelEdit& edit);

/// Succeeds when the channel can send; otherwise fails with what is missing or wrong, in Chinese.
api::Result<void> validate(const PushChannel& channel);
/// The part of validate() that does not look at where the channel sends: its name, level, quiet
/// hours and stocks.
api::Result<void> validate_routing(const PushChannel& channel);
/// True when the channel lacks what its kind needs to send (a channel whose routing came from
/// another machine, without its address or keys): it sends nothing until they are entered here.
bool needs_key(const PushChannel& channel);
/// A channel id as this machine makes them and another machine's may bring: 1 to 64 ASCII
/// letters, digits, '-' and '_'.
bool valid_channel_id(std::string_view id);

/// The secret values the channel holds (never empty texts).
std::vector<std::string> secrets_of(const PushChannel& channel);
/// `text` with every secret of the channel and every one of `extra` (also URL-escaped) replaced by "***".
std::string redact(std::string text, const PushChannel& channel, const std::vector<std::string>& extra = {});
/// What the page may see of a secret: "" when unset, else "••••" and at most its last 4 characters.
std::string mask_secret(std::string_view value);
/// True for http(s)/smtp(s) addresses whose host is 127.0.0.1, ::1 or localhost.
bool is_loopback_address(std::string_view url);

/// The whole record, secrets included (for push.json only).
void to_json(nlohmann::ordered_json& out, const PushChannel& channel);
/// The record for the page: secrets masked, plus `label` and `needs_key`.
nlohmann::ordered_json masked_json(const PushChannel& channel);
/// A record read back from push.json; wrong types count as missing, an unknown kind gives nullopt.
std::optional<PushChannel> channel_from_json(const nlohmann::json& value);

}  // namespace ferrant::push
