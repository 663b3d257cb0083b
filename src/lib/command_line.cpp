/*
 * Walks the words after the program's path and returns at the first one that settles the matter: a
 * request for help or version, or an unknown switch. Words it passes over are left for the program
 * to act on later; nothing is stored or printed here.
 */
#include "lib/command_line.h"

#include "config/app_context.h"

namespace vimra::lib {

namespace {

std::string help_text() {
  std::string text = "Användning: vimra [VÄXEL]...\n\n";
  text += config::kProductName;
  text += ", en personlig uppgiftshanterare. Körs programmet redan, lämnar en ny start\n"
          "över sin kommandorad till det och avslutas.\n\n";
  text += "  --ny-inkorg   öppna snabbinmatningen för en ny uppgift i Inkorgen\n"
          "  --ny-idag     öppna snabbinmatningen för en ny uppgift idag\n"
          "  --autostart   starta som vid inloggningen (fönstret kan då förbli dolt)\n"
          "  -h, --help    visa den här hjälpen och avsluta\n"
          "  --version     visa versionen och avsluta\n";
  return text;
}

bool is_switch(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

}  // namespace

// The order of the words matters: "--autostart --foo --help" passes the first, then stops at
// "--foo" with exit code 2 and never reaches the help. "-- --foo" starts the program.
std::optional<CommandLineAnswer> answer_command_line(const std::vector<std::string>& args) {
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") break;
    if (!is_switch(word)) continue;
    if (word == kSwitchInbox || word == kSwitchToday || word == kSwitchAutostart) continue;
    if (word == "--help" || word == "-h") return CommandLineAnswer{0, help_text(), {}};
    if (word == "--version") return CommandLineAnswer{0, std::string(config::kProductName) + " " + config::kVersion + "\n", {}};
    return CommandLineAnswer{2, {}, "vimra: okänd växel: " + word + "\nSkriv ”vimra --help” för att se växlarna.\n"};
  }
  return std::nullopt;
}

}  // namespace vimra::lib
