// Start-up: the eight services in their order, the sign-in state, the four
// handlers, the configuration built on its own thread, then the event loop.
#include "lib/run.h"

#include <malloc.h>
#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>

#include "auth/auth.h"
#include "common/error_text.h"
#include "lib/command_line.h"
#include "lib/app_state.h"
#include "lib/windows.h"
#include "config/app_context.h"
#include "platform/end_signals.h"
#include "platform/folders.h"
#include "platform/render_node.h"
#include "shell/gtk/gtk_backend.h"

namespace vimra::generated {
const shell::PageFileTable& page_files();
std::vector<std::string> page_script_hashes();
}

namespace vimra::lib {

namespace {

constexpr size_t kConfigStack = 8 * 1024 * 1024;

[[noreturn]] void fail_start(const std::string& report) {
  std::fprintf(stderr, "%s\n", report.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

struct ConfigJob {
  config::PageFiles pages;
  config::Instance instance = config::Instance::Release;
  std::optional<Result<shell::Context>> result;
  bool faulted = false;
};

void* build_config(void* arg) {
  auto* job = static_cast<ConfigJob*>(arg);
  try {
    job->result = config::app_context_entry(job->pages, job->instance);
  } catch (...) {
    job->faulted = true;
  }
  return nullptr;
}

// Builds the configuration on a thread with an 8 MiB stack and waits for it.
shell::Context configuration(config::Instance instance) {
  ConfigJob job;
  job.pages.table = &generated::page_files();
  job.pages.script_hashes = generated::page_script_hashes();
  job.instance = instance;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, &build_config, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fail_start("kan inte starta tråden för konfigurationen (8 MiB stack): " + system_error_text(rc));
  pthread_join(thread, nullptr);
  if (job.faulted || !job.result) fail_start("det gick inte att skapa den genererade konfigurationen");
  if (!*job.result) fail_start("det gick inte att skapa den genererade konfigurationen: " + job.result->error());
  return std::move(*job.result).value();
}

// WebKit opens an inspector port for any local process to drive the pages
// when one of these names an address. Only a test instance keeps them; the
// program drops them before any thread runs and before the engine reads them.
void drop_inspector_addresses() {
  unsetenv("WEBKIT_INSPECTOR_SERVER");
  unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
}

// WebKit's DMA-BUF renderer draws through a GPU render node. Without one
// (virtual machines, remote and virtual displays) it draws in software, and a
// window shown for the first time then stays blank for seconds: the quick-entry
// panel, created hidden, would open empty. There the older renderer is chosen,
// unless the environment already decides. Set before any thread or WebKit runs.
void choose_renderer() {
  if (std::getenv("WEBKIT_DISABLE_DMABUF_RENDERER") != nullptr) return;
  if (!platform::has_render_node()) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

// glibc gives each thread that allocates while the others hold theirs an
// arena of its own, up to eight per processor; each keeps its freed memory.
// The database's workers, the task pool and GTK's and WebKit's threads of
// this process allocate little and seldom at once, so two arenas serve them:
// about 1 MiB less resident after start-up, with no measurable cost to it.
// MALLOC_ARENA_MAX in the environment still decides. Set before any thread
// runs; WebKit's own processes allocate through their own allocator and are
// not affected by it.
void limit_malloc_arenas() {
  if (std::getenv("MALLOC_ARENA_MAX") != nullptr) return;
  mallopt(M_ARENA_MAX, 2);
}

// A log-out, a shut-down or Ctrl+C in a terminal (SIGTERM, SIGHUP, SIGINT)
// quits as the tray's "Avsluta" does: the pages store what is typed in them
// first. A second signal while they do ends the process at once.
void end_on_signals(shell::App& app) {
  platform::watch_end_signals([&app] {
    if (quitting.load()) app.exit(0);
    else quit_app(app);
  });
}

}  // namespace

int run(int argc, char** argv, config::Instance instance) {
  std::vector<std::string> args(argv, argv + argc);
  // Answered before any display, thread or running instance is involved.
  if (auto answer = answer_command_line(args)) {
    std::fputs(answer->out.c_str(), stdout);
    std::fputs(answer->err.c_str(), stderr);
    std::fflush(nullptr);
    return answer->exit_code;
  }

  bool automation = false;
  if (instance == config::Instance::Test) automation = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
  else drop_inspector_addresses();
  choose_renderer();
  limit_malloc_arenas();

  shell::Builder builder;
  for (shell::Service& s : services(args)) builder.service(std::move(s));

  if (Status s = builder.manage(std::make_shared<auth::Auth>()); !s) fail_start("fel vid start av Vimra: " + s.error());

  builder.invoke_handler(&invoke_handler)
      .on_menu_event(&on_app_menu_event)
      .on_window_event(&close_request_handler)
      .setup(&setup_closure);

  shell::Context context = configuration(instance);

  shell::BackendOptions options;
  options.identifier = context.config.identifier;
  options.automation = automation;
  // The engine's developer tools only for a test instance that asks for them;
  // the released program keeps the shell's default, whatever its environment.
  options.developer_extras = instance == config::Instance::Test && std::getenv("VIMRA_DEVTOOLS") != nullptr;
  // The application speaks Swedish whatever the desktop's locale: its date
  // fields too show Swedish order and names.
  options.languages = {"sv-SE"};
  auto data = platform::app_data_dir(context.config.identifier);
  if (!data) fail_start("fel vid start av Vimra: " + data.error());
  options.data_dir = (*data / "webview").string();
  options.cache_dir = (*data / "webview" / "cache").string();

  auto assembled = builder.build(std::move(context), shell::make_gtk_backend(), args, options);
  if (!assembled) fail_start("fel vid start av Vimra: " + assembled.error());
  if (assembled->exit_code) return *assembled->exit_code;
  end_on_signals(*assembled->app);
  int code = assembled->app->run();
  // A quit ends the process at once. Work still waiting on the network (a
  // token endpoint that takes the request and never answers, a slow upload)
  // is dropped rather than waited for when the task pool winds down, which
  // could hold a quit for minutes; what it was to send goes out at the next
  // start, and nothing on disk is ever half-written (the database rolls back
  // an unfinished transaction, the saved login is replaced by one rename).
  if (quitting.load()) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}

}  // namespace vimra::lib
