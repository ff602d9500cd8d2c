#pragma once
// The HTTP client of every quote-service request: GET, whole body parsed as JSON, two failure kinds.
#include <memory>
#include <string>
#include <string_view>

#include "api/quote_settings.h"
#include "api/result.h"

namespace ferrant::api {

class JsonDoc;  // api/json_read.h

enum class FetchFailureKind { request, body };

/// The error of a failed fetch.
struct FetchFailure {
  FetchFailureKind kind = FetchFailureKind::request;
  std::string description;  // libcurl's or the JSON reader's text
};

/// A fresh client per operation: its own options and default headers, one request at a time.
/// Successive clients reuse open connections (kept with idle libcurl handles), the DNS cache, TLS
/// sessions and the certificate store read once; nothing else carries over.
class QuoteClient {
 public:
  explicit QuoteClient(const QuoteSettings& settings);
  ~QuoteClient();
  QuoteClient(const QuoteClient&) = delete;
  QuoteClient& operator=(const QuoteClient&) = delete;

  /// One GET; the parsed JSON document (parse_json_body), or a request or body failure. The HTTP
  /// status is ignored.
  Result<JsonDoc, FetchFailure> fetch_json(const std::string& url);
  /// One GET; the whole body unparsed, or a request failure (or a body failure if it breaks off).
  Result<std::string, FetchFailure> fetch_text(const std::string& url);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Closes the connections kept for later clients (those in use stay open until their client ends).
void drop_idle_connections();

/// A fresh client configured from the settings; never fails.
std::unique_ptr<QuoteClient> build_quote_client(const QuoteSettings& settings);

/// The JSON document of an answer's body (parse_json), or a body failure with its description.
Result<JsonDoc, FetchFailure> parse_json_body(std::string_view body);

/// Percent-encodes the UTF-8 bytes of one query value (unreserved bytes kept, blank as %20).
std::string encode_query_value(std::string_view text);

}  // namespace ferrant::api
