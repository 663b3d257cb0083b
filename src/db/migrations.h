// The schema of Vimra's database as a list of numbered migrations, and the
// runner that brings a database file up to that list.
//
// The texts of migrations/*.sql are compiled into the program byte for byte
// (the build generates a source from them), because their exact bytes are part
// of the database format: the runner records a SHA-384 checksum of each text it
// applies and refuses a database whose applied texts have changed since, or
// whose applied versions the list no longer has. A released migration is
// therefore never edited; a change of the schema is a new migration at the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace vimra::db {

class Connection;

// One forward step of the schema. There are no reverse steps.
struct Migration {
  int64_t version = 0;
  std::string description;
  std::string sql;  // the exact bytes of the script, CRLF line ends and comments included
};

// The ten migrations of Vimra's database, in version order.
std::vector<Migration> vimra_migrations();

// The bookkeeping table the runner keeps in each database: one row per applied
// migration (version, description, installed_on, success, checksum,
// execution_time in nanoseconds).
inline constexpr std::string_view kMigrationsTable = "_migrations";

// SHA-384 of `text` (48 bytes).
std::string checksum(std::string_view text);

// Applies the migrations of `list` that `db` has not recorded, each in a
// transaction of its own, after checking every recorded one against the list.
// The error is one of the runner's refusals or "while executing migration N:
// <engine message>"; a refusal leaves the database untouched, a failed
// migration leaves it as it was before that migration. The bookkeeping table
// is created in the transaction of the first migration applied, so a file on
// which the first migration fails keeps no trace of the runner either.
Status migrate(Connection& db, std::vector<Migration> list);

}  // namespace vimra::db
