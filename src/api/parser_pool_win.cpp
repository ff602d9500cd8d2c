// Windows: mingw-w64's thread_local objects with a destructor crash when their thread ends (seen
// under wine with GCC 12, however the runtime is linked), so each thread's pool hangs on a POSIX
// thread key (winpthreads), whose destructor frees it when the thread ends.
#include "api/parser_pool.h"

#include <pthread.h>

#include <vector>

namespace ferrant::api {

namespace {

constexpr std::size_t kKeptParserCapacity = 256u << 10;
constexpr std::size_t kKeptParsers = 2;

struct ParserPool {
  std::vector<std::unique_ptr<simdjson::dom::parser>> spare;
};

// nullptr when no key could be made: then nothing is kept.
pthread_key_t* pool_key() {
  static pthread_key_t key;
  static const bool made =
      pthread_key_create(&key, [](void* pool) { delete static_cast<ParserPool*>(pool); }) == 0;
  return made ? &key : nullptr;
}

ParserPool* this_threads_pool() {
  pthread_key_t* key = pool_key();
  if (!key) return nullptr;
  auto* pool = static_cast<ParserPool*>(pthread_getspecific(*key));
  if (!pool) {
    pool = new ParserPool;
    if (pthread_setspecific(*key, pool) != 0) {
      delete pool;
      return nullptr;
    }
  }
  return pool;
}

}  // namespace

std::unique_ptr<simdjson::dom::parser> take_parser() {
  if (ParserPool* pool = this_threads_pool(); pool && !pool->spare.empty()) {
    auto parser = std::move(pool->spare.back());
    pool->spare.pop_back();
    return parser;
  }
  return std::make_unique<simdjson::dom::parser>(simdjson::SIMDJSON_MAXSIZE_BYTES);
}

void give_back(std::unique_ptr<simdjson::dom::parser> parser) {
  if (!parser || parser->capacity() > kKeptParserCapacity) return;
  ParserPool* pool = this_threads_pool();
  if (!pool || pool->spare.size() >= kKeptParsers) return;
  pool->spare.push_back(std::move(parser));
}

}  // namespace ferrant::api
