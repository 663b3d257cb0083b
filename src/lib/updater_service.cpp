// Operations (all answered from a worker; the page never waits on the loop):
//   updater:check                       -> {version, current_version, date, notes} or null
//   updater:download {version}          -> null; the verified package is kept for install
//   updater:install {version}           -> null; installs the kept package
//   updater:download_and_install {version} -> null
// `version` names the offer the page saw; an operation for another version
// than the last check found fails instead of installing something else.
#include "lib/updater_service.h"

#include <cstdio>
#include <mutex>
#include <optional>

#include "lib/installation.h"
#include "platform/desktop_entry.h"
#include "platform/folders.h"
#include "update/install.h"
#include "update/updater.h"

namespace vimra::lib {

namespace {

struct UpdaterState {
  std::mutex mu;
  std::optional<update::Offer> offer;       // of the last check
  std::optional<std::string> package;       // downloaded and verified, for `offer`
};

}  // namespace

Result<std::filesystem::path> program_to_start(const std::string& identifier) {
  auto in = running_installation(identifier);
  if (in) return in->program;
  // Without the data folder the program still knows itself.
  return platform::executable_path();
}

shell::Service updater_service() {
  auto state = std::make_shared<UpdaterState>();
  shell::Service s;
  s.name = "updater";
  s.start = [](shell::App& app) -> Result<std::optional<int>> {
    // A user-owned installation drops the versions it no longer runs.
    std::string id = app.context().config.identifier;
    app.tasks().submit([id] {
      auto in = running_installation(id);
      auto exe = platform::executable_path();
      if (in && exe && in->kind == update::InstallKind::UserOwned)
        update::remove_old_versions(in->layout, exe->parent_path());
    });
    return std::optional<int>{};
  };
  s.handle = [state](shell::App& app, shell::Invoke& call, std::string_view op) {
    const shell::AppConfig& config = app.context().config;
    shell::Json updater = config.plugins.value("updater", shell::Json::object());
    std::string identifier = config.identifier;
    std::string current = config.version;
    shell::Responder responder = call.responder;

    if (op == "check") {
      app.tasks().submit([=] {
        // A build without an update host, and a system-wide installation,
        // ask no one; the page learns why from no_update_checks first.
        auto in = running_installation(identifier);
        if (!in) return responder.reject(in.error());
        if (auto reason = no_update_checks_reason(updater, in->kind)) return responder.reject(*reason);
        auto settings = update::settings_from(updater);
        if (!settings) return responder.reject(settings.error());
        net::Network network(identifier);
        auto found = update::check(network, *settings, current);
        if (!found) return responder.reject(found.error());
        std::lock_guard lk(state->mu);
        if (!state->offer || !*found || state->offer->version != (*found)->version) state->package.reset();
        state->offer = *found;
        responder.resolve(*found ? update::to_json(**found) : shell::Json(nullptr));
      });
      return;
    }
    if (op != "download" && op != "install" && op != "download_and_install")
      return responder.reject(shell::not_supported_error(call.command));
    auto version = call.args.find("version");
    if (version == call.args.end() || !version->is_string())
      return responder.reject(shell::missing_argument_error(call.command, "version"));
    std::string wanted = version->get<std::string>();
    std::string operation(op);
    auto settings = update::settings_from(updater);
    if (!settings) return responder.reject(settings.error());
    app.tasks().submit([=] {
      auto in = running_installation(identifier);
      if (!in) return responder.reject(in.error());
      if (in->kind != update::InstallKind::UserOwned) return responder.reject(update::not_self_updating_error(in->kind));
      std::optional<update::Offer> offer;
      std::optional<std::string> package;
      {
        std::lock_guard lk(state->mu);
        offer = state->offer;
        package = state->package;
      }
      if (!offer || offer->version != wanted)
        return responder.reject("version " + wanted + " erbjuds inte längre; leta efter uppdateringar igen");
      net::Network network(identifier);
      if (operation != "install" && !package) {
        auto fetched = update::download(network, *settings, *offer);
        if (!fetched) return responder.reject(fetched.error());
        package = std::move(*fetched);
        if (operation == "download") {
          std::lock_guard lk(state->mu);
          if (state->offer && state->offer->version == wanted) state->package = package;
          return responder.resolve(nullptr);
        }
      }
      if (operation == "download") return responder.resolve(nullptr);
      if (!package) return responder.reject("paketet för version " + wanted + " är inte hämtat");
      if (Status st = update::install_version(in->layout, wanted, *package); !st) return responder.reject(st.error());
      std::fprintf(stderr, "[uppdatering] version %s är installerad; den startar vid nästa start\n", wanted.c_str());
      responder.resolve(nullptr);
    });
  };
  return s;
}

}  // namespace vimra::lib
