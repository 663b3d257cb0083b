// Test support: Vimra's application on the headless shell, and private
// per-user folders for tests that write files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/app_context.h"
#include "shell/app.h"
#include "shell/headless/headless_backend.h"

namespace vimra::testing {

// A fresh HOME with XDG_DATA_HOME and XDG_CONFIG_HOME inside it; removed
// afterwards. Construct it before anything reads the folders.
struct PrivateHome {
  std::filesystem::path root;
  PrivateHome() {
    char tmpl[] = "/tmp/vimra-test-XXXXXX";
    root = mkdtemp(tmpl);
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  }
  ~PrivateHome() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path app_data() const { return root / "data" / "se.vardekora.vimra"; }
};

// Vimra's identity and its two windows (either may be left out), without
// page files or grant; config::app_context gives the full one.
inline shell::Context vimra_context(bool with_main = true, bool with_panel = true) {
  shell::Context ctx;
  ctx.config.product_name = "Vimra";
  ctx.config.version = "2.0.0";
  ctx.config.identifier = "se.vardekora.vimra";
  ctx.package.version = {2, 0, 0};
  if (with_main) ctx.config.windows.push_back(config::main_window_config());
  if (with_panel) ctx.config.windows.push_back(config::quick_entry_window_config());
  return ctx;
}

// The full built-in configuration, grant included (no page files).
inline shell::Context vimra_full_context() {
  auto ctx = config::app_context({});
  EXPECT_TRUE(ctx.ok());
  return std::move(ctx).value();
}

// Makes the windows that start() leaves out (the quick-entry panel), as the
// running program has them once its main page has asked to be shown.
inline void make_deferred_windows(shell::App& app) {
  for (const shell::WindowConfig& w : app.context().config.windows) {
    if (w.create) continue;
    auto made = app.create_window(w.label);
    EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error());
  }
}

// An application built from `builder` on the headless backend. `prepare`
// runs on the backend before assembly; the app is started unless asked not to,
// and then has all its windows (make_deferred_windows).
struct HeadlessApp {
  shell::HeadlessBackend* backend = nullptr;
  std::unique_ptr<shell::App> app;

  HeadlessApp(shell::Builder builder, shell::Context context, std::vector<std::string> args = {"vimra"},
              const std::function<void(shell::HeadlessBackend&)>& prepare = {}, bool start = true) {
    auto owner = std::make_unique<shell::HeadlessBackend>();
    backend = owner.get();
    if (prepare) prepare(*backend);
    auto assembled = builder.build(std::move(context), std::move(owner), std::move(args), {});
    EXPECT_TRUE(assembled.ok()) << (assembled.ok() ? "" : assembled.error());
    if (!assembled.ok()) return;
    app = std::move(assembled->app);
    if (start) start_with_all_windows();
  }

  void start_with_all_windows() {
    Status started = app->start();
    EXPECT_TRUE(started.ok()) << (started.ok() ? "" : started.error());
    if (started.ok()) make_deferred_windows(*app);
  }

  // A page's call from window `label`, answered as the page would see it.
  shell::Json call(const std::string& label, const std::string& message) {
    auto reply = backend->call(label, message);
    return reply ? shell::Json::parse(*reply) : shell::Json("(inget svar)");
  }
  shell::Json call(const std::string& label, const shell::Json& message) {
    return call(label, shell::dump_json(message));
  }
  shell::HeadlessWindow* window(const std::string& label) const { return backend->window(label); }
};

}  // namespace vimra::testing
