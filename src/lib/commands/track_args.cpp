#include "lib/commands/track_args.h"

namespace ferrant::lib {

namespace {

bool sensitivity_name(std::string_view text) { return engine::track_preset(text).has_value(); }

constexpr const char* kThresholdKeys[] = {"volumeRatio", "volumeRatioHigh", "priceMove",
                                          "priceMoveHigh", "changeShift", "dropFromHigh"};

}  // namespace

engine::TrackThresholds read_track_thresholds(const ArgReader& args) {
  const auto preset = args.checked_text("sensitivity", &sensitivity_name, R"("loose", "balanced" or "strict")");
  engine::TrackThresholds t = engine::track_preset(preset.value_or("balanced")).value_or(engine::TrackThresholds{});
  t.volume = args.positive_number("volumeRatio").value_or(t.volume);
  t.volume_high = args.positive_number("volumeRatioHigh").value_or(t.volume_high);
  t.price = args.positive_number("priceMove").value_or(t.price);
  t.price_high = args.positive_number("priceMoveHigh").value_or(t.price_high);
  t.shift = args.positive_number("changeShift").value_or(t.shift);
  t.drop = args.positive_number("dropFromHigh").value_or(t.drop);
  return t;
}

bool has_custom_thresholds(const nlohmann::json& args) {
  if (!args.is_object()) return false;
  for (const char* key : kThresholdKeys) {
    auto it = args.find(key);
    if (it != args.end() && !it->is_null()) return true;
  }
  return false;
}

}  // namespace ferrant::lib
