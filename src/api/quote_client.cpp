#include "api/quote_client.h"

#include <curl/curl.h>

#include <cstddef>

namespace ferrant::api {

namespace {

// The user agent every quote request presents; the services answer browsers only.
constexpr const char* kUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";
// Far above any real answer (a 500-row market list is about 60 kB); a larger body is a body failure.
constexpr std::size_t kMaxBodyBytes = 32u << 20;
constexpr long kMaxRedirects = 10;

struct BodySink {
  std::string text;
  bool overflow = false;
};

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t n = size * count;
  if (sink->text.size() + n > kMaxBodyBytes) {
    sink->overflow = true;
    return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
  }
  sink->text.append(data, n);
  return n;
}

// Builds the DOM like json::parse but keeps the reader's description of a syntax error as a value.
class CapturingDomParser {
 public:
  using Json = nlohmann::json;
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit CapturingDomParser(Json& root) : dom_(root, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) { return dom_.number_float(v, s); }
  bool string(string_t& v) { return dom_.string(v); }
  bool binary(binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) { return dom_.start_object(n); }
  bool key(string_t& v) { return dom_.key(v); }
  bool end_object() { return dom_.end_object(); }
  bool start_array(std::size_t n) { return dom_.start_array(n); }
  bool end_array() { return dom_.end_array(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = ex.what();
    return false;
  }
  const std::string& error() const { return error_; }

 private:
  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::string error_;
};

}  // namespace

Result<nlohmann::json, FetchFailure> parse_json_body(std::string_view body) {
  nlohmann::json root;
  CapturingDomParser parser(root);
  const bool ok = nlohmann::json::sax_parse(body, &parser, nlohmann::json::input_format_t::json, true);
  if (!ok) {
    std::string why = parser.error().empty() ? "the answer is not a JSON document" : parser.error();
    return Result<nlohmann::json, FetchFailure>::failure({FetchFailureKind::body, std::move(why)});
  }
  return root;
}

struct QuoteClient::Impl {
  CURL* handle = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};

  ~Impl() {
    if (handle) curl_easy_cleanup(handle);
  }
};

QuoteClient::QuoteClient(const QuoteSettings& settings) : impl_(std::make_unique<Impl>()) {
  CURL* h = curl_easy_init();
  impl_->handle = h;
  if (!h) return;
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, impl_->error_buffer);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &append_body);
  // Accept "*/*" is libcurl's own default header; the other two come from here.
  curl_easy_setopt(h, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(h, CURLOPT_REFERER, settings.referer.c_str());
  if (settings.timeout_ms > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, settings.timeout_ms);
}

QuoteClient::~QuoteClient() = default;

Result<nlohmann::json, FetchFailure> QuoteClient::fetch_json(const std::string& url) {
  auto body = fetch_text(url);
  if (!body) return Result<nlohmann::json, FetchFailure>::failure(body.error());
  return parse_json_body(body.value());
}

Result<std::string, FetchFailure> QuoteClient::fetch_text(const std::string& url) {
  CURL* h = impl_->handle;
  using R = Result<std::string, FetchFailure>;
  if (!h) return R::failure({FetchFailureKind::request, "the HTTP client could not be created"});
  BodySink sink;
  impl_->error_buffer[0] = '\0';
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  const CURLcode code = curl_easy_perform(h);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
  if (code != CURLE_OK) {
    std::string why = impl_->error_buffer[0] != '\0' ? impl_->error_buffer : curl_easy_strerror(code);
    if (sink.overflow) why = "the answer's body is larger than " + std::to_string(kMaxBodyBytes) + " bytes";
    // An answer that began (a status line arrived) but whose body could not be read is a body
    // failure; everything before that, and any time-out, is a request failure.
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    const bool answered = status != 0 && code != CURLE_OPERATION_TIMEDOUT;
    return R::failure({answered ? FetchFailureKind::body : FetchFailureKind::request, std::move(why)});
  }
  return std::move(sink.text);
}

std::unique_ptr<QuoteClient> build_quote_client(const QuoteSettings& settings) {
  return std::make_unique<QuoteClient>(settings);
}

std::string encode_query_value(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                            b == '-' || b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0x0F]);
    }
  }
  return out;
}

}  // namespace ferrant::api
