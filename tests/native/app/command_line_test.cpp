// The command line answered before a start: help and version on standard
// output, an unknown switch named on standard error, and everything the
// program acts on (or hands to a running instance) let through.
#include "lib/command_line.h"

#include <gtest/gtest.h>

#include "config/app_context.h"

namespace vimra::lib {
namespace {

std::optional<CommandLineAnswer> answer(std::vector<std::string> words) {
  words.insert(words.begin(), "/usr/bin/vimra");
  return answer_command_line(words);
}

TEST(CommandLine, StartsWithTheSwitchesItKnowsAndWordsThatAreNoSwitch) {
  for (const auto& words : std::vector<std::vector<std::string>>{
           {},
           {"--ny-inkorg"},
           {"--ny-idag", "--autostart"},
           {"åäö test", "https://exempel.se/?a=-b"},
           {"-"},
           {"--", "--okänd", "-x"},
       }) {
    EXPECT_FALSE(answer(words).has_value()) << testing::PrintToString(words);
  }
}

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutput) {
  for (const char* help : {"--help", "-h"}) {
    auto a = answer({"--ny-idag", help, "--okänd"});
    ASSERT_TRUE(a);
    EXPECT_EQ(a->exit_code, 0);
    EXPECT_EQ(a->err, "");
    EXPECT_EQ(a->out.rfind("Användning: vimra", 0), 0u) << a->out;
    for (const char* named : {"--ny-inkorg", "--ny-idag", "--autostart", "--help", "--version"})
      EXPECT_NE(a->out.find(named), std::string::npos) << named;
  }
  auto v = answer({"--version"});
  ASSERT_TRUE(v);
  EXPECT_EQ(v->exit_code, 0);
  EXPECT_EQ(v->out, std::string(config::kProductName) + " " + config::kVersion + "\n");
}

TEST(CommandLine, AnUnknownSwitchIsNamedOnStandardErrorWithExitCode2) {
  for (const char* unknown : {"--ny-imorgon", "-x", "--ny-idag=1", "--HELP"}) {
    auto a = answer({"--ny-idag", unknown, "--help"});
    ASSERT_TRUE(a) << unknown;
    EXPECT_EQ(a->exit_code, 2);
    EXPECT_EQ(a->out, "");
    EXPECT_EQ(a->err, std::string("vimra: okänd växel: ") + unknown + "\nSkriv ”vimra --help” för att se växlarna.\n");
  }
}

}  // namespace
}  // namespace vimra::lib
