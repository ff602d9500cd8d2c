#pragma once
// A fresh, empty account database for one test: a SQLite file in a temporary folder, or a schema
// of its own on the PostgreSQL server named by FERRANT_TEST_POSTGRES_URL (started by
// scripts/with-postgres; `make test` always provides it). Without that variable the PostgreSQL
// cases skip.
#include <cstdlib>
#include <memory>
#include <string>

#include "account/database.h"
#include "account/secrets.h"
#include "support/temp_dir.h"

namespace ferrant::account::testing {

class TestDatabase {
 public:
  /// `kind` is "sqlite" or "postgresql"; url() is "" when PostgreSQL is not available.
  explicit TestDatabase(const std::string& kind) {
    if (kind == "sqlite") {
      url_ = "sqlite:" + (dir_ / "account.sqlite3").string();
      return;
    }
    const char* base = std::getenv("FERRANT_TEST_POSTGRES_URL");
    if (!base || !*base) return;
    admin_ = open_database(base, 1);
    schema_ = "t_" + random_hex(8);
    admin_->run("CREATE SCHEMA " + schema_);  // a generated name: hex digits only
    std::string b(base);
    url_ = b + (b.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + schema_;
  }
  ~TestDatabase() {
    if (admin_) {
      try {
        admin_->run("DROP SCHEMA " + schema_ + " CASCADE");
      } catch (const DatabaseError&) {
        // The server is gone already: its folder goes with it.
      }
    }
  }
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  const std::string& url() const { return url_; }
  /// One more connection pool on the same database (another instance of the service).
  std::unique_ptr<Database> open(int connections = 4) const { return open_database(url_, connections); }

 private:
  ferrant::testing::TempDir dir_;
  std::unique_ptr<Database> admin_;
  std::string schema_;
  std::string url_;
};

}  // namespace ferrant::account::testing
