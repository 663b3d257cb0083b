// Vimra's migration list: the embedded texts turned into Migration records.
#include "db/embedded.h"
#include "db/migrations.h"

namespace vimra::db {

std::vector<Migration> vimra_migrations() {
  std::vector<Migration> list;
  list.reserve(generated::kMigrationCount);
  for (size_t i = 0; i < generated::kMigrationCount; ++i) {
    const auto& e = generated::kMigrations[i];
    list.push_back({e.version, e.description, std::string(reinterpret_cast<const char*>(e.bytes), e.size)});
  }
  return list;
}

}  // namespace vimra::db
