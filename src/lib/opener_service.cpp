// The opener service and its page script.
//
// The page script hands to the system every click on a link that would open a
// new window (target "_blank", or Ctrl or Shift held) when its address is a
// web, mail or telephone address. Other clicks stay in the page; a plain click
// on such a link is caught by the shell's navigation rule instead, which never
// lets a window leave the application's own pages.
#include "lib/opener_service.h"

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "common/url.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/opener.h"
#include "shell/args.h"

namespace vimra::lib {

namespace {

constexpr const char* kLinkScript = R"JS((function () {
  "use strict";
  var schemes = ["http:", "https:", "mailto:", "tel:"];
  document.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var path = typeof e.composedPath === "function" ? e.composedPath() : [];
    var a = null;
    for (var i = 0; i < path.length; i++) {
      if (path[i] instanceof HTMLAnchorElement) { a = path[i]; break; }
    }
    if (!a || !a.href) return;
    if (!(a.target === "_blank" || e.ctrlKey || e.shiftKey)) return;
    var url;
    try { url = new URL(a.href, location.href); } catch (_) { return; }
    if (schemes.indexOf(url.protocol) < 0) return;
    e.preventDefault();
    window.__SHELL__.invoke("opener:open_url", { url: url.href }).catch(function (err) {
      console.error("[opener] " + err);
    });
  });
})();
)JS";

// Endings of files that the desktop runs, installs or hands to an interpreter.
constexpr std::string_view kLaunchingEndings[] = {
    "desktop", "sh",  "bash", "zsh",  "csh",  "ksh",  "fish", "command", "run",  "bin",   "appimage", "out",
    "py",      "pyc", "pyw",  "pl",   "rb",   "php",  "js",   "mjs",     "cjs",  "jar",   "lua",      "tcl",
    "ps1",     "psm1", "exe", "com",  "bat",  "cmd",  "msi",  "msp",     "scr",  "pif",   "vbs",      "vbe",
    "wsf",     "wsh", "hta",  "cpl",  "lnk",  "reg",  "inf",  "app",     "pkg",  "dmg",   "deb",      "rpm",
    "apk",     "flatpakref", "flatpak", "snap", "so", "elf",  "x86_64",  "action", "workflow",
};

std::string lower_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
  return text;
}

bool launching_name(const std::filesystem::path& path) {
  std::string name = lower_ascii(path.filename().string());
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string_view ending = std::string_view(name).substr(dot + 1);
  return std::find(std::begin(kLaunchingEndings), std::end(kLaunchingEndings), ending) != std::end(kLaunchingEndings);
}

// A program's or script's first bytes: ELF, a Windows program, "#!" and a
// launcher's group header anywhere in the first block.
bool launching_content(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  if (head.rfind("\x7f" "ELF", 0) == 0 || head.rfind("MZ", 0) == 0) return true;
  size_t start = head.rfind("\xef\xbb\xbf", 0) == 0 ? 3 : 0;
  if (head.compare(start, 2, "#!") == 0) return true;
  return head.find("[Desktop Entry]") != std::string::npos;
}

}  // namespace

bool opener_refuses_launch(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target = fs::canonical(path, ec);
  if (ec) return true;  // what cannot be looked at is not opened either
  if (launching_name(path) || launching_name(target)) return true;
  fs::file_status status = fs::status(target, ec);
  if (ec || !fs::is_regular_file(status)) return true;
  constexpr fs::perms kRun = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  if ((status.permissions() & kRun) != fs::perms::none) return true;
  return launching_content(target);
}

bool opener_allows_url(std::string_view url) {
  std::optional<std::string> scheme = url_scheme(url);
  if (!scheme) return false;
  std::string_view rest = url.substr(scheme->size() + 1);
  if (scheme == "mailto" || scheme == "tel") return !rest.empty();
  if (scheme == "http" || scheme == "https") return rest.substr(0, 2) == "//" && rest.size() > 2;
  return false;
}

bool opener_allows_path(const std::vector<shell::OperationScope>& scopes, const std::filesystem::path& app_data,
                        const std::string& path) {
  auto inside = [&](const std::string& pattern) {
    // "$APPDATA/<folder>/**": the folder itself and any depth below it.
    const std::string var = "$APPDATA", tail = "/**";
    if (pattern.rfind(var, 0) != 0 || pattern.size() < var.size() + tail.size() ||
        pattern.compare(pattern.size() - tail.size(), tail.size(), tail) != 0)
      return false;
    std::filesystem::path root =
        app_data / pattern.substr(var.size() + 1, pattern.size() - var.size() - 1 - tail.size());
    return platform::path_inside(root, path);
  };
  bool allowed = false;
  for (const auto& scope : scopes) {
    for (const auto& d : scope.deny)
      if (d.contains("path") && d["path"].is_string() && inside(d["path"].get<std::string>())) return false;
    for (const auto& a : scope.allow)
      if (a.contains("path") && a["path"].is_string() && inside(a["path"].get<std::string>())) allowed = true;
  }
  return allowed;
}

shell::Service opener_service() {
  shell::Service s;
  s.name = "opener";
  s.page_script = kLinkScript;
  s.start = [](shell::App& app) -> Result<std::optional<int>> {
    app.set_external_opener([](std::string_view url) {
      if (!opener_allows_url(url)) return;
      if (Status st = platform::open_uri(url); !st) std::fprintf(stderr, "[varning] %s\n", st.error().c_str());
    });
    return std::optional<int>{};
  };
  s.handle = [](shell::App& app, shell::Invoke& call, std::string_view op) {
    shell::Args a(call);
    if (op == "open_url") {
      std::string url = a.text("url");
      if (!a.ok()) return call.responder.reject(a.error());
      // The scheme rule, and the grant's address scope where one is handed over.
      bool scoped = call.scopes.empty() || shell::scope_allows(call.scopes, "url", url);
      if (!opener_allows_url(url) || !scoped) return call.responder.reject("adressen får inte öppnas: " + url);
      Status st = platform::open_uri(url);
      return st ? call.responder.resolve(nullptr) : call.responder.reject(st.error());
    }
    if (op == "open_path" || op == "reveal_item_in_dir") {
      std::string path = a.text("path");
      if (!a.ok()) return call.responder.reject(a.error());
      // Showing a file in its folder is held to the same folder as opening it.
      std::vector<shell::OperationScope> scopes = call.scopes;
      if (op == "reveal_item_in_dir" && app.context().grant) {
        if (auto one = app.context().grant->scopes.find(1); one != app.context().grant->scopes.end())
          scopes.push_back(one->second);
      }
      auto data = platform::app_data_dir(app.context().config.identifier);
      if (!data || !opener_allows_path(scopes, *data, path))
        return call.responder.reject("filen får inte öppnas: " + path);
      if (op == "reveal_item_in_dir") {
        // Answered when the file manager has (or has not) shown it.
        platform::reveal_in_folder(path, [r = call.responder](Status st) {
          st ? r.resolve(nullptr) : r.reject(st.error());
        });
        return;
      }
      if (opener_refuses_launch(path))
        return call.responder.reject("program, skript och startfiler öppnas inte från Vimra: " + path);
      Status st = platform::open_path(path);
      return st ? call.responder.resolve(nullptr) : call.responder.reject(st.error());
    }
    call.responder.reject(shell::not_supported_error(call.command));
  };
  return s;
}

}  // namespace vimra::lib
