#pragma once
// The two drivers behind open_database().
#include <memory>
#include <string>

#include "database.h"

namespace ferrant::account {

/// A SQLite database in the file `path` (created with its folder) or ":memory:"; throws DatabaseError.
std::unique_ptr<Database> open_sqlite(const std::string& path);

/// A pool of up to `connections` PostgreSQL connections to `url`; throws DatabaseError when the
/// first connection fails.
std::unique_ptr<Database> open_postgresql(const std::string& url, int connections);

}  // namespace ferrant::account
