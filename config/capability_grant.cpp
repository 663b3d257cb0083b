/*
 * Builds the table of which shell operations the pages may call, and from which windows. One fixed
 * list of "group:name" strings is made on first use; the grant comes from walking that list and
 * giving each name the same windows and the same local-only flag. Limits on arguments sit beside
 * the table: opener:open_path points by number to a path scope, while the address patterns are
 * stored under the group name. A name added to the list is therefore open to every window label
 * passed in.
 */
#include "config/capability_grant.h"

namespace vimra::config {

// The list is a function-local static: the first call builds it, later calls return the same
// vector, and the reference stays valid until the program ends.
const std::vector<std::string>& granted_operations() {
  static const std::vector<std::string> ops = [] {
    std::vector<std::string> out;
    // Joins with a colon, so "sql" and "load" give "sql:load"; capability_grant compares against
    // that exact form.
    auto add = [&](const std::string& group, std::initializer_list<const char*> names) {
      for (const char* n : names) out.push_back(group + ":" + n);
    };
    // Window queries and two window actions (30).
    add("window", {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
                   "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
                   "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled",
                   "is_always_on_top", "title", "theme", "current_monitor", "primary_monitor",
                   "monitor_from_point", "available_monitors", "cursor_position", "activity_name",
                   "scene_identifier", "internal_toggle_maximize", "set_size", "start_dragging"});
    // Webview queries (4).
    add("webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"});
    // Events (4).
    add("event", {"emit", "emit_to", "listen", "unlisten"});
    // Application information (8).
    add("app", {"name", "version", "shell_version", "identifier", "bundle_type", "register_listener",
                "remove_listener", "supports_multiple_windows"});
    // Paths (8).
    add("path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
                 "is_absolute"});
    // Menus (22).
    add("menu", {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
                 "create_default", "set_as_app_menu", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                 "set_as_help_menu_for_nsapp", "text", "set_text", "is_enabled", "set_enabled", "is_checked",
                 "set_checked", "set_accelerator", "set_icon"});
    // Tray (12).
    add("tray", {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
                 "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
                 "set_show_menu_on_left_click"});
    // Resources (1) and images (5).
    add("resources", {"close"});
    add("image", {"new", "from_bytes", "from_path", "rgba", "size"});
    // Start at log-on (3), dialogs (3), updater (4), opener (3), process (1), database (5).
    add("autostart", {"enable", "disable", "is_enabled"});
    add("dialog", {"message", "open", "save"});
    add("updater", {"check", "download", "install", "download_and_install"});
    add("opener", {"open_path", "open_url", "reveal_item_in_dir"});
    add("process", {"restart"});
    add("sql", {"load", "select", "execute", "batch", "close"});
    return out;
  }();
  return ops;
}

// An empty label list still gives an entry per operation, but with no window in it.
shell::CapabilityGrant capability_grant(const std::vector<std::string>& window_labels) {
  shell::CapabilityGrant grant;
  std::vector<shell::GlobPattern> windows;
  for (const std::string& label : window_labels) windows.emplace_back(label);
  for (const std::string& op : granted_operations()) {
    shell::GrantedOperation entry;
    entry.windows = windows;
    entry.local_only = true;
    // The number must equal the key filled in grant.scopes below; the other operations keep the
    // entry's default scope.
    if (op == "opener:open_path") entry.scope = 1;
    grant.granted[op].push_back(entry);
  }
  // The folder name is the one AttachmentStore::attachments_dir creates; if one changes, the other
  // must follow.
  grant.scopes[1].allow.push_back(shell::Json{{"path", "$APPDATA/attachments/**"}});
  shell::OperationScope opener;
  // An address is admitted by its scheme: https: has a pattern here, file: has none.
  for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"}) opener.allow.push_back(shell::Json{{"url", url}});
  grant.service_scopes["opener"] = opener;
  return grant;
}

}  // namespace vimra::config
