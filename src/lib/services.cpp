// The shell services of Vimra, in the order they are registered and started.
#include <filesystem>
#include <memory>

#include "db/service.h"
#include "lib/command_line.h"
#include "lib/opener_service.h"
#include "lib/run.h"
#include "lib/shortcut.h"
#include "lib/system_services.h"
#include "lib/updater_service.h"
#include "platform/single_instance.h"

namespace vimra::lib {

namespace {

std::string current_dir() {
  std::error_code ec;
  auto p = std::filesystem::current_path(ec);
  return ec ? std::string() : p.string();
}

// Registered first: a later start hands its command line over and ends here.
shell::Service single_instance_service(std::vector<std::string> args) {
  auto lock = std::make_shared<std::unique_ptr<platform::InstanceLock>>();
  shell::Service s;
  s.name = "single-instance";
  s.start = [lock, args = std::move(args)](shell::App& app) -> Result<std::optional<int>> {
    platform::InstanceMessage self{args, current_dir()};
    auto outcome = platform::InstanceLock::acquire(app.context().config.identifier, self, *lock);
    if (!outcome) return err(outcome.error());
    if (*outcome == platform::InstanceLock::Outcome::HandedOver) return std::optional<int>(0);
    (*lock)->listen([&app](platform::InstanceMessage m) {
      app.run_on_main([&app, m = std::move(m)] { on_second_instance(app, m.args, m.cwd); });
    });
    return std::optional<int>{};
  };
  return s;
}

// The program opens its database as it starts, beside the windows' own start:
// by the time a page asks for it, it is open. Without a command line (the
// test host and the tests) it opens at the first load, as a page asks.
std::vector<shell::Service> service_list(std::vector<std::string> args, db::OpenAt open_database) {
  std::vector<shell::Service> list;
  list.push_back(single_instance_service(std::move(args)));
  list.push_back(dialog_service());
  list.push_back(db::database_service(db::vimra_migrations(), db::kStatementTimeLimit, open_database));
  list.push_back(opener_service());
  list.push_back(global_shortcut_service());
  list.push_back(autostart_service({kSwitchAutostart}));
  list.push_back(updater_service());
  list.push_back(process_service());
  return list;
}

}  // namespace

std::vector<shell::Service> services(std::vector<std::string> args) {
  return service_list(std::move(args), db::OpenAt::ServiceStart);
}

std::vector<shell::Service> services() { return service_list({}, db::OpenAt::FirstLoad); }

}  // namespace vimra::lib
