// The simulated update server. At start-up it makes its own minisign key pair (there is no
// built-in key) and signs the installer it serves with it, the trusted comment naming the offered
// version, this platform and the installer's SHA-256 as a real release's does.
//
// Options (--name=value):
//   --update-version=V         version offered by the manifest (default: the app's own, so
//                              nothing is newer)
//   --update-notes=TEXT        release notes ("none": no `notes` member)
//   --update-pub-date=RFC3339  publication date (default: the start time; "none": no member)
//   --update-file=PATH         installer served (default: a small shell script naming V)
//   --update-pubkey-file=PATH  where to write the public key, as the base64 text that
//                              FERRANT_UPDATE_PUBKEY takes
//   --update-chunk-bytes=N     bytes per chunk of the download (default 65536)
//   --update-chunk-ms=N        pause before each chunk, so progress can be watched (default 0)
//   --update-bad-signature     the signature is made over other bytes: verification fails
//   --update-no-platform       `platforms` holds only an entry for another platform
//   --update-platform=KEY      the platform offered and signed for (default: this build's), such
//                              as windows-x86_64 for the Windows program under wine
//   --update-top-level         no `platforms`: url and signature at the top level
//   --update-no-length         the download announces no size (chunked transfer)
//   --update-break-at=N        the download announces its size, then breaks off after N bytes
// Routes: GET /updates/latest.json, GET /updates/download/{file}, GET /sim/update (status text),
// GET /sim/update/pubkey.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "lib/settings.h"
#include "sim.h"
#include "update_signing.h"
#include "updater/updater.h"

