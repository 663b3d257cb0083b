// The program's own command line, read before anything else starts. "--help"
// and "--version" are answered at once, with no display and without handing
// anything to a running instance; a switch the program does not know ends the
// start with its name on standard error. Everything else goes on to the
// program as it stands: the known switches and the words that are no switch
// (files, addresses), which a second start hands to the running instance.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vimra::lib {

// The switches the program acts on.
inline constexpr const char* kSwitchInbox = "--ny-inkorg";
inline constexpr const char* kSwitchToday = "--ny-idag";
inline constexpr const char* kSwitchAutostart = "--autostart";

// What a command line gets in place of a start.
struct CommandLineAnswer {
  int exit_code = 0;
  std::string out;  // for standard output
  std::string err;  // for standard error
};

// `args` as main got them, the program's own path first. None means: start.
// The first of "--help", "--version" and an unknown switch decides; after
// "--" every word is no switch, and a lone "-" is none either.
std::optional<CommandLineAnswer> answer_command_line(const std::vector<std::string>& args);

}  // namespace vimra::lib
