// The dispatcher of the application's own bridge commands: exactly these 37
// names, matched byte for byte. A name outside the set is declined and the
// shell answers with its not-found error.
//
// A sync command reads its arguments and runs to its end here, on the event
// loop. A task command is handed whole to the worker pool and answers from
// there (the shell carries the answer to the page on the event loop); it reads
// its arguments first, so a bad one is answered before any body runs.
#include <array>
#include <string_view>

#include "attachments/store.h"
#include "auth/api.h"
#include "auth/auth.h"
#include "auth/graph.h"
#include "auth/refresh.h"
#include "auth/sign_in.h"
#include "auth/token_store.h"
#include "drive/transfer.h"
#include "config/app_context.h"
#include "lib/diagnostics.h"
#include "lib/installation.h"
#include "lib/records.h"
#include "lib/run.h"
#include "lib/shortcut.h"
#include "lib/windows.h"
#include "shell/args.h"

namespace vimra::lib {

namespace {

using shell::Args;
using shell::Invoke;
using shell::Json;

// Sent to the pages while a sign-in waits for its redirect: {adress: the
// authorize address, to open by hand; webblasare: why no browser showed it,
// or null}.
constexpr const char* kSignInWaitingEvent = "inloggning-vantar";

enum class Runs { Sync, Task };

struct Command {
  std::string_view name;
  Runs runs;
  void (*body)(Invoke&);
};

// Answers the call with the first bad argument, if there was one.
bool bad_arguments(Invoke& call, const Args& args) {
  if (args.ok()) return false;
  call.responder.reject(args.error());
  return true;
}

template <typename T>
void answer(Invoke& call, Result<T> result, Json (*encode)(const T&)) {
  if (result) call.responder.resolve(encode(*result));
  else call.responder.reject(result.error());
}

attachments::AttachmentStore store_of(Invoke& call) {
  return attachments::AttachmentStore(call.app->context().config.identifier);
}

Json stored_json(const attachments::StoredAttachment& a) { return stored_attachment_json(a); }

// --- Sign-in and service access -------------------------------------------
//
// Until sign-in is built nobody can be signed in and nothing is configured:
// the commands that never fail answer as they do for a signed-out user
// without a configuration.

// The shared sign-in state with the application's identifier. The state is
// registered before the dispatcher, so only a host assembled without it
// (some tests) gets none; its calls are answered with an error.
std::optional<auth::Handle> auth_of(Invoke& call) {
  auto state = call.app->state<auth::Auth>();
  if (!state) {
    call.responder.reject("inloggningens tillstånd saknas i programmet");
    return std::nullopt;
  }
  return auth::Handle{call.app->context().config.identifier, *state};
}

Result<auth::EntraConfig> entra_config_of(const auth::Handle& h) {
  return auth::load_entra_config(h.identifier, h.auth.built_in);
}

void sign_out(Invoke& call) {
  auto h = auth_of(call);
  if (!h) return;
  auth::sign_out(*h);
  call.responder.resolve(nullptr);
}

void sign_in(Invoke& call) {
  auto h = auth_of(call);
  if (!h) return;
  shell::App* app = call.app;
  auto status = auth::sign_in(*h, [app](const auth::SignInWaiting& waiting) {
    app->emit(kSignInWaitingEvent,
              Json{{"adress", waiting.address},
                   {"webblasare", waiting.browser_error.empty() ? Json(nullptr) : Json(waiting.browser_error)}});
  });
  if (!status) return call.responder.reject(status.error());
  call.responder.resolve(*status);
}

void auth_status(Invoke& call) {
  auto h = auth_of(call);
  if (!h) return;
  call.responder.resolve(auth::auth_status(*h));
}

void api_base_url(Invoke& call) {
  auto h = auth_of(call);
  if (!h) return;
  auto config = entra_config_of(*h);
  call.responder.resolve(config && config->api_url ? Json(*config->api_url) : Json(nullptr));
}

void api_configured(Invoke& call) {
  auto h = auth_of(call);
  if (!h) return;
  auto config = entra_config_of(*h);
  call.responder.resolve(config && auth::api_usable(*config));
}

void entra_tenant_id(Invoke& call) {
  auto h = auth_of(call);
  if (!h) return;
  auto config = entra_config_of(*h);
  if (!config) return call.responder.reject(config.error());
  call.responder.resolve(config->tenant_id);
}

void entra_config_path(Invoke& call) {
  auto path = auth::entra_json_path(call.app->context().config.identifier);
  if (!path) return call.responder.reject(path.error());
  call.responder.resolve(path->string());
}

// The sign-in a request of the sync's passes belongs to: the text that
// auth_status named it by ("inloggning"), read after the command's own
// arguments. Requests the user makes carry none.
auth::SignInTie sign_in_tie(Args& a) { return a.optional_text("inloggning"); }

void answer_json(Invoke& call, Result<Json> result) {
  if (result) call.responder.resolve(std::move(*result));
  else call.responder.reject(result.error());
}

void api_get(Invoke& call) {
  Args a(call);
  std::string path = a.text("path");
  auth::SignInTie tie = sign_in_tie(a);
  if (bad_arguments(call, a)) return;
  auto h = auth_of(call);
  if (!h) return;
  answer_json(call, auth::api_request(*h, "GET", path, std::nullopt, tie));
}

void api_post(Invoke& call) {
  Args a(call);
  std::string path = a.text("path");
  Json body = a.json("body");
  auth::SignInTie tie = sign_in_tie(a);
  if (bad_arguments(call, a)) return;
  auto h = auth_of(call);
  if (!h) return;
  answer_json(call, auth::api_request(*h, "POST", path, body, tie));
}

void graph_get(Invoke& call) {
  Args a(call);
  std::string path = a.text("path");
  bool beta = a.optional_boolean("beta").value_or(false);
  auth::SignInTie tie = sign_in_tie(a);
  if (bad_arguments(call, a)) return;
  auto h = auth_of(call);
  if (!h) return;
  answer_json(call, auth::graph_command(*h, "GET", path, beta, std::nullopt, std::nullopt, tie));
}

void graph_post(Invoke& call) {
  Args a(call);
  std::string path = a.text("path");
  Json body = a.json("body");
  bool beta = a.optional_boolean("beta").value_or(false);
  auth::SignInTie tie = sign_in_tie(a);
  if (bad_arguments(call, a)) return;
  auto h = auth_of(call);
  if (!h) return;
  answer_json(call, auth::graph_command(*h, "POST", path, beta, std::nullopt, body, tie));
}

void graph_patch(Invoke& call) {
  Args a(call);
  std::string path = a.text("path");
  std::string etag = a.text("etag");
  Json body = a.json("body");
  bool beta = a.optional_boolean("beta").value_or(false);
  auth::SignInTie tie = sign_in_tie(a);
  if (bad_arguments(call, a)) return;
  auto h = auth_of(call);
  if (!h) return;
  answer_json(call, auth::graph_command(*h, "PATCH", path, beta, etag, body, tie));
}

void graph_delete(Invoke& call) {
  Args a(call);
  std::string path = a.text("path");
  std::optional<std::string> etag = a.optional_text("etag");
  bool beta = a.optional_boolean("beta").value_or(false);
  auth::SignInTie tie = sign_in_tie(a);
  if (bad_arguments(call, a)) return;
  auto h = auth_of(call);
  if (!h) return;
  answer_json(call, auth::graph_delete(*h, path, beta, etag, tie));
}

void graph_photo(Invoke& call) {
  Args a(call);
  std::string oid = a.text("oid");
  if (bad_arguments(call, a)) return;
  auto h = auth_of(call);
  if (!h) return;
  answer_json(call, auth::graph_photo(*h, oid));
}

// --- Attachments and file transfers ---------------------------------------

void graph_upload(Invoke& call) {
  Args a(call);
  std::string root = a.text("root");
  std::vector<std::string> path = a.texts("path");
  std::string source = a.text("source");
  auth::SignInTie tie = sign_in_tie(a);
  if (bad_arguments(call, a)) return;
  auto h = auth_of(call);
  if (!h) return;
  auto uploaded = drive::upload_file(*h, root, path, source, tie);
  if (!uploaded) return call.responder.reject(uploaded.error());
  call.responder.resolve(drive::to_json(*uploaded));
}

void graph_download(Invoke& call) {
  Args a(call);
  std::string drive_id = a.text("driveId");
  std::string item_id = a.text("itemId");
  std::string filename = a.text("filename");
  auth::SignInTie tie = sign_in_tie(a);
  if (bad_arguments(call, a)) return;
  auto h = auth_of(call);
  if (!h) return;
  answer(call, drive::graph_download(*h, drive_id, item_id, filename, tie), &stored_json);
}

void save_attachment_url(Invoke& call) {
  Args a(call);
  std::string url = a.text("url");
  std::string filename = a.text("filename");
  std::optional<std::string> token = a.optional_text("token");
  if (bad_arguments(call, a)) return;
  auto h = auth_of(call);
  if (!h) return;
  answer(call, drive::save_attachment_url(*h, url, filename, token), &stored_json);
}

void save_attachment_path(Invoke& call) {
  Args a(call);
  std::string source = a.text("source");
  if (bad_arguments(call, a)) return;
  answer(call, store_of(call).save_path(source), &stored_json);
}

void save_attachment_bytes(Invoke& call) {
  Args a(call);
  std::string data = a.text("base64Data");
  std::string filename = a.text("filename");
  if (bad_arguments(call, a)) return;
  answer(call, store_of(call).save_bytes(data, filename), &stored_json);
}

void read_attachment_base64(Invoke& call) {
  Args a(call);
  std::string path = a.text("path");
  if (bad_arguments(call, a)) return;
  auto read = store_of(call).read_base64(path);
  if (!read) return call.responder.reject(read.error());
  call.responder.resolve(*read ? Json(**read) : Json(nullptr));
}

void attachment_exists(Invoke& call) {
  Args a(call);
  std::string path = a.text("path");
  if (bad_arguments(call, a)) return;
  call.responder.resolve(store_of(call).exists(path));
}

void purge_attachments(Invoke& call) {
  Args a(call);
  std::vector<std::string> keep = a.texts("keep");
  if (bad_arguments(call, a)) return;
  auto removed = store_of(call).purge(keep);
  if (!removed) return call.responder.reject(removed.error());
  call.responder.resolve(*removed);
}

// --- Windows and the shell ------------------------------------------------

void show_main_window(Invoke& call) {
  show_main_window_helper(*call.app);
  call.responder.resolve(nullptr);
}

// The main page asks for the quick-entry panel once its first picture is on
// the screen (or its start keeps the window hidden): the panel's page loads
// in the same web process, and made earlier it would hold up that picture.
// Made after this answer, not before it, so the first press of the shortcut
// finds it ready; something that opens it before makes it then.
void prepare_quick_entry(Invoke& call) {
  call.responder.resolve(nullptr);
  shell::App* app = call.app;
  app->run_on_main([app] { (void)quick_entry_panel(*app); });
}

void hide_main_window_cmd(Invoke& call) {
  hide_main_window(*call.app);
  call.responder.resolve(nullptr);
}

void close_panel_cmd(Invoke& call) {
  Args a(call);
  std::string label = a.text("label");
  if (bad_arguments(call, a)) return;
  close_panel(*call.app, label);
  call.responder.resolve(nullptr);
}

void open_quick_entry(Invoke& call) {
  show_quick_entry(*call.app, std::nullopt);
  call.responder.resolve(nullptr);
}

void set_quick_entry_shortcut_cmd(Invoke& call) {
  Args a(call);
  std::string accelerator = a.text("accelerator");
  if (bad_arguments(call, a)) return;
  if (Status st = set_quick_entry_shortcut(*call.app, accelerator); !st) {
    call.responder.reject(st.error());
    return;
  }
  call.responder.resolve(nullptr);
}

void quick_entry_shortcut_default(Invoke& call) { call.responder.resolve(kDefaultQuickEntryShortcut); }

void set_theme_cmd(Invoke& call) {
  Args a(call);
  bool dark = a.boolean("dark");
  if (bad_arguments(call, a)) return;
  set_theme(*call.app, dark);
  call.responder.resolve(nullptr);
}

void quit_app_cmd(Invoke& call) {
  quit_app(*call.app);
  call.responder.resolve(nullptr);
}

// A page has stored what was typed in it after "avslutas"; the label is the
// calling window's own, so no page can answer for another.
void quit_ready_cmd(Invoke& call) {
  call.responder.resolve(nullptr);
  quit_ready(*call.app, call.window_label);
}

// Only the panel's own page says when its title field is ready.
void quick_entry_ready_cmd(Invoke& call) {
  call.responder.resolve(nullptr);
  if (call.window_label == config::kQuickEntryLabel) quick_entry_ready(*call.app);
}

void start_forval(Invoke& call) {
  QuickEntryPreset preset = start_preset_of(call.app->args());
  call.responder.resolve(preset ? Json(*preset) : Json(nullptr));
}

void started_by_system(Invoke& call) { call.responder.resolve(started_by_system_of(call.app->args())); }

void is_test_instance(Invoke& call) {
  call.responder.resolve(is_test_identifier(call.app->context().config.identifier));
}

// Why this program makes no update check (a Swedish text for the settings),
// or null when it makes them. The page asks before it checks, so a build
// without an update host or a system-wide installation asks no one.
void no_update_checks(Invoke& call) {
  auto in = running_installation(call.app->context().config.identifier);
  if (!in) return call.responder.reject(in.error());
  auto updater = call.app->context().config.plugins.value("updater", Json::object());
  auto reason = no_update_checks_reason(updater, in->kind);
  call.responder.resolve(reason ? Json(*reason) : Json(nullptr));
}

void felsokningsinfo_cmd(Invoke& call) { call.responder.resolve(felsokningsinfo(*call.app)); }

constexpr std::array<Command, 38> kCommands{{
    {"sign_in", Runs::Task, &sign_in},
    {"sign_out", Runs::Sync, &sign_out},
    {"auth_status", Runs::Task, &auth_status},
    {"api_get", Runs::Task, &api_get},
    {"api_post", Runs::Task, &api_post},
    {"api_base_url", Runs::Sync, &api_base_url},
    {"api_configured", Runs::Sync, &api_configured},
    {"entra_tenant_id", Runs::Sync, &entra_tenant_id},
    {"entra_config_path", Runs::Sync, &entra_config_path},
    {"graph_get", Runs::Task, &graph_get},
    {"graph_post", Runs::Task, &graph_post},
    {"graph_patch", Runs::Task, &graph_patch},
    {"graph_delete", Runs::Task, &graph_delete},
    {"graph_photo", Runs::Task, &graph_photo},
    {"graph_upload", Runs::Task, &graph_upload},
    {"graph_download", Runs::Task, &graph_download},
    {"save_attachment_url", Runs::Task, &save_attachment_url},
    // Reads a file the user picked, which may be large or on a slow disk: on
    // a worker, so the windows never wait for it.
    {"save_attachment_path", Runs::Task, &save_attachment_path},
    {"save_attachment_bytes", Runs::Sync, &save_attachment_bytes},
    {"read_attachment_base64", Runs::Sync, &read_attachment_base64},
    {"attachment_exists", Runs::Sync, &attachment_exists},
    {"purge_attachments", Runs::Sync, &purge_attachments},
    {"show_main_window", Runs::Sync, &show_main_window},
    {"hide_main_window", Runs::Sync, &hide_main_window_cmd},
    {"close_panel", Runs::Sync, &close_panel_cmd},
    {"open_quick_entry", Runs::Sync, &open_quick_entry},
    {"prepare_quick_entry", Runs::Sync, &prepare_quick_entry},
    {"set_quick_entry_shortcut", Runs::Sync, &set_quick_entry_shortcut_cmd},
    {"quick_entry_shortcut_default", Runs::Sync, &quick_entry_shortcut_default},
    {"set_theme", Runs::Sync, &set_theme_cmd},
    {"quit_app", Runs::Sync, &quit_app_cmd},
    {"quit_ready", Runs::Sync, &quit_ready_cmd},
    {"quick_entry_ready", Runs::Sync, &quick_entry_ready_cmd},
    {"start_forval", Runs::Sync, &start_forval},
    {"started_by_system", Runs::Sync, &started_by_system},
    {"is_test_instance", Runs::Sync, &is_test_instance},
    {"no_update_checks", Runs::Task, &no_update_checks},
    {"felsokningsinfo", Runs::Sync, &felsokningsinfo_cmd},
}};

}  // namespace

std::vector<std::string> command_names() {
  std::vector<std::string> names;
  for (const Command& c : kCommands) names.emplace_back(c.name);
  return names;
}

bool invoke_handler(Invoke& call) {
  for (const Command& c : kCommands) {
    if (c.name != call.command) continue;
    if (c.runs == Runs::Sync) {
      c.body(call);
    } else {
      call.app->tasks().submit([call, body = c.body]() mutable { body(call); });
    }
    return true;
  }
  return false;
}

}  // namespace vimra::lib