namespace ferrant::sim {

namespace {

struct UpdateSim {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string file_name;
  std::string content;
  std::string signature;
  std::string pubkey;
  std::string download_url;
  std::size_t chunk_bytes = 65536;
  int chunk_ms = 0;
  bool bad_signature = false;
  bool no_platform = false;
  std::string platform;  // offered and signed for
  bool top_level = false;
  bool no_length = false;
  std::optional<std::size_t> break_at;
};

bool flag(const SimContext& ctx, const std::string& name) {
  std::string v = ctx.option(name, "0");
  return v != "0" && v != "false" && v != "no";
}

std::uint64_t number_option(const SimContext& ctx, const std::string& name, std::uint64_t fallback) {
  std::string v = ctx.option(name);
  if (v.empty()) return fallback;
  char* end = nullptr;
  unsigned long long n = std::strtoull(v.c_str(), &end, 10);
  if (*end != '\0') {
    std::cerr << "ferrant-sim: --" << name << " needs a number, not " << v << '\n';
    std::exit(2);
  }
  return n;
}

std::string now_rfc3339() {
  std::time_t now = std::time(nullptr);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  return text;
}

nlohmann::ordered_json manifest(const UpdateSim& sim) {
  nlohmann::ordered_json doc;
  doc["version"] = sim.version;
  if (sim.notes) doc["notes"] = *sim.notes;
  if (sim.pub_date) doc["pub_date"] = *sim.pub_date;
  nlohmann::ordered_json entry{{"url", sim.download_url}, {"signature", sim.signature}};
  if (sim.top_level) {
    doc["url"] = sim.download_url;
    doc["signature"] = sim.signature;
  } else {
    std::string key = sim.no_platform ? (sim.platform == "windows-x86_64" ? "linux-x86_64" : "windows-x86_64") : sim.platform;
    doc["platforms"] = {{key, entry}};
  }
  return doc;
}

std::string status_text(const UpdateSim& sim) {
  std::ostringstream out;
  out << "ferrant-sim update server\n"
      << "manifest: /updates/latest.json\n"
      << "offered version: " << sim.version << '\n'
      << "installer: " << sim.download_url << " (" << sim.content.size() << " bytes)\n"
      << "public key (FERRANT_UPDATE_PUBKEY): " << sim.pubkey << '\n'
      << "bad signature: " << (sim.bad_signature ? "yes" : "no") << '\n'
      << "platform entry: " << (sim.top_level ? "top level" : sim.no_platform ? "missing" : sim.platform) << '\n'
      << "announces size: " << (sim.no_length ? "no" : "yes") << '\n'
      << "breaks off after: " << (sim.break_at ? std::to_string(*sim.break_at) + " bytes" : "never") << '\n'
      << "chunk: " << sim.chunk_bytes << " bytes every " << sim.chunk_ms << " ms\n";
  return out.str();
}

}  // namespace

void register_update_routes(httplib::Server& server, SimContext& ctx) {
  auto sim = std::make_shared<UpdateSim>();
  sim->version = ctx.option("update-version", lib::app_version());
  std::string notes = ctx.option("update-notes", "模拟更新 " + sim->version + "：修复已知问题，提升稳定性。");
  if (notes != "none") sim->notes = notes;
  std::string pub_date = ctx.option("update-pub-date", now_rfc3339());
  if (pub_date != "none") sim->pub_date = pub_date;
  sim->file_name = "ferrant-" + sim->version;
  if (std::string path = ctx.option("update-file"); !path.empty()) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::cerr << "ferrant-sim: cannot read --update-file=" << path << '\n';
      std::exit(2);
    }
    sim->content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    sim->content = "#!/bin/sh\necho \"Tidewell " + sim->version + " (simulated update)\"\n";
  }
  sim->chunk_bytes = std::max<std::uint64_t>(1, number_option(ctx, "update-chunk-bytes", 65536));
  sim->chunk_ms = static_cast<int>(number_option(ctx, "update-chunk-ms", 0));
  sim->bad_signature = flag(ctx, "update-bad-signature");
  sim->no_platform = flag(ctx, "update-no-platform");
  sim->platform = ctx.option("update-platform").empty() ? updater::platform_key() : ctx.option("update-platform");
  sim->top_level = flag(ctx, "update-top-level");
  sim->no_length = flag(ctx, "update-no-length");
  if (!ctx.option("update-break-at").empty()) sim->break_at = number_option(ctx, "update-break-at", 0);
  sim->download_url = ctx.base_url + "/updates/download/" + sim->file_name;

  SigningKey key = make_signing_key();
  sim->pubkey = public_key_base64(key);
  std::string signed_bytes = sim->content;
  if (sim->bad_signature) signed_bytes += "tampered";  // a valid signature, but of other bytes
  std::string comment = "timestamp:" + std::to_string(std::time(nullptr)) + " " +
                        updater::format_release_comment({lib::kProductName, sim->version, sim->platform,
                                                         sha256_hex(signed_bytes)}) +
                        " file:" + sim->file_name;
  sim->signature = sign_base64(key, signed_bytes, comment);
  if (std::string path = ctx.option("update-pubkey-file"); !path.empty()) {
    std::ofstream out(path);
    out << sim->pubkey << '\n';
    if (!out) {
      std::cerr << "ferrant-sim: cannot write --update-pubkey-file=" << path << '\n';
      std::exit(2);
    }
  }

  server.Get("/updates/latest.json", [sim](const httplib::Request&, httplib::Response& res) {
    res.set_content(manifest(*sim).dump(), "application/json");
  });
  server.Get("/sim/update", [sim](const httplib::Request&, httplib::Response& res) {
    res.set_content(status_text(*sim), "text/plain; charset=utf-8");
  });
  server.Get("/sim/update/pubkey", [sim](const httplib::Request&, httplib::Response& res) {
    res.set_content(sim->pubkey, "text/plain");
  });
  server.Get("/updates/download/" + sim->file_name, [sim](const httplib::Request&, httplib::Response& res) {
    // One chunk per call, with the optional pause first; false ends the transfer early.
    auto send_chunk = [sim](std::size_t offset, httplib::DataSink& sink) {
      if (sim->chunk_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sim->chunk_ms));
      std::size_t end = std::min(sim->content.size(), offset + sim->chunk_bytes);
      if (sim->break_at) end = std::min(end, *sim->break_at);
      if (offset >= end) return false;
      return sink.write(sim->content.data() + offset, end - offset);
    };
    if (sim->no_length) {
      res.set_chunked_content_provider("application/octet-stream", [sim, send_chunk](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= sim->content.size()) {
          sink.done();
          return true;
        }
        return send_chunk(offset, sink);
      });
    } else {
      res.set_content_provider(sim->content.size(), "application/octet-stream",
                               [send_chunk](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 return send_chunk(offset, sink);
                               });
    }
  });
}

}  // namespace ferrant::sim
