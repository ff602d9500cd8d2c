// Minisign public keys and signatures as the update server and the build supply them; a decoded
// pair is checked against a small file, which must never verify by accident.
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

#include "fuzz_support.h"
#include "updater/minisign.h"
#include "updater/release_comment.h"

namespace {

// A small file for the run's life, removed at exit.
struct SignedFile {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("ferrant-minisign-fuzz-" + std::to_string(::getpid()));
  SignedFile() { std::ofstream(path, std::ios::binary) << "installer bytes\n"; }
  ~SignedFile() {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
};

const std::filesystem::path& signed_file() {
  static const SignedFile file;
  return file.path;
}

}  // namespace

// The input is a key text, a line feed and a signature text; both parsers also see the whole input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ferrant::updater;
  const std::string_view text = ferrant::fuzz::as_text(data, size);
  (void)decode_public_key(text);
  (void)decode_signature(text);

  const std::size_t split = text.find('\n');
  if (split == std::string_view::npos) return 0;
  auto key = decode_public_key(text.substr(0, split));
  auto sig = decode_signature(text.substr(split + 1));
  if (sig) {
    auto comment = parse_release_comment(sig.value().trusted_comment);
    ferrant::fuzz::require(comment ? comment.value().sha256.size() == 64 : !comment.error().empty(),
                           "a read release comment has a whole digest, a refused one says why");
  }
  if (key && sig) {
    auto verified = verify_file(signed_file(), sig.value(), key.value());
    ferrant::fuzz::require(!verified && !verified.error().empty(), "a forged signature does not verify");
  }
  return 0;
}
