// The migration texts as the build embedded them (see embed_migrations.cmake).
// Internal to src/db: the rest of the program asks vimra_migrations().
#pragma once

#include <cstddef>
#include <cstdint>

namespace vimra::db::generated {

struct EmbeddedMigration {
  int64_t version;           // from the file name's number: 0003_… -> 3
  const char* description;   // from the rest of the file name: …_molnstadning.sql -> "molnstadning"
  const unsigned char* bytes;
  size_t size;
};

// In ascending version order.
extern const EmbeddedMigration kMigrations[];
extern const size_t kMigrationCount;

}  // namespace vimra::db::generated
