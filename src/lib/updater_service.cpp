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

Result<update::Layout> layout_of(const std::string& identifier) {
  auto dir = platform::app_data_dir(identifier);
  if (!dir) return err(dir.error());
  return update::Layout{*dir};
}

Result<update::InstallKind> running_kind(const std::string& identifier) {
  auto layout = layout_of(identifier);
  if (!layout) return err(layout.error());
  auto exe = platform::executable_path();
  if (!exe) return err("ingen exe-sökväg: " + exe.error());
  return update::install_kind(*layout, *exe);
}

}  // namespace

Result<std::filesystem::path> program_to_start(const std::string& identifier) {
  auto exe = platform::executable_path();
  if (!exe) return err(exe.error());
  auto layout = layout_of(identifier);
  if (layout && update::install_kind(*layout, *exe) == update::InstallKind::UserOwned) return layout->launcher();
  return *exe;
}

shell::Service updater_service() {
  auto state = std::make_shared<UpdaterState>();
  shell::Service s;
  s.name = "updater";
  s.start = [](shell::App& app) -> Result<std::optional<int>> {
    // A user-owned installation drops the versions it no longer runs.
    std::string id = app.context().config.identifier;
    app.tasks().submit([id] {
      auto layout = layout_of(id);
      auto exe = platform::executable_path();
      if (layout && exe && update::install_kind(*layout, *exe) == update::InstallKind::UserOwned)
        update::remove_old_versions(*layout, exe->parent_path());
    });
    return std::optional<int>{};
  };
  s.handle = [state](shell::App& app, shell::Invoke& call, std::string_view op) {
    const shell::AppConfig& config = app.context().config;
    auto settings = update::settings_from(config.plugins.value("updater", shell::Json::object()));
    if (!settings) return call.responder.reject(settings.error());
    std::string identifier = config.identifier;
    std::string current = config.version;
    shell::Responder responder = call.responder;

    if (op == "check") {
      app.tasks().submit([=] {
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
    app.tasks().submit([=] {
      auto kind = running_kind(identifier);
      if (!kind) return responder.reject(kind.error());
      if (*kind != update::InstallKind::UserOwned)
        return responder.reject(update::not_self_updating_error(*kind));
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
      auto layout = layout_of(identifier);
      if (!layout) return responder.reject(layout.error());
      if (Status st = update::install_version(*layout, wanted, *package); !st) return responder.reject(st.error());
      std::fprintf(stderr, "[uppdatering] version %s är installerad; den startar vid nästa start\n", wanted.c_str());
      responder.resolve(nullptr);
    });
  };
  return s;
}

}  // namespace vimra::lib
