// The test bridge host: Vimra's native side without a display, serving the
// page bridge over standard input and output, so that the page's tests run
// the store against the real database service and real files.
//
// It assembles the application from the same code as the program (the
// database service as lib::services() registers it, the sign-in state, the
// command dispatcher and the window handlers) on the headless shell with the
// two configured windows, and reads the per-user folders from the environment
// (XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR, HOME), so a test points it
// at a temporary folder. Only the database service and the updater are taken
// from the list: the others would reach the desktop (the single-instance lock,
// the opener). The updater reaches the update host only as a test instance,
// through the test network.
//
// The protocol: one JSON object per line in each direction, UTF-8.
//
//   host -> test, once, first:  {"ready": {"identifier": "…", "dataDir": "…"}}
//   test -> host, a call:       {"id": <any JSON>, "window": "main", "cmd": "…", "args": {…}}
//   host -> test, its answer:   {"id": <the same>, "ok": <value>}  or  {"id": …, "err": "<text>"}
//   host -> test, an event:     {"event": "<name>", "window": "<label>", "payload": <value>}
//
// With the argument --test-instance the host runs as a test instance (its
// identifier ends in ".test"): in a build with the test network it then sends
// its requests to the loopback fakes named in its folder's test-network.json.
//
// A call goes through the shell exactly as a page's message does (the window
// must exist; "window" defaults to "main"); answers come in the order they are
// ready, not in the order of the calls. An event delivered to a window's page
// is written as one line per window; events caused by a call are written
// before that call's answer. When standard input ends, the host answers the
// calls still running and exits with 0. Diagnostics go to standard error.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "auth/auth.h"
#include "config/app_context.h"
#include "lib/run.h"
#include "lib/windows.h"
#include "platform/folders.h"
#include "shell/headless/headless_backend.h"

namespace vimra::generated {
const shell::PageFileTable& page_files();
std::vector<std::string> page_script_hashes();
}

namespace {

using vimra::shell::Json;
namespace shell = vimra::shell;

// Writes whole lines to standard output, from pieces. Used on the loop thread only.
void write_line(std::string_view text, std::string_view more = {}) {
  // An empty view may hold no pointer at all, which fwrite must not be given.
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stdout);
  if (!more.empty()) std::fwrite(more.data(), 1, more.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class Host {
 public:
  Host(shell::HeadlessBackend& backend, std::vector<std::string> labels)
      : backend_(backend), labels_(std::move(labels)) {}

  // One line of standard input, on the loop thread.
  void request(const std::string& line) {
    // The call is copied below: one nested too deeply is refused first.
    bool too_deep = false;
    Json message = shell::parse_outside_json(line, too_deep);
    if (message.is_discarded() || !message.is_object()) {
      write_line(R"({"id":null,"err":"ogiltig begäran: inte ett JSON-objekt"})");
      return;
    }
    Json id = message.contains("id") ? message["id"] : Json(nullptr);
    auto answer_now = [&](const std::string& error) {
      write_line(shell::dump_json(Json{{"id", id}, {"err", error}}));
    };
    if (too_deep) return answer_now("ogiltig begäran: " + shell::too_deep_error());
    std::string label = "main";
    if (message.contains("window")) {
      if (!message["window"].is_string()) return answer_now("ogiltig begäran: window ska vara en text");
      label = message["window"].get<std::string>();
    }
    shell::HeadlessWindow* window = backend_.window(label);
    if (!window) return answer_now("ogiltig begäran: fönstret " + label + " finns inte");
    if (!message.contains("cmd") || !message["cmd"].is_string())
      return answer_now("ogiltig begäran: cmd saknas");

    Json page_message = Json::object();
    page_message["cmd"] = message["cmd"];
    page_message["args"] = message.contains("args") ? message["args"] : Json::object();

    ++running_;
    // The id goes in front of the shell's own answer text, which is kept as it is.
    std::string prefix = R"({"id":)" + shell::dump_json(id) + ",";
    backend_.host()->on_page_message(*window, shell::app_page_frame(), shell::dump_json(page_message), [this, prefix](std::string reply) {
      flush_events();
      write_line(prefix, std::string_view(reply).substr(1));
      --running_;
      exit_when_done();
    });
    flush_events();
  }

  void input_ended() {
    input_ended_ = true;
    exit_when_done();
  }

  // Writes what the windows' pages received since the last call.
  void flush_events() {
    for (const std::string& label : labels_) {
      shell::HeadlessWindow* w = backend_.window(label);
      if (!w) continue;
      for (const auto& [event, payload] : w->events)
        write_line(shell::dump_json(Json{{"event", event}, {"window", label}, {"payload", payload}}));
      w->events.clear();
    }
  }

 private:
  void exit_when_done() {
    if (input_ended_ && running_ == 0) backend_.exit(0);
  }

  shell::HeadlessBackend& backend_;
  std::vector<std::string> labels_;
  int running_ = 0;
  bool input_ended_ = false;
};

// Calls `on_line` for every non-empty line of standard input until it ends or
// `stopping` is set (looked at least every 100 ms).
void read_lines(const std::atomic<bool>& stopping, const std::function<void(std::string)>& on_line) {
  std::string pending;
  char buffer[65536];
  while (!stopping) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int ready = poll(&p, 1, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return;
    if (ready == 0) continue;
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty()) on_line(std::move(line));
    }
  }
  if (!stopping && !pending.empty()) on_line(std::move(pending));
}

