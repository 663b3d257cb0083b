// The test bridge host as a child process: one JSON line per call, answered
// by id (see tests/bridge_host/main.cpp for the protocol).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shell/json.h"

// Runs the host program as a child with pipes on its standard input and output. The constructor
// starts it and reads its first line into ready, call exchanges one request for one answer, and
// exit_code closes the input and collects the child. environ is declared here so that the child
// inherits the caller's environment.
extern char** environ;

namespace vimra::auth::testing {

class BridgeHost {
 public:
  explicit BridgeHost(std::vector<std::string> args = {"--test-instance"}) {
    int to_child[2], from_child[2];
    // With O_CLOEXEC the child keeps just the two duplicated ends. If it also held the write end
    // of its own input, it would never see that input close.
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    std::vector<char*> argv{const_cast<char*>(VIMRA_BRIDGE_HOST)};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, VIMRA_BRIDGE_HOST, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // Without closing the child's ends here, reading would not reach end of file when the host
    // exits.
    close(to_child[0]);
    close(from_child[1]);
    in_ = fdopen(to_child[1], "w");
    out_ = fdopen(from_child[0], "r");
    ready = read_line();
  }
  ~BridgeHost() { exit_code(); }

  // Ends the host by closing its input; its exit code.
  int exit_code() {
    // Closing comes before waiting, because the host ends when its input does. A second call, as
    // from the destructor, returns the stored code.
    if (in_) {
      fclose(in_);
      in_ = nullptr;
    }
    int status = -1;
    if (pid_ > 0) {
      waitpid(pid_, &status, 0);
      pid_ = -1;
      code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (out_) {
      fclose(out_);
      out_ = nullptr;
    }
    return code_;
  }

  // One call; its answer ({"ok": …} or {"err": …}).
  shell::Json call(const std::string& cmd, const shell::Json& args = shell::Json::object()) {
    int id = ++next_id_;
    std::string line = shell::dump_json({{"id", id}, {"cmd", cmd}, {"args", args}}) + "\n";
    fwrite(line.data(), 1, line.size(), in_);
    fflush(in_);
    for (;;) {
      // Lines without this call's id are dropped.
      shell::Json answer = read_line();
      if (answer.is_null()) return "(inget svar)";
      if (answer.contains("id") && answer["id"] == id) {
        answer.erase("id");
        return answer;
      }
    }
  }

  shell::Json ready;

 private:
  shell::Json read_line() {
    std::string line;
    int c;
    while (out_ && (c = fgetc(out_)) != EOF && c != '\n') line += static_cast<char>(c);
    // End of file, an empty line and invalid JSON all come back as null.
    if (line.empty()) return nullptr;
    shell::Json j = shell::Json::parse(line, nullptr, false);
    return j.is_discarded() ? shell::Json(nullptr) : j;
  }

  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  int next_id_ = 0;
  int code_ = -1;
};

}  // namespace vimra::auth::testing
