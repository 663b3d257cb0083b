// The loopback fakes (tests/fakes/cli.mjs) as a child process, and the test
// network file that sends a test instance's requests to them.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include <gtest/gtest.h>

#include "shell/json.h"
#include "support/headless_app.h"

extern char** environ;

namespace vimra::auth::testing {

class Fakes {
 public:
  Fakes() {
    int to_child[2], from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    const char* argv[] = {VIMRA_NODE, VIMRA_FAKES_CLI, nullptr};
    if (posix_spawn(&pid_, VIMRA_NODE, &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    in_ = fdopen(to_child[1], "w");
    out_ = fdopen(from_child[0], "r");
    shell::Json hello = read_line();
    port = hello.value("port", 0);
    ca_file = hello.value("caFile", "");
  }
  ~Fakes() {
    if (in_) fclose(in_);  // the fakes end with their input
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (out_) fclose(out_);
  }
  Fakes(const Fakes&) = delete;
  Fakes& operator=(const Fakes&) = delete;

  bool running() const { return port != 0; }

  shell::Json command(const shell::Json& c) {
    std::lock_guard lk(mu_);
    std::string line = shell::dump_json(c) + "\n";
    fwrite(line.data(), 1, line.size(), in_);
    fflush(in_);
    return read_line();
  }
  void reset() { command({{"op", "reset"}}); }
  void seed(const std::string& refresh_token) { command({{"op", "seed"}, {"refreshToken", refresh_token}}); }
  void script(const std::string& route, const shell::Json& answers) {
    command({{"op", "script"}, {"route", route}, {"answers", answers}});
  }
  void set(const shell::Json& values) {
    shell::Json c = values;
    c["op"] = "set";
    command(c);
  }
  shell::Json requests() { return command({{"op", "requests"}})["requests"]; }
  // The requests to one host and path (the query left out).
  std::vector<shell::Json> requests_to(const std::string& host, const std::string& path) {
    std::vector<shell::Json> out;
    for (const shell::Json& r : requests()) {
      std::string p = r["path"].get<std::string>();
      if (r["host"] == host && p.substr(0, p.find('?')) == path) out.push_back(r);
    }
    return out;
  }

  // Writes test-network.json into a test instance's folder.
  void write_test_network(const std::filesystem::path& app_dir) const {
    std::filesystem::create_directories(app_dir);
    shell::Json doc = {{"catch_all", "127.0.0.1:" + std::to_string(port)}, {"ca_file", ca_file}};
    std::ofstream(app_dir / "test-network.json") << shell::dump_json(doc);
  }

  int port = 0;
  std::string ca_file;

 private:
  shell::Json read_line() {
    std::string line;
    int c;
    while (out_ && (c = fgetc(out_)) != EOF && c != '\n') line += static_cast<char>(c);
    shell::Json j = shell::Json::parse(line, nullptr, false);
    return j.is_discarded() ? shell::Json::object() : j;
  }

  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
  std::mutex mu_;
};

// The test instance's identifier: only such an instance reads test-network.json.
inline const std::string kTestIdentifier = "se.vardekora.vimra.test";

// One scripted answer of the fakes.
inline shell::Json answer(int status, const std::string& body = "", shell::Json headers = shell::Json::object()) {
  return {{"status", status}, {"body", body}, {"headers", headers}};
}

// An answer whose body comes `bytes` bytes at a time, one piece every
// `every_ms` (its whole length declared first): slow, never still.
inline shell::Json dripping(int status, const std::string& body, int bytes, int every_ms) {
  return {{"status", status}, {"body", body}, {"drip", {{"bytes", bytes}, {"everyMs", every_ms}}}};
}

// A suite that shares one fakes process: each test gets a private home whose
// test instance sends its requests to the fakes, freshly reset.
class FakesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fakes_ = new Fakes(); }
  static void TearDownTestSuite() {
    delete fakes_;
    fakes_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(fakes_->running());
    fakes_->reset();
    fakes_->write_test_network(app_dir());
  }
  std::filesystem::path app_dir() const { return home.root / "data" / kTestIdentifier; }

  static inline Fakes* fakes_ = nullptr;
  vimra::testing::PrivateHome home;
};

}  // namespace vimra::auth::testing
