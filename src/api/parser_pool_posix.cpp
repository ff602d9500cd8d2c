// Linux: the pool of each thread is a thread_local object, destroyed with its thread.
#include "api/parser_pool.h"

#include <vector>

namespace ferrant::api {

namespace {

constexpr std::size_t kKeptParserCapacity = 256u << 10;
constexpr std::size_t kKeptParsers = 2;

struct ParserPool {
  std::vector<std::unique_ptr<simdjson::dom::parser>> spare;
  bool alive = true;
  ~ParserPool() { alive = false; }
};
thread_local ParserPool parser_pool;

}  // namespace

std::unique_ptr<simdjson::dom::parser> take_parser() {
  if (parser_pool.alive && !parser_pool.spare.empty()) {
    auto parser = std::move(parser_pool.spare.back());
    parser_pool.spare.pop_back();
    return parser;
  }
  return std::make_unique<simdjson::dom::parser>(simdjson::SIMDJSON_MAXSIZE_BYTES);
}

void give_back(std::unique_ptr<simdjson::dom::parser> parser) {
  if (!parser || !parser_pool.alive) return;
  if (parser->capacity() > kKeptParserCapacity || parser_pool.spare.size() >= kKeptParsers) return;
  parser_pool.spare.push_back(std::move(parser));
}

}  // namespace ferrant::api
