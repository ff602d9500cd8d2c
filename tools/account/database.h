#pragma once
// One small SQL interface with two drivers: SQLite (one file, one process) and PostgreSQL (shared
// by several instances). Statements are written once, with $1, $2, ... placeholders, for both.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ferrant::account {

/// Thrown by every driver call that fails; the text never holds a password.
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string>;
using SqlParams = std::vector<SqlValue>;

struct SqlResult {
  std::vector<std::vector<std::optional<std::string>>> rows;  // every column as text; NULL empty
  std::int64_t affected = 0;                                   // rows changed by the statement

  /// The integer in row `r`, column `c`; 0 when it is missing, NULL or not a number.
  std::int64_t integer(std::size_t r = 0, std::size_t c = 0) const;
  /// The text in row `r`, column `c`; "" when it is missing or NULL.
  std::string text(std::size_t r = 0, std::size_t c = 0) const;
};

class Database {
 public:
  virtual ~Database() = default;
  /// Runs one parametrised statement; throws DatabaseError when it fails.
  virtual SqlResult run(std::string_view sql, const SqlParams& params = {}) = 0;
  /// Runs `body` inside one transaction on one connection; rolled back (and rethrown) when it throws.
  virtual void transaction(const std::function<void(Database&)>& body) = 0;
  /// "sqlite" or "postgresql".
  virtual std::string_view kind() const = 0;
};

/// Opens `sqlite:PATH`, `sqlite::memory:` or `postgresql://...` (also `postgres://`); throws
/// DatabaseError when the address is of neither kind or the database cannot be opened.
std::unique_ptr<Database> open_database(const std::string& url, int connections = 8);

/// The address without its password (for messages): "postgresql://user@host/db" or the SQLite path.
std::string describe_database(const std::string& url);

}  // namespace ferrant::account