int fail(const std::string& report) {
  std::fprintf(stderr, "vimra_bridge_host: %s\n", report.c_str());
  return 101;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vimra;
  bool test_instance = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--test-instance") test_instance = true;
    else return fail(std::string("okänt argument: ") + argv[i]);
  }

  shell::Builder builder;
  for (shell::Service& s : lib::services())
    if (s.name == "sql" || s.name == "updater") builder.service(std::move(s));
  if (Status s = builder.manage(std::make_shared<auth::Auth>()); !s) return fail(s.error());
  builder.invoke_handler(&lib::invoke_handler)
      .on_menu_event(&lib::on_app_menu_event)
      .on_window_event(&lib::close_request_handler);

  config::PageFiles pages;
  pages.table = &generated::page_files();
  pages.script_hashes = generated::page_script_hashes();
#ifdef VIMRA_TEST_INSTANCE
  test_instance = true;
#endif
  auto context = config::app_context(pages, test_instance ? config::Instance::Test : config::Instance::Release);
  if (!context) return fail(context.error());
  std::string identifier = context->config.identifier;
  std::vector<std::string> labels;
  for (const auto& w : context->config.windows) labels.push_back(w.label);

  auto owner = std::make_unique<shell::HeadlessBackend>();
  shell::HeadlessBackend& backend = *owner;
  // The host has no desktop: its light or dark preference is unknown, so the
  // pages hear none (a test plays one by sending the event itself).
  backend.set_system_theme(std::nullopt);
  shell::BackendOptions options;
  options.identifier = identifier;
  auto assembled = builder.build(std::move(*context), std::move(owner), {"vimra"}, options);
  if (!assembled) return fail(assembled.error());
  if (assembled->exit_code) return fail("en tjänst avslutade starten");
  std::unique_ptr<shell::App> app = std::move(assembled->app);
  if (Status s = app->start(); !s) return fail(s.error());
  // Both pages call from the first line on: the windows the program makes
  // later (the panel, once main has asked to be shown) are made now.
  for (const std::string& label : labels)
    if (auto made = app->create_window(label); !made) return fail(made.error());

  Json ready = Json::object();
  ready["identifier"] = identifier;
  auto data_dir = platform::app_data_dir(identifier);
  ready["dataDir"] = data_dir ? Json(data_dir->string()) : Json(nullptr);
  if (!data_dir) std::fprintf(stderr, "[varning] %s\n", data_dir.error().c_str());
  write_line(shell::dump_json(Json{{"ready", ready}}));

  Host host(backend, labels);
  std::atomic<bool> stopping{false};
  std::thread reader([&backend, &host, &stopping] {
    read_lines(stopping, [&](std::string line) { backend.post([&host, line = std::move(line)] { host.request(line); }); });
    if (!stopping) backend.post([&host] { host.input_ended(); });
  });

  // The loop, with the pages' events written out after every batch of work.
  while (!backend.exit_code()) backend.run_until([&host] {
    host.flush_events();
    return false;
  }, 60'000);
  host.flush_events();
  int code = *backend.exit_code();

  stopping = true;  // a command may have ended the loop while input is still open
  reader.join();
  app.reset();  // the database finishes and closes
  return code;
}
