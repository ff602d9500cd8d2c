#include "push/push_store.h"

#include <sodium.h>

#include <fstream>
#include <iterator>
#include <random>

#include <nlohmann/json.hpp>

#include "api/atomic_file.h"
#include "api/utf8_path.h"

namespace ferrant::push {

std::string push_config_path(const std::string& config_dir) { return api::utf8_text(api::utf8_path(config_dir) / "push.json"); }

api::Result<std::vector<PushChannel>> load_channels(const std::string& path) {
  using R = api::Result<std::vector<PushChannel>>;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::vector<PushChannel>{};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (!doc.is_object() || !doc.contains("channels") || !doc["channels"].is_array())
    return R::failure(path + " 不是推送通道设置文件");
  std::vector<PushChannel> out;
  for (const auto& item : doc["channels"])
    if (auto c = channel_from_json(item)) out.push_back(std::move(*c));
  return out;
}

api::Result<void> save_channels(const std::string& path, const std::vector<PushChannel>& channels) {
  nlohmann::ordered_json doc;
  doc["version"] = 1;
  doc["channels"] = nlohmann::ordered_json::array();
  for (const auto& c : channels) doc["channels"].push_back(c);
  api::AtomicFile file(path, 0600);
  file.write(doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
  return file.commit();
}

std::string new_channel_id() {
  if (sodium_init() < 0) return "ch-" + std::to_string(std::random_device{}());
  unsigned char bytes[6];
  randombytes_buf(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id = "ch-";
  for (unsigned char b : bytes) {
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

}  // namespace ferrant::push
