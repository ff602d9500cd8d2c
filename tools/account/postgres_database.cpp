// The PostgreSQL driver: a pool of libpq connections, each used by one thread at a time; every
// statement is prepared once per connection and sent with its parameters apart from its text.
#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "database.h"
#include "drivers.h"

namespace ferrant::account {

namespace {

struct Connection {
  PGconn* conn = nullptr;
  std::map<std::string, std::string, std::less<>> prepared;  // statement text -> name
  ~Connection() { PQfinish(conn); }
};

PGconn* connect(const std::string& url) {
  // Keywords before "dbname" are defaults: the address's own settings win over them.
  const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
  const char* values[] = {"5", "ferrant-account", url.c_str(), nullptr};
  PGconn* conn = PQconnectdbParams(keys, values, 1);
  if (!conn) throw DatabaseError("PostgreSQL: out of memory");
  if (PQstatus(conn) != CONNECTION_OK) {
    std::string message = PQerrorMessage(conn);
    PQfinish(conn);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    throw DatabaseError("PostgreSQL: " + message);
  }
  // NOTICEs ("relation already exists, skipping") are not for the service's log.
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  return conn;
}

std::string error_text(PGconn* conn, PGresult* res) {
  std::string message = res ? PQresultErrorMessage(res) : PQerrorMessage(conn);
  while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
  return "PostgreSQL: " + message;
}

SqlResult execute(Connection& c, std::string_view sql, const SqlParams& params) {
  auto found = c.prepared.find(sql);
  if (found == c.prepared.end()) {
    std::string name = "s" + std::to_string(c.prepared.size() + 1);
    std::string text(sql);
    PGresult* res = PQprepare(c.conn, name.c_str(), text.c_str(), 0, nullptr);
    bool ok = res && PQresultStatus(res) == PGRES_COMMAND_OK;
    std::string message = ok ? "" : error_text(c.conn, res);
    PQclear(res);
    if (!ok) throw DatabaseError(message);
    found = c.prepared.emplace(std::move(text), std::move(name)).first;
  }
  std::vector<std::string> texts(params.size());
  std::vector<const char*> values(params.size(), nullptr);
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (auto* n = std::get_if<std::int64_t>(&params[i])) texts[i] = std::to_string(*n);
    else if (auto* s = std::get_if<std::string>(&params[i])) texts[i] = *s;
    else continue;  // NULL
    values[i] = texts[i].c_str();
  }
  PGresult* res = PQexecPrepared(c.conn, found->second.c_str(), static_cast<int>(params.size()), values.data(),
                                 nullptr, nullptr, 0);
  ExecStatusType status = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    std::string message = error_text(c.conn, res);
    PQclear(res);
    throw DatabaseError(message);
  }
  SqlResult result;
  int rows = PQntuples(res), cols = PQnfields(res);
  result.rows.reserve(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r) {
    auto& row = result.rows.emplace_back();
    for (int col = 0; col < cols; ++col) {
      if (PQgetisnull(res, r, col)) row.emplace_back();
      else row.emplace_back(std::string(PQgetvalue(res, r, col), static_cast<std::size_t>(PQgetlength(res, r, col))));
    }
  }
  const char* tuples = PQcmdTuples(res);
  result.affected = tuples && *tuples ? std::stoll(tuples) : 0;
  PQclear(res);
  return result;
}

class PostgresDatabase final : public Database {
 public:
  PostgresDatabase(std::string url, int connections) : url_(std::move(url)), capacity_(connections < 1 ? 1 : connections) {
    auto first = std::make_unique<Connection>();
    first->conn = connect(url_);
    idle_.push_back(std::move(first));
    opened_ = 1;
  }

  SqlResult run(std::string_view sql, const SqlParams& params) override {
    Lease lease(*this);
    return lease.run(sql, params);
  }

  void transaction(const std::function<void(Database&)>& body) override {
    Lease lease(*this);
    Session session(lease);
    lease.run("BEGIN", {});
    try {
      body(session);
      lease.run("COMMIT", {});
    } catch (...) {
      PQclear(PQexec(lease.connection().conn, "ROLLBACK"));
      throw;
    }
  }

  std::string_view kind() const override { return "postgresql"; }

 private:
  // One connection taken from the pool for the lifetime of the lease.
  class Lease {
   public:
    explicit Lease(PostgresDatabase& pool) : pool_(pool), connection_(pool.acquire()) {}
    ~Lease() { pool_.release(std::move(connection_)); }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    SqlResult run(std::string_view sql, const SqlParams& params) { return execute(*connection_, sql, params); }
    Connection& connection() { return *connection_; }

   private:
    PostgresDatabase& pool_;
    std::unique_ptr<Connection> connection_;
  };

  class Session final : public Database {
   public:
    explicit Session(Lease& lease) : lease_(lease) {}
    SqlResult run(std::string_view sql, const SqlParams& params) override { return lease_.run(sql, params); }
    void transaction(const std::function<void(Database&)>& body) override { body(*this); }
    std::string_view kind() const override { return "postgresql"; }

   private:
    Lease& lease_;
  };

  std::unique_ptr<Connection> acquire() {
    std::unique_lock lock(mutex_);
    std::unique_ptr<Connection> c;
    if (!idle_.empty()) {
      c = std::move(idle_.back());
      idle_.pop_back();
    } else if (opened_ < capacity_) {
      ++opened_;
      lock.unlock();
      c = std::make_unique<Connection>();
      try {
        c->conn = connect(url_);
      } catch (...) {
        std::lock_guard again(mutex_);
        --opened_;
        throw;
      }
      return c;
    } else {
      if (!freed_.wait_for(lock, std::chrono::seconds(10), [this] { return !idle_.empty(); }))
        throw DatabaseError("PostgreSQL: no free connection within 10 s");
      c = std::move(idle_.back());
      idle_.pop_back();
    }
    lock.unlock();
    if (PQstatus(c->conn) != CONNECTION_OK) {  // the server went away since: connect again
      PQreset(c->conn);
      c->prepared.clear();
      if (PQstatus(c->conn) != CONNECTION_OK) {
        std::string message = error_text(c->conn, nullptr);
        release(std::move(c));
        throw DatabaseError(message);
      }
    }
    return c;
  }

  void release(std::unique_ptr<Connection> c) {
    {
      std::lock_guard lock(mutex_);
      idle_.push_back(std::move(c));
    }
    freed_.notify_one();
  }

  std::string url_;
  int capacity_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<Connection>> idle_;
  int opened_ = 0;
};

}  // namespace

std::unique_ptr<Database> open_postgresql(const std::string& url, int connections) {
  return std::make_unique<PostgresDatabase>(url, connections);
}

}  // namespace ferrant::account
