#include "api/quote_client.h"

#include <curl/curl.h>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "api/curl_handle.h"
#include "api/json_read.h"
#include "api/transport.h"

namespace ferrant::api {

namespace {

// The user agent every quote request presents; the services answer browsers only.
constexpr const char* kUserAgent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";
// Real answers are at most a few hundred KB; a larger body is a body failure.
constexpr std::size_t kMaxBodyBytes = 8u << 20;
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

// "https://host:port" of an address: the part a connection is kept for.
std::string origin_of(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  return url.substr(0, url.find_first_of("/?#", scheme + 3));
}

// The failure of a transfer that libcurl ended with `code`. An answer that began (a status line
// arrived) but whose body could not be read is a body failure; everything before it, a time-out,
// a refused redirect and headers too large to take are request failures.
FetchFailure classify(const CurlHandle& handle, CURLcode code, const BodySink& sink) {
  CURL* h = handle.get();
  std::string why = handle.error_text(code);
  if (sink.overflow)
    return {FetchFailureKind::body, "the answer's body is larger than " + std::to_string(kMaxBodyBytes) + " bytes"};
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  switch (code) {
    case CURLE_TOO_MANY_REDIRECTS:
      return {FetchFailureKind::request,
              "more than " + std::to_string(kMaxRedirects) + " redirects (a redirect loop?): " + why};
    case CURLE_UNSUPPORTED_PROTOCOL: {
      // After a refused redirect the effective address is the one it pointed to.
      char* target = nullptr;
      curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &target);
      std::string to = target ? std::string(target).substr(0, std::string(target).find(':')) : std::string();
      if (to == "http" || to == "https") to.clear();
      if (status >= 300 && status < 400)
        return {FetchFailureKind::request,
                "a redirect to another protocol" + (to.empty() ? std::string() : " (" + to.substr(0, 16) + ")") +
                    " was refused: only HTTP and HTTPS are followed"};
      return {FetchFailureKind::request, std::move(why)};
    }
    case CURLE_OUT_OF_MEMORY: {
      // What libcurl 7.88 reports for a header line above its limit of 100 KB, before any body.
      curl_off_t body = 0;
      curl_easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &body);
      if (body == 0)
        return {FetchFailureKind::request, "the answer's headers are larger than the HTTP client accepts (100 KB a line)"};
      return {FetchFailureKind::body, std::move(why)};
    }
    // No connection to the address (after a redirect the status is the redirect's own).
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
      return {FetchFailureKind::request, std::move(why)};
    case CURLE_SSL_CACERT_BADFILE:
      return {FetchFailureKind::request, "the certificates to trust could not be read: " + why};
    default:
      return {status != 0 ? FetchFailureKind::body : FetchFailureKind::request, std::move(why)};
  }
}

}  // namespace

Result<JsonDoc, FetchFailure> parse_json_body(std::string_view body) {
  auto doc = parse_json(body);
  if (!doc) return Result<JsonDoc, FetchFailure>::failure({FetchFailureKind::body, doc.error()});
  return std::move(doc).value();
}

struct QuoteClient::Impl {
  QuoteSettings settings;
  std::optional<CurlHandle> handle;  // taken at the first fetch, for its address's connection
  std::string origin;

  ~Impl() {
    if (handle && *handle) Transport::of(settings.ca_file).give_back(handle->release(), std::move(origin));
  }

  // The handle for `url`, configured from the settings on first use; nullptr when there is none.
  CURL* handle_for(const std::string& url) {
    if (handle) return handle->get();
    Transport& shared = Transport::of(settings.ca_file);
    origin = origin_of(url);
    CurlHandle& c = handle.emplace(shared.take(origin));
    if (!c) {
      handle.reset();
      return nullptr;
    }
    CURL* h = c.get();
    c.follow_redirects(kMaxRedirects);
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &append_body);
    // Accept "*/*" is libcurl's own default header; the other two come from here.
    c.user_agent(kUserAgent);
    curl_easy_setopt(h, CURLOPT_REFERER, settings.referer.c_str());
    if (settings.timeout_ms > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, settings.timeout_ms);
    if (shared.share()) curl_easy_setopt(h, CURLOPT_SHARE, shared.share());
    shared.trust().apply(h);
    return h;
  }
};

QuoteClient::QuoteClient(const QuoteSettings& settings) : impl_(std::make_unique<Impl>()) {
  impl_->settings = settings;
}

QuoteClient::~QuoteClient() = default;

Result<JsonDoc, FetchFailure> QuoteClient::fetch_json(const std::string& url) {
  auto body = fetch_text(url);
  if (!body) return Result<JsonDoc, FetchFailure>::failure(body.error());
  return parse_json_body(body.value());
}

Result<std::string, FetchFailure> QuoteClient::fetch_text(const std::string& url) {
  using R = Result<std::string, FetchFailure>;
  CURL* h = impl_->handle_for(url);
  if (!h) return R::failure({FetchFailureKind::request, "the HTTP client could not be created"});
  BodySink sink;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  const CURLcode code = impl_->handle->perform();
  curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
  if (code != CURLE_OK) return R::failure(classify(*impl_->handle, code, sink));
  return std::move(sink.text);
}

void drop_idle_connections() { Transport::drop_all_idle(); }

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
