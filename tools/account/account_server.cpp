/*
 * Serves HTTP/1.1 on a few I/O threads and runs the request handler on a separate pool of workers.
 * An accepted socket passes through begin(), which takes a place for its address, and becomes a
 * Session that loops through waiting, header, body, handler and answer. Pending callbacks hold the
 * Session by shared_ptr, so it ends when the last of them lets go, and its destructor gives the
 * place back. Stream work stays on the connection's strand; workers post their answer there. The
 * calls go listen(), start(), stop().
 */
#include "account_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "log.h"
#include "rate_limit.h"

namespace ferrant::account {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// In bytes. A body over its limit is answered 413; a header over its limit counts as malformed and
// is answered 400.
constexpr std::size_t kMaxBody = 64 * 1024;
constexpr std::size_t kMaxHeader = 16 * 1024;

// The value 0 to 15, or -1 for a character that is no hex digit, which url_decode uses to spot a
// broken escape.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX decoded (and '+' as a blank in a query); a broken escape stays as it is.
std::string url_decode(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text: "%41" becomes "A", while "%4" at the end is copied as
    // it is. The output is not decoded again, so "%2541" gives "%41".
    if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
      i += 2;
    } else {
      out += plus_is_space && s[i] == '+' ? ' ' : s[i];
    }
  }
  return out;
}

// Splits first and decodes afterwards, so an escaped & or = stays part of its name or value.
// "/a%20b?x=1&&y" gives the path "/a b" and the parameters x = "1" and y = ""; the empty pair
// between the two & is dropped. Repeated names are kept in their order.
void split_target(std::string_view target, HttpRequest& into) {
  auto question = target.find('?');
  // Without a question mark the position is npos and substr takes the whole target.
  into.path = url_decode(target.substr(0, question), false);
  if (question == std::string_view::npos) return;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    auto amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    if (!pair.empty()) {
      auto eq = pair.find('=');
      into.params.emplace_back(url_decode(pair.substr(0, eq), true),
                               eq == std::string_view::npos ? "" : url_decode(pair.substr(eq + 1), true));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
}

// A request that does not read as HTTP (answered 400), rather than a connection that ended or
// ran out of time (closed without an answer).
bool malformed(const beast::error_code& ec) {
  // Only Beast's HTTP category counts, so a timeout or a socket error does not get a 400.
  return ec.category() == http::make_error_code(http::error::bad_target).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

bool loopback_peer(const asio::ip::address& a) {
  if (a.is_loopback()) return true;
  return a.is_v6() && a.to_v6().is_v4_mapped() && asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).is_loopback();
}

}  // namespace

// The Asio objects are optionals so that stop() can destroy them one by one in the order they
// depend on each other.
struct AccountServer::Impl {
  RequestHandler handler;
  ServerLimits limits;
  std::optional<asio::io_context> io;
  std::optional<asio::thread_pool> workers;
  std::optional<tcp::acceptor> acceptor;
  // Paces the next accept after a failed one.
  std::optional<asio::steady_timer> retry;
  std::vector<std::thread> threads;
  // Guards `open`: places are taken on an I/O thread, but a Session may be destroyed on another
  // thread.
  std::mutex mutex;
  std::map<std::string, int> open;  // connections per address key
  bool stopped = false;

  Impl(RequestHandler h, ServerLimits l) : handler(std::move(h)), limits(l) {
    // With no I/O thread or no worker, requests would wait forever, so both counts are at least
    // one.
    if (limits.io_threads < 1) limits.io_threads = 1;
    if (limits.workers < 1) limits.workers = 1;
    io.emplace(limits.io_threads);
    workers.emplace(static_cast<std::size_t>(limits.workers));
    retry.emplace(*io);
  }

  // Takes a place for `key`; false when the address holds its limit already.
  bool take(const std::string& key) {
    std::lock_guard lock(mutex);
    // Creates the entry at zero for an address not seen before.
    int& n = open[key];
    if (limits.per_address > 0 && n >= limits.per_address) {
      if (n == 0) open.erase(key);
      return false;
    }
    ++n;
    return true;
  }
  // Must match one successful take(). The entry goes when its count reaches zero, so the map holds
  // just the addresses with open connections.
  void give_back(const std::string& key) {
    std::lock_guard lock(mutex);
    auto it = open.find(key);
    if (it != open.end() && --it->second <= 0) open.erase(it);
  }

  void accept();
  void begin(tcp::socket socket);
};

