#include "api/quote_client.h"

// Placeholder until the quote client lands: every fetch is a request failure.
namespace ferrant::api {

struct QuoteClient::Impl {};
QuoteClient::QuoteClient(const QuoteSettings&) : impl_(std::make_unique<Impl>()) {}
QuoteClient::~QuoteClient() = default;
std::variant<nlohmann::json, FetchFailure> QuoteClient::fetch_json(const std::string&) {
  return FetchFailure{FetchFailureKind::request, "not yet available"};
}
std::unique_ptr<QuoteClient> build_quote_client(const QuoteSettings& settings) {
  return std::make_unique<QuoteClient>(settings);
}
std::string encode_query_value(std::string_view text) { return std::string(text); }

}  // namespace ferrant::api
