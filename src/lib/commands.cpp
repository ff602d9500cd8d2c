#include "lib/commands.h"

#include <array>

#include "lib/json_text.h"

namespace ferrant::lib {

namespace {

// The reader's description of a value that does not fit, in the words of a typed JSON reader.
std::string describe_mismatch(const nlohmann::json& v, std::string_view expected) {
  std::string found;
  std::string kind = "invalid type";
  switch (v.type()) {
    case nlohmann::json::value_t::string: found = "string " + v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); break;
    case nlohmann::json::value_t::boolean: found = std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`"; break;
    case nlohmann::json::value_t::number_float: found = "floating point `" + v.dump() + "`"; break;
    case nlohmann::json::value_t::number_integer:
      // A negative integer is the right type for an unsigned key, only out of its range; for a
      // text or any other key it is of the wrong type like every other number.
      if (expected == "usize") kind = "invalid value";
      found = "integer `" + v.dump() + "`";
      break;
    case nlohmann::json::value_t::number_unsigned: found = "integer `" + v.dump() + "`"; break;
    case nlohmann::json::value_t::array: found = "sequence"; break;
    case nlohmann::json::value_t::object: found = "map"; break;
    default: found = "unit value"; break;
  }
  return kind + ": " + found + ", expected " + std::string(expected);
}

class ArgReader {
 public:
  ArgReader(std::string_view command, const nlohmann::json& args) : command_(command), args_(args) {}

  // nullptr when the key is missing or null.
  const nlohmann::json* find(const char* key) const {
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(key);
    if (it == args_.end() || it->is_null()) return nullptr;
    return &*it;
  }

  std::optional<std::string> text(const char* key) const {
    const nlohmann::json* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) throw ArgumentError{key, describe_mismatch(*v, "a string")};
    return v->get<std::string>();
  }

  std::string required_text(const char* key) const {
    auto v = text(key);
    if (!v) throw ArgumentError{key, "command " + std::string(command_) + " missing required key " + key};
    return *v;
  }

  std::optional<double> number(const char* key) const {
    const nlohmann::json* v = find(key);
    if (!v) return std::nullopt;
    if (!v->is_number()) throw ArgumentError{key, describe_mismatch(*v, "f64")};
    return v->get<double>();
  }

  std::optional<std::uint64_t> unsigned_int(const char* key) const {
    const nlohmann::json* v = find(key);
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return v->get<std::uint64_t>();
    throw ArgumentError{key, describe_mismatch(*v, "usize")};
  }

  std::optional<std::int64_t> signed_int(const char* key) const {
    const nlohmann::json* v = find(key);
    if (!v) return std::nullopt;
    if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
    if (v->is_number_unsigned() && v->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
      return v->get<std::int64_t>();
    if (v->is_number_unsigned()) throw ArgumentError{key, "invalid value: integer `" + v->dump() + "`, expected i64"};
    throw ArgumentError{key, describe_mismatch(*v, "i64")};
  }

  SurgeOverrides surge() const {
    SurgeOverrides s;
    s.preset = text("preset");
    s.score_threshold = number("scoreThreshold");
    s.major_spike_ratio = number("majorSpikeRatio");
    s.confirm_window = unsigned_int("confirmWindow");
    s.level_l1 = number("levelL1");
    s.level_l2 = number("levelL2");
    s.level_l3 = number("levelL3");
    return s;
  }

 private:
  std::string_view command_;
  const nlohmann::json& args_;
};

using Handler = nlohmann::ordered_json (*)(const nlohmann::json&, CommandContext&);

struct CommandEntry {
  std::string_view name;
  Handler run;
};

constexpr std::array<CommandEntry, 6> kCommands{{
    {"search_stocks", [](const nlohmann::json& a, CommandContext& c) { return search_stocks(decode_search_args(a), c); }},
    {"analyze_stock", [](const nlohmann::json& a, CommandContext& c) { return analyze_stock(decode_analyze_args(a), c); }},
    {"detect_track", [](const nlohmann::json& a, CommandContext& c) { return detect_track(decode_detect_args(a), c); }},
    {"auto_pick", [](const nlohmann::json& a, CommandContext& c) { return auto_pick(decode_auto_pick_args(a), c); }},
    {"check_for_updates", [](const nlohmann::json&, CommandContext& c) { return check_for_updates(c); }},
    {"install_latest_update", [](const nlohmann::json&, CommandContext& c) { return install_latest_update(c); }},
}};

}  // namespace

// Keys are read in the order of each command's argument list, so the first bad key is reported.
SearchArgs decode_search_args(const nlohmann::json& args) {
  ArgReader r("search_stocks", args);
  SearchArgs a;
  a.keyword = r.required_text("keyword");
  a.limit = r.unsigned_int("limit").value_or(a.limit);
  return a;
}

AnalyzeArgs decode_analyze_args(const nlohmann::json& args) {
  ArgReader r("analyze_stock", args);
  AnalyzeArgs a;
  a.code = r.required_text("code");
  a.name = r.text("name");
  a.surge = r.surge();
  a.top = r.unsigned_int("top").value_or(a.top);
  return a;
}

DetectArgs decode_detect_args(const nlohmann::json& args) {
  ArgReader r("detect_track", args);
  DetectArgs a;
  a.code = r.required_text("code");
  a.name = r.text("name");
  a.compare_interval = r.signed_int("compareInterval").value_or(a.compare_interval);
  return a;
}

AutoPickArgs decode_auto_pick_args(const nlohmann::json& args) {
  ArgReader r("auto_pick", args);
  AutoPickArgs a;
  a.surge = r.surge();
  a.universe_limit = r.unsigned_int("universeLimit").value_or(a.universe_limit);
  a.pick_top = r.unsigned_int("pickTop").value_or(a.pick_top);
  return a;
}

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const auto& c : kCommands) names.push_back(c.name);
  return names;
}

CommandAnswer run_command(std::string_view name, const nlohmann::json& args, CommandContext& ctx) {
  const CommandEntry* entry = nullptr;
  for (const auto& c : kCommands)
    if (c.name == name) entry = &c;
  if (!entry) return {CommandAnswer::Kind::unknown_command, "unknown command `" + std::string(name) + "`"};

  // The one place where command failures are caught and turned into answers.
  try {
    nlohmann::ordered_json result = entry->run(args, ctx);
    return {CommandAnswer::Kind::ok, to_json_text(result)};
  } catch (const ArgumentError& e) {
    return {CommandAnswer::Kind::error, e.text(name)};
  } catch (const CommandError& e) {
    return {CommandAnswer::Kind::error, e.what()};
  } catch (const std::exception& e) {
    return {CommandAnswer::Kind::error, "command " + std::string(name) + " failed: " + e.what()};
  } catch (...) {
    return {CommandAnswer::Kind::error, "command " + std::string(name) + " failed"};
  }
}

}  // namespace ferrant::lib