namespace {

// One connection: reads a request, hands it to the workers, writes the answer, and again.
class Session : public std::enable_shared_from_this<Session> {
 public:
  // The caller has already taken the place for `key`; an empty key means that none was taken.
  Session(tcp::socket socket, AccountServer::Impl& server, std::string key, std::string remote)
      : stream_(std::move(socket)), server_(server), key_(std::move(key)), remote_(std::move(remote)) {}
  // Runs when the last callback or worker task drops the session, so a connection whose handler is
  // still running keeps its place even if the client has left.
  ~Session() {
    if (!key_.empty()) server_.give_back(key_);
  }

  void wait_for_request() {
    if (buffer_.size() > 0) return read_header();  // the next request came with the last one
    // The idle time ends with the first bytes; read_header() then sets the shorter header
    // deadline.
    stream_.expires_after(std::chrono::milliseconds(server_.limits.idle_ms));
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      if (ec) return self->close();
      self->buffer_.commit(n);
      self->read_header();
    });
  }

 private:
  void read_header() {
    // A Beast parser reads one message, so the next request on the connection needs a new one.
    parser_.emplace();
    parser_->header_limit(kMaxHeader);
    parser_->body_limit(kMaxBody);
    // From the first byte, not per read: a byte now and then does not keep the connection.
    stream_.expires_after(std::chrono::milliseconds(server_.limits.header_ms));
    // A Content-Length over the body limit already fails here, before the body is read; a chunked
    // body shows its size only in read_rest().
    http::async_read_header(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec == http::error::body_limit) return self->refuse(413, "the body is too large");
      if (ec && malformed(ec)) return self->refuse(400, "bad request");
      if (ec) return self->close();
      self->read_body();
    });
  }

  void read_body() {
    stream_.expires_after(std::chrono::milliseconds(server_.limits.body_ms));
    auto& header = parser_->get();
    auto expect = header[http::field::expect];
    // The client holds its body back until it is told to go on. A request without a body is
    // already done here and gets no interim answer.
    if (!parser_->is_done() && beast::iequals(expect, "100-continue")) {
      // Static because the write finishes after this function has returned, and the buffer only
      // points to the text.
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(stream_, asio::buffer(kContinue), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return self->close();
        self->read_rest();
      });
      return;
    }
    read_rest();
  }

  void read_rest() {
    http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec == http::error::body_limit) return self->refuse(413, "the body is too large");
      if (ec && malformed(ec)) return self->refuse(400, "bad request");
      if (ec) return self->close();
      self->handle();
    });
  }

  void handle() {
    // Moves the message out, so the parser can go before the worker starts.
    auto message = parser_->release();
    parser_.reset();
    HttpRequest request;
    request.method = std::string(message.method_string());
    split_target(std::string_view(message.target().data(), message.target().size()), request);
    for (const auto& field : message) request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    request.body = std::move(message.body());
    request.remote_addr = remote_;
    const bool keep = message.keep_alive();
    const bool head = message.method() == http::verb::head;
    // The handler may take longer than the body deadline; write() sets a new one.
    stream_.expires_never();
    // The request moves into the task, and `self` keeps the connection alive until the answer is
    // posted.
    asio::post(*server_.workers, [self = shared_from_this(), request = std::move(request), keep, head]() mutable {
      HttpResponse answer;
      // An exception leaving a pool task would end the process; here it becomes a logged 500 with
      // a neutral text.
      try {
        answer = self->server_.handler(request);
      } catch (const std::exception& e) {
        log()->error("{} {}: {}", request.method, request.path, e.what());
        answer = HttpResponse{500, {}, error_body("internal error"), "application/json"};
      }
      // The stream is not made for use from several threads, so the answer goes back to its strand
      // to be written.
      asio::post(self->stream_.get_executor(), [self, answer = std::move(answer), keep, head]() mutable {
        self->write(std::move(answer), keep, head);
      });
    });
  }

  void write(HttpResponse answer, bool keep, bool head) {
    // A member, since the write reads it until it completes; cleared so that no header of the last
    // answer stays.
    response_ = {};
    response_.version(11);
    response_.result(static_cast<unsigned>(answer.status));
    for (auto& [name, value] : answer.headers) response_.set(name, value);
    if (!answer.content_type.empty()) response_.set(http::field::content_type, answer.content_type);
    response_.body() = std::move(answer.body);
    response_.keep_alive(keep);
    // Sets Content-Length from the body, so it has to run after the body is in place and before a
    // HEAD answer drops it.
    response_.prepare_payload();
    if (head) response_.body().clear();  // Content-Length stays the GET's
    stream_.expires_after(std::chrono::milliseconds(server_.limits.body_ms));
    http::async_write(stream_, response_, [self = shared_from_this(), keep](beast::error_code ec, std::size_t) {
      if (ec || !keep) return self->close();
      self->wait_for_request();
    });
  }

  // An answer the server makes itself; the connection ends after it (the rest of the request is
  // not read).
  void refuse(int status, const char* text) {
    parser_.reset();
    write(HttpResponse{status, {}, error_body(text), "application/json"}, false, false);
  }

  // Cancelling makes pending operations complete with an error; the socket itself closes when the
  // session is destroyed.
  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.cancel();
  }

  beast::tcp_stream stream_;
  AccountServer::Impl& server_;
  std::string key_;  // the address's place, given back at the end
  std::string remote_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::response<http::string_body> response_;
};

}  // namespace

