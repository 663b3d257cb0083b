// Start-up of Vimra: assembles the application from the shell's services in
// their fixed order and runs it.
#pragma once

#include <string>
#include <vector>

#include "config/app_context.h"
#include "shell/app.h"

namespace vimra::lib {

// The whole life of the process; returns its exit code. Only a test instance
// lets a WebDriver session (WEBKIT_INSPECTOR_SERVER) drive its windows.
int run(int argc, char** argv, config::Instance instance);

// Brings the main window forward: show, leave the minimised state, focus.
// Each request is sent whatever the one before answered; nothing fails.
void show_main_window_helper(shell::App& app);

// A later start of the program handed its command line to this instance.
void on_second_instance(shell::App& app, const std::vector<std::string>& args, const std::string& cwd);

// Handlers installed on the application, in this order.
bool invoke_handler(shell::Invoke& call);
// The names the dispatcher knows, in its table's order.
std::vector<std::string> command_names();
void on_app_menu_event(shell::App& app, const std::string& id);
void close_request_handler(shell::App& app, shell::Window& window, shell::WindowEvent& event);
Status setup_closure(shell::App& app);

// Writes the desktop entry with its two quick actions and its icon, on a
// worker of the application; prints, never fails.
void install_jump_list(shell::App& app);

// The services, in registration order: the program's, with its command line
// (its database opened at start), and without one for tests and the test host
// (the database opened at the page's first load).
std::vector<shell::Service> services();
std::vector<shell::Service> services(std::vector<std::string> args);

}  // namespace vimra::lib
