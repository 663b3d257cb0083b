// The dispatcher of the 38 commands, driven as a page drives it: names,
// argument checking, and sync commands that never wait for tasks.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "auth/auth.h"
#include "config/app_context.h"
#include "lib/app_state.h"
#include "lib/run.h"
#include "support/headless_app.h"

namespace vimra::lib {
namespace {

shell::Builder dispatcher_only() {
  shell::Builder b;
  b.invoke_handler(&invoke_handler);
  return b;
}

// Vimra's dispatcher on the headless shell; calls come from main.
struct Dispatch : testing::HeadlessApp {
  Dispatch() : HeadlessApp(dispatcher_only(), testing::vimra_context()) {}
  shell::Json call(const std::string& message) { return HeadlessApp::call("main", message); }
};

shell::Json error(const std::string& text) { return shell::Json{{"err", text}}; }
// The dispatcher alone has no sign-in state: a command that got past its
// argument check says so.
const std::string kNoSignInState = "inloggningens tillstånd saknas i programmet";

TEST(Dispatcher, KnowsExactlyTheThirtyEightNames) {
  std::vector<std::string> names = command_names();
  ASSERT_EQ(names.size(), 38u);
  Dispatch d;
  for (const std::string& name : names) {
    if (name == "quit_app") continue;  // ends the loop; its own test below
    shell::Json answer = d.call(shell::dump_json({{"cmd", name}, {"args", shell::Json::object()}}));
    EXPECT_NE(answer, error("kommandot " + name + " finns inte")) << name;
    EXPECT_NE(answer, shell::Json("(inget svar)")) << name;
  }
}

// A quit first lets the pages store what is typed in them: the loop ends
// with zero once every page has answered, or when the wait runs out.
TEST(Dispatcher, QuitEndsTheLoopWithZeroOnceThePagesHaveStoredTheirText) {
  for (bool answered : {true, false}) {
    quitting.store(false);
    Dispatch d;
    EXPECT_EQ(d.call(R"({"cmd":"quit_ready"})"), (shell::Json{{"ok", nullptr}}));  // no quit yet: nothing
    EXPECT_FALSE(d.backend->exit_code());
    EXPECT_EQ(d.call(R"({"cmd":"quit_app"})"), (shell::Json{{"ok", nullptr}}));
    EXPECT_FALSE(d.backend->exit_code()) << answered;
    ASSERT_FALSE(d.backend->window("main")->events.empty());
    EXPECT_EQ(d.backend->window("main")->events.back().first, "avslutas");
    EXPECT_EQ(d.call(R"({"cmd":"quit_app"})"), (shell::Json{{"ok", nullptr}}));  // again: changes nothing
    if (answered) {
      for (shell::Window* w : d.app->windows()) d.backend->call(w->label(), R"({"cmd":"quit_ready"})");
    } else {
      d.backend->fire_timers();
    }
    d.backend->run_pending();
    EXPECT_EQ(d.backend->exit_code(), 0) << answered;
  }
  quitting.store(false);
}

TEST(Dispatcher, ArgumentsAreCheckedBeforeAnyBodyRuns) {
  Dispatch d;
  struct Case {
    const char* message;
    shell::Json answer;
  } cases[] = {
      {R"({"cmd":"Show_main_window"})", error("kommandot Show_main_window finns inte")},
      {R"({"cmd":"show_main_window "})", error("kommandot show_main_window  finns inte")},
      {R"({"cmd":"close_panel","args":{}})", error("ogiltigt anrop av close_panel: argumentet label saknas")},
      {R"({"cmd":"set_theme","args":{"dark":"true"}})",
       error("ogiltigt anrop av set_theme: argumentet dark ska vara true eller false")},
      {R"({"cmd":"set_theme","args":{"dark":null}})",
       error("ogiltigt anrop av set_theme: argumentet dark ska vara true eller false")},
      {R"({"cmd":"graph_upload","args":{"root":"/me/drive","path":"a/b","source":"/tmp/x"}})",
       error("ogiltigt anrop av graph_upload: argumentet path ska vara en lista med texter")},
      {R"({"cmd":"graph_upload","args":{"root":"/me/drive","path":["a",1],"source":"/tmp/x"}})",
       error("ogiltigt anrop av graph_upload: argumentet path ska vara en lista med texter")},
      // The first bad key in the command's order is the one named.
      {R"({"cmd":"graph_upload","args":{"path":1}})", error("ogiltigt anrop av graph_upload: argumentet root saknas")},
      {R"({"cmd":"graph_patch","args":{"path":"/me","body":{}}})",
       error("ogiltigt anrop av graph_patch: argumentet etag saknas")},
      {R"({"cmd":"graph_patch","args":{"path":"/me","etag":"","body":null}})", error(kNoSignInState)},
      {R"({"cmd":"graph_delete","args":{"path":"/me"}})", error(kNoSignInState)},
      {R"({"cmd":"graph_get","args":{"path":"/me","beta":null}})", error(kNoSignInState)},
      {R"({"cmd":"graph_get","args":{"path":"/me","beta":"ja"}})",
       error("ogiltigt anrop av graph_get: argumentet beta ska vara true, false eller null")},
      // The sign-in a request of the sync belongs to is named by text.
      {R"({"cmd":"graph_get","args":{"path":"/me","inloggning":3}})",
       error("ogiltigt anrop av graph_get: argumentet inloggning ska vara en text eller null")},
      {R"({"cmd":"api_get","args":{"path":"/api/me","inloggning":"3"}})", error(kNoSignInState)},
      {R"({"cmd":"graph_upload","args":{"root":"/me/drive","path":["a"],"source":"/tmp/x","inloggning":[]}})",
       error("ogiltigt anrop av graph_upload: argumentet inloggning ska vara en text eller null")},
      {R"({"cmd":"api_post","args":{"path":"/api/changes"}})",
       error("ogiltigt anrop av api_post: argumentet body saknas")},
      {R"({"cmd":"save_attachment_url","args":{"url":"https://x","filename":"a","token":null}})",
       error(kNoSignInState)},
      {R"({"cmd":"close_panel","args":{"label":"Quickentry","extra":[1,2]}})", shell::Json{{"ok", nullptr}}},
      {R"({"cmd":"quick_entry_shortcut_default"})", shell::Json{{"ok", "Control+Alt+Space"}}},
      {R"({"cmd":"start_forval"})", shell::Json{{"ok", nullptr}}},
      {R"({"cmd":"started_by_system"})", shell::Json{{"ok", false}}},
      {R"({"cmd":"is_test_instance"})", shell::Json{{"ok", false}}},
  };
  for (const Case& c : cases) EXPECT_EQ(d.call(c.message), c.answer) << c.message;
  // A rejected set_theme changed nothing.
  EXPECT_FALSE(d.backend->window("main")->explicit_theme.has_value());
}

TEST(Dispatcher, ASyncCommandIsAnsweredWhileTasksStillRun) {
  // Declared before the application, so they outlive its workers: the task
  // below still reads them after it is released.
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  Dispatch d;
  // Occupy a worker as a slow network call would.
  d.app->tasks().submit([&] {
    std::unique_lock lk(mu);
    cv.wait(lk, [&] { return release; });
  });
  EXPECT_EQ(d.call(R"({"cmd":"set_theme","args":{"dark":true}})"), (shell::Json{{"ok", nullptr}}));
  EXPECT_EQ(d.backend->window("main")->explicit_theme, shell::Theme::Dark);
  // A task command gets a worker of its own and answers too.
  EXPECT_EQ(d.call(R"({"cmd":"auth_status"})"), error(kNoSignInState));
  {
    std::lock_guard lk(mu);
    release = true;
  }
  cv.notify_all();
}

TEST(Dispatcher, TheSignInCommandsThatNeverFailAnswerAsForASignedOutUnconfiguredUser) {
  shell::Builder b = dispatcher_only();
  auto auth = std::make_shared<auth::Auth>();
  ASSERT_TRUE(b.manage(auth).ok());
  testing::HeadlessApp h(std::move(b), testing::vimra_context());
  struct Case {
    const char* command;
    const char* answer;  // as the page receives it, members in order
  } cases[] = {
      {"sign_out", R"({"ok":null})"},
      {"auth_status", R"({"ok":{"signed_in":false,"oid":"","name":"","email":""}})"},
      {"api_base_url", R"({"ok":null})"},
      {"api_configured", R"({"ok":false})"},
  };
  for (const Case& c : cases) {
    shell::Json answer = shell::Json::parse(h.backend->call("main", shell::dump_json({{"cmd", c.command}})).value_or("{}"));
    // Signed out for want of an app registration: the status says so, for the sign-in screen.
    if (answer["ok"].is_object() && answer["ok"].contains("orsak")) {
      EXPECT_EQ(answer["ok"]["orsak"].get<std::string>().rfind("Ingen app-registrering är inställd.", 0), 0u);
      answer["ok"].erase("orsak");
    }
    EXPECT_EQ(shell::dump_json(answer), c.answer) << c.command;
  }
  // Signing out still counts as a change of login for refreshes in flight.
  EXPECT_EQ(auth->login_counter.load(), 1u);
}

TEST(Dispatcher, AStoredAttachmentReachesThePageAsOneRecordInItsOrder) {
  testing::PrivateHome home;
  Dispatch d;
  auto reply = d.backend->call("main", R"({"cmd":"save_attachment_bytes","args":{"base64Data":"","filename":"tom"}})");
  ASSERT_TRUE(reply);
  std::string path = (home.app_data() / "attachments").string() +
                     "/e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855.bin";
  EXPECT_EQ(*reply, R"({"ok":{"path":")" + path +
                        R"(","sha256":"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",)"
                        R"("byte_size":0,"filename":"tom","mime_type":null,"deduplicated":false}})");
}

TEST(Dispatcher, APickedPipeOrDeviceIsRefusedAndTheNextCallIsStillAnswered) {
  testing::PrivateHome home;
  Dispatch d;
  std::filesystem::path fifo = home.root / "rör";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& source : {fifo.string(), std::string("/dev/zero")}) {
    EXPECT_EQ(d.call(shell::dump_json({{"cmd", "save_attachment_path"}, {"args", {{"source", source}}}})),
              error("kan inte läsa " + source + ": ingen vanlig fil"));
    EXPECT_EQ(d.call(R"({"cmd":"attachment_exists","args":{"path":"/etc/passwd"}})"), (shell::Json{{"ok", false}}));
  }
}

}  // namespace
}  // namespace vimra::lib