void AccountServer::Impl::accept() {
  // The strand belongs to the new socket, so one connection's callbacks do not overlap while
  // different connections run in parallel. The next accept starts from this callback, which keeps
  // a single one pending.
  acceptor->async_accept(asio::make_strand(*io), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
    if (ec) {
      // Out of descriptors, most likely: wait for some to close instead of spinning.
      log()->warn("accept: {}", ec.message());
      retry->expires_after(std::chrono::milliseconds(100));
      retry->async_wait([this](beast::error_code e) {
        if (!e) accept();
      });
      return;
    }
    begin(std::move(socket));
    accept();
  });
}

void AccountServer::Impl::begin(tcp::socket socket) {
  beast::error_code ec;
  auto peer = socket.remote_endpoint(ec);
  // The client has gone already, so there is no address to count.
  if (ec) return;
  socket.set_option(tcp::no_delay(true), ec);
  const std::string remote = peer.address().to_string();
  std::string key;
  // For an uncapped loopback peer the key stays empty, and the destructor then gives nothing back.
  if (!(limits.loopback_uncapped && loopback_peer(peer.address()))) {
    key = address_key(remote);
    if (key.empty()) key = remote;
    if (!take(key)) {
      // A fresh socket's send buffer takes this at once; the client reads why it was refused.
      static const std::string kRefused = [] {
        std::string body = error_body("too many connections from this address");
        return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nConnection: close\r\n"
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
      }();
      // This runs in the accept callback; a blocking write to a slow client would hold up new
      // connections.
      socket.non_blocking(true, ec);
      socket.write_some(asio::buffer(kRefused), ec);
      socket.shutdown(tcp::socket::shutdown_both, ec);
      return;
    }
  }
  std::make_shared<Session>(std::move(socket), *this, std::move(key), remote)->wait_for_request();
}

AccountServer::AccountServer(RequestHandler handler, ServerLimits limits)
    : impl_(std::make_unique<Impl>(std::move(handler), limits)) {}

AccountServer::~AccountServer() { stop(); }

// `host` must be a numeric address, as make_address does not look names up. A failed step skips
// the ones after it and drops the acceptor, so start() then does nothing.
int AccountServer::listen(const std::string& host, int port) {
  beast::error_code ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec || port < 0 || port > 65535) return -1;
  tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  auto& acceptor = impl_->acceptor.emplace(*impl_->io);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    impl_->acceptor.reset();
    return -1;
  }
  return acceptor.local_endpoint().port();
}

void AccountServer::start() {
  if (!impl_->acceptor || !impl_->threads.empty()) return;
  // Queued before the threads begin: run() returns at once when the context has no work.
  impl_->accept();
  for (int i = 0; i < impl_->limits.io_threads; ++i) impl_->threads.emplace_back([this] { impl_->io->run(); });
}

void AccountServer::stop() {
  if (!impl_ || impl_->stopped) return;
  impl_->stopped = true;
  // The I/O side stops first, so no new request reaches the workers and no other thread touches
  // the acceptor below.
  impl_->io->stop();
  for (auto& t : impl_->threads) t.join();
  impl_->threads.clear();
  if (impl_->acceptor) {
    beast::error_code ignored;
    impl_->acceptor->close(ignored);
  }
  // Waits for the tasks of the workers; answers they post to the stopped context are not written.
  impl_->workers->join();
  // Handlers still queued own their sessions: destroying the pools closes those connections,
  // the workers' first (their tasks post to the I/O context).
  impl_->workers.reset();
  // Acceptor and timer refer to the I/O context and have to go before it.
  impl_->acceptor.reset();
  impl_->retry.reset();
  impl_->io.reset();
}

}  // namespace ferrant::account
