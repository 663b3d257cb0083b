// The opener service and its page script.
//
// The page script hands to the system every click on a link that would open a
// new window (target "_blank", or Ctrl or Shift held) when its address is a
// web, mail or telephone address. Other clicks stay in the page; a plain click
// on such a link is caught by the shell's navigation rule instead, which never
// lets a window leave the application's own pages.
#include "lib/opener_service.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "platform/opener.h"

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

}  // namespace

bool opener_allows_url(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme == "mailto" || scheme == "tel") return colon + 1 < url.size();
  if (scheme == "http" || scheme == "https") return url.substr(colon + 1, 2) == "//" && url.size() > colon + 3;
  return false;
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
  s.handle = [](shell::App&, shell::Invoke& call, std::string_view op) {
    if (op != "open_url") {
      call.responder.reject(shell::command_not_found_error(call.command));
      return;
    }
    if (!call.args.contains("url") || !call.args["url"].is_string()) {
      call.responder.reject(shell::missing_argument_error(call.command, "url"));
      return;
    }
    std::string url = call.args["url"].get<std::string>();
    if (!opener_allows_url(url)) {
      call.responder.reject("adressen får inte öppnas: " + url);
      return;
    }
    if (Status st = platform::open_uri(url); !st) {
      call.responder.reject(st.error());
      return;
    }
    call.responder.resolve(nullptr);
  };
  return s;
}

}  // namespace vimra::lib
