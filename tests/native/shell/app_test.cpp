// The shell's core on the headless backend: assembly order, managed state,
// windows by label, the bridge router, events and answers from other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.h"
#include "shell/headless/headless_backend.h"

namespace vimra::shell {
namespace {

// Assembles applications with Builder on a HeadlessBackend and checks what pages, services and
// handlers get to see. Harness does the usual assembly: the backend is handed over to build, the
// resulting App is started, and a plain pointer to the backend stays behind for inspection. Tests
// then send JSON text as a page would and compare the parsed reply with the envelopes made by ok
// and error. Work from other threads reaches the pages through the backend's loop, so those tests
// run it before they look.
WindowConfig window(const std::string& label) {
  WindowConfig w;
  w.label = label;
  w.title = "titel " + label;
  w.visible = false;
  return w;
}

Context context_with(std::vector<WindowConfig> windows) {
  Context c;
  c.config.product_name = "Testapp";
  c.config.identifier = "se.exempel.test";
  c.config.windows = std::move(windows);
  return c;
}

// A built, started application on the headless backend.
struct Harness {
  // Not owned: build gives the backend away and keeps only this pointer, which is null until then.
  HeadlessBackend* backend = nullptr;
  std::unique_ptr<App> app;

  // Returns void because the ASSERT macros need it; a reply value would have to come through a
  // member, as app does.
  void build(Builder& b, std::vector<WindowConfig> windows = {window("main"), window("quickentry")}) {
    // The pointer is taken before the move, since backend_owner is empty once b.build has been
    // called.
    auto backend_owner = std::make_unique<HeadlessBackend>();
    backend = backend_owner.get();
    auto assembled = b.build(context_with(std::move(windows)), std::move(backend_owner), {"prog"}, {});
    ASSERT_TRUE(assembled.ok()) << assembled.error();
    ASSERT_FALSE(assembled->exit_code);
    app = std::move(assembled->app);
    Status started = app->start();
    ASSERT_TRUE(started.ok()) << started.error();
  }

  // A missing reply becomes a plain text value. It equals no ok or err envelope, so the comparison
  // in the test fails with a readable value instead of an empty optional being read.
  Json call(const std::string& label, const std::string& message) {
    auto reply = backend->call(label, message);
    if (!reply) return Json("(inget svar)");
    return Json::parse(*reply);
  }
};

// Every answer is an object with one key. A command with nothing to return gives ok(nullptr), that
// is {"ok":null}.
Json ok(Json v) { return Json{{"ok", std::move(v)}}; }
Json error(std::string text) { return Json{{"err", std::move(text)}}; }

TEST(ShellAssembly, ServicesStartInRegistrationOrderAndMayEndTheStart) {
  std::vector<std::string> started;
  Builder b;
  for (const char* name : {"first", "second", "third"}) {
    // A service start has three results: an error fails the build, a number ends the start with
    // that exit code, and an empty optional lets the next service start.
    b.service({name, [&started, name](App&) -> Result<std::optional<int>> {
                 started.push_back(name);
                 // Zero ends the start as well: what counts is that a number is present, not which
                 // one. "third" therefore never runs.
                 if (std::string(name) == "second") return std::optional<int>(0);
                 return std::optional<int>{};
               }});
  }
  auto assembled = b.build(context_with({window("main")}), std::make_unique<HeadlessBackend>(), {}, {});
  ASSERT_TRUE(assembled.ok());
  EXPECT_EQ(assembled->exit_code, 0);
  EXPECT_EQ(assembled->app, nullptr);  // no window, no setup
  EXPECT_EQ(started, (std::vector<std::string>{"first", "second"}));
}

TEST(ShellAssembly, AFailingServiceFailsTheBuildWithItsName) {
  Builder b;
  b.service({"databas", [](App&) -> Result<std::optional<int>> { return err("trasig"); }});
  auto assembled = b.build(context_with({}), std::make_unique<HeadlessBackend>(), {}, {});
  ASSERT_FALSE(assembled.ok());
  EXPECT_NE(assembled.error().find("databas"), std::string::npos);
  EXPECT_NE(assembled.error().find("trasig"), std::string::npos);
}

TEST(ShellAssembly, OneManagedValuePerType) {
  // The type is the key: a second Session is refused although its id differs, while an int is
  // accepted beside it.
  struct Session {
    int id;
  };
  Builder b;
  EXPECT_TRUE(b.manage(std::make_shared<Session>(Session{1})).ok());
  Status second = b.manage(std::make_shared<Session>(Session{2}));
  EXPECT_FALSE(second.ok());
  EXPECT_NE(second.error().find("hanteras redan"), std::string::npos);
  EXPECT_TRUE(b.manage(std::make_shared<int>(7)).ok());  // another type is fine

  Harness h;
  h.build(b);
  ASSERT_NE(h.app->state<Session>(), nullptr);
  // Still 1: the refused second value has not replaced the first.
  EXPECT_EQ(h.app->state<Session>()->id, 1);
  EXPECT_EQ(h.app->state<double>(), nullptr);
}

TEST(ShellAssembly, WindowsAreCreatedHiddenBeforeTheSetupStepAndFoundByLabel) {
  std::vector<std::string> seen_by_setup;
  Builder b;
  b.setup([&](App& app) -> Status {
    for (Window* w : app.windows()) seen_by_setup.push_back(w->label());
    return {};
  });
  Harness h;
  h.build(b);
  EXPECT_EQ(seen_by_setup, (std::vector<std::string>{"main", "quickentry"}));
  ASSERT_NE(h.app->get_window("quickentry"), nullptr);
  // Labels are compared with letter case, so a capital Q finds nothing.
  EXPECT_EQ(h.app->get_window("Quickentry"), nullptr);
  EXPECT_FALSE(*h.app->get_window("main")->is_visible());
  // Every page gets the bridge with its own label before its scripts run.
  EXPECT_NE(h.backend->window("quickentry")->init_script.find("\"quickentry\""), std::string::npos);
}

TEST(ShellAssembly, ATransparentWindowIsSeeThroughOnlyWhereACompositorDrawsTheScreen) {
  for (bool composited : {true, false}) {
    auto owner = std::make_unique<HeadlessBackend>();
    HeadlessBackend* backend = owner.get();
    // Set before the backend is handed over, and so before any window exists, because the created
    // window's config and script depend on it.
    backend->composited = composited;
    WindowConfig panel = window("quickentry");
    panel.transparent = true;
    panel.create = false;  // made when first needed, as the quick-entry panel is
    Builder b;
    auto assembled = b.build(context_with({window("main"), panel}), std::move(owner), {"prog"}, {});
    ASSERT_TRUE(assembled.ok()) << assembled.error();
    ASSERT_TRUE(assembled->app->start().ok());
    // Creation goes by label alone: the settings come from the config given at assembly, where
    // create = false only put it off.
    ASSERT_TRUE(assembled->app->create_window("quickentry").ok());

    HeadlessWindow* made = backend->window("quickentry");
    // The panel asks for transparency in both rounds, so a false here comes from the missing
    // compositor and not from the config.
    EXPECT_EQ(made->config_.transparent, composited) << composited;
    EXPECT_NE(made->init_script.find(composited ? "var transparent = true;" : "var transparent = false;"),
              std::string::npos);
    // The main window never asked for transparency and stays opaque even with a compositor.
    EXPECT_NE(backend->window("main")->init_script.find("var transparent = false;"), std::string::npos);
  }
}

TEST(ShellAssembly, AFailedSetupStepIsReported) {
  Builder b;
  b.setup([](App&) -> Status { return err("ingen bricka"); });
  auto assembled = b.build(context_with({window("main")}), std::make_unique<HeadlessBackend>(), {}, {});
  ASSERT_TRUE(assembled.ok());
  // The setup step runs in start, not in build, which is why the build above succeeds and the
  // error turns up here.
  Status s = assembled->app->start();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "startsteget misslyckades: ingen bricka");
  EXPECT_NE(assembled->app->get_window("main"), nullptr);  // created, hidden
}

TEST(ShellBridge, RoutesCallsAndAnswersWithOneValueOrOneErrorText) {
  Builder b;
  // Returning true claims the call; returning false leaves it unclaimed, and the page is told that
  // the command does not exist.
  b.invoke_handler([](Invoke& call) {
    if (call.command == "echo") {
      call.responder.resolve(Json{{"args", call.args}, {"from", call.window_label}});
      return true;
    }
    if (call.command == "fail") {
      call.responder.reject("det gick inte: orsak");
      return true;
    }
    return false;
  });
  // A command with a colon goes to the service named before it, with the rest as op: "tjanst:gor"
  // arrives here as "gor". An unregistered name such as "okand" gets the same answer as an unknown
  // command.
  b.service({"tjanst", nullptr, "", [](App&, Invoke& call, std::string_view op) {
               call.responder.resolve("operation " + std::string(op));
             }});
  Harness h;
  h.build(b);

  // Names are matched exactly, so "Echo" and "echo " with a trailing space are unknown. Left-out
  // args arrive as an empty object, while args that are a list are refused with the command's name
  // in the text.
  struct Case {
    std::string message;
    Json answer;
  } cases[] = {
      {R"({"cmd":"echo","args":{"a":1}})", ok(Json{{"args", {{"a", 1}}}, {"from", "quickentry"}})},
      {R"({"cmd":"echo"})", ok(Json{{"args", Json::object()}, {"from", "quickentry"}})},
      {R"({"cmd":"fail","args":{}})", error("det gick inte: orsak")},
      {R"({"cmd":"Echo","args":{}})", error("kommandot Echo finns inte")},
      {R"({"cmd":"echo ","args":{}})", error("kommandot echo  finns inte")},
      {R"({"cmd":"tjanst:gor","args":{}})", ok("operation gor")},
      {R"({"cmd":"okand:gor","args":{}})", error("kommandot okand:gor finns inte")},
      {R"({"cmd":"echo","args":[1]})", error("ogiltigt anrop av echo: argumenten ska vara ett objekt")},
      {R"({"args":{}})", error("ogiltigt meddelande från sidan")},
      {R"(not json)", error("ogiltigt meddelande från sidan")},
      {R"({"cmd":"event:emit","args":{}})", error("ogiltigt anrop av event:emit: argumentet event saknas")},
  };
  for (const Case& c : cases) EXPECT_EQ(h.call("quickentry", c.message), c.answer) << c.message;
}

TEST(ShellBridge, AMessageNestedTooDeeplyIsRefusedAndTheBridgeGoesOn) {
  Builder b;
  Harness h;
  h.build(b);
  // nested(2, "") gives "[[]]", so depth counts the levels that the payload itself adds.
  auto nested = [](size_t depth, const std::string& inner) {
    return std::string(depth, '[') + inner + std::string(depth, ']');
  };
  auto emit = [](const std::string& payload) {
    return R"({"cmd":"event:emit","args":{"event":"e","payload":)" + payload + "}}";
  };
  const Json too_deep = error("ogiltigt meddelande från sidan: nästlat djupare än 256 nivåer");
  // The message object and its args object add two levels to the payload: 254 + 2 = 256 is just
  // allowed, 255 + 2 = 257 is refused. The cut-short case must give the nesting error and not the
  // general one for invalid JSON, so the depth is judged before the text is found to be
  // incomplete.
  struct Case {
    std::string message;
    Json answer;
  } cases[] = {
      // Copying such a message once recursed once per level, to the end of the stack.
      {emit(nested(50'000, "")), too_deep},
      {emit(nested(50'000, "")).substr(0, 40'000), too_deep},  // cut short: still refused first
      {emit(nested(255, "")), too_deep},                        // the message's own object counts
      {emit(nested(254, "")), ok(nullptr)},
      // Brackets in strings are text, escaped quotes included.
      {emit("\"" + nested(1000, "\\\"") + "\""), ok(nullptr)},
  };
  for (const Case& c : cases) EXPECT_EQ(h.call("main", c.message), c.answer) << c.message.substr(0, 60);
  // Two of the five messages were accepted, and only those may have been delivered as events.
  EXPECT_EQ(h.backend->window("main")->events.size(), 2u);
}

TEST(ShellWindows, APageSizesItsWindowOnlyWithinItsMonitor) {
  Builder b;
  Harness h;
  h.build(b);
  // Width and height are limited separately: 100000 by 240 becomes 1920 by 240. The monitor's size
  // is in physical pixels and is divided by its scale first, so 3840 by 2160 at 2.0 allows 1920 by
  // 1080.
  struct Case {
    Monitor monitor;
    const char* size;
    LogicalSize expected;
  } cases[] = {
      {{{0, 0}, {1920, 1080}, 1.0}, R"({"width":616,"height":240})", {616, 240}},
      {{{0, 0}, {1920, 1080}, 1.0}, R"({"width":100000,"height":240})", {1920, 240}},
      {{{0, 0}, {1920, 1080}, 1.0}, R"({"width":616,"height":1e300})", {616, 1080}},
      {{{0, 0}, {3840, 2160}, 2.0}, R"({"width":5000,"height":5000})", {1920, 1080}},  // logical pixels
  };
  for (const Case& c : cases) {
    h.backend->set_monitors({c.monitor});
    // A size that is too large is cut down silently; the page still gets a plain ok.
    EXPECT_EQ(h.call("quickentry", std::string(R"({"cmd":"window:set_size","args":)") + c.size + "}"), ok(nullptr));
    const LogicalSize& now = h.backend->window("quickentry")->logical_size;
    EXPECT_EQ(now.width, c.expected.width) << c.size;
    EXPECT_EQ(now.height, c.expected.height) << c.size;
  }
}

TEST(ShellBridge, AnswersOnlyTheApplicationsOwnDocumentNeverAFrameInsideIt) {
  Builder b;
  int ran = 0;
  b.invoke_handler([&](Invoke& call) {
    // Counted because the reply alone would not show whether a refused call had run the handler
    // first.
    ++ran;
    call.responder.resolve("svar");
    return true;
  });
  Harness h;
  h.build(b);
  struct Case {
    const char* window_url;
    PageFrame frame;
    std::optional<std::string> refusal;  // none: the call runs
  } cases[] = {
      {"app://localhost/index.html", {"app://localhost", true}, std::nullopt},
      {"https://example.org/", {"https://example.org", true},
       "sidan är inte programmets egen och får inte anropa det"},
      {"app://localhost.example.org/index.html", {"app://localhost.example.org", true},
       "sidan är inte programmets egen och får inte anropa det"},
      // The window still shows our page, but the call comes from elsewhere:
      // a document of another origin, one without an origin of its own, or
      // the window's address changing while the message was under way.
      {"app://localhost/index.html", {"https://example.org", true},
       "sidan är inte programmets egen och får inte anropa det"},
      {"app://localhost/index.html", {"null", true}, "sidan är inte programmets egen och får inte anropa det"},
      {"https://example.org/", {"app://localhost", true}, "sidan är inte programmets egen och får inte anropa det"},
      // A frame inside our page, of any origin, ours included.
      {"app://localhost/index.html", {"https://example.org", false},
       "sidan är inte programmets egen och får inte anropa det"},
      {"app://localhost/index.html", {"app://localhost", false}, "en ram inuti sidan får inte anropa programmet"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.window_url) + " " + c.frame.origin + (c.frame.main_frame ? "" : " (ram)"));
    // The address is set apart from the frame passed to the call below, which lets the two
    // disagree as they may during a navigation.
    h.backend->window("main")->page_url = c.window_url;
    int before = ran;
    auto reply = h.backend->call("main", R"({"cmd":"anything","args":{}})", 5000, c.frame);
    ASSERT_TRUE(reply.has_value());
    if (c.refusal) {
      EXPECT_EQ(Json::parse(*reply), error(*c.refusal));
      EXPECT_EQ(ran, before);
    } else {
      EXPECT_EQ(Json::parse(*reply), ok("svar"));
      EXPECT_EQ(ran, before + 1);
    }
  }
}

TEST(ShellBridge, AnswersFromAWorkerThreadReachThePageOnTheLoopThread) {
  Builder b;
  // Atomic because the worker writes it while this thread runs the loop.
  std::atomic<bool> answered_on_worker{false};
  b.invoke_handler([&](Invoke& call) {
    if (call.command != "slow") return false;
    // The responder is copied into the task, since the Invoke is only borrowed here and need not
    // last until the worker runs.
    call.app->tasks().submit([r = call.responder, &answered_on_worker, app = call.app] {
      answered_on_worker = !app->on_main_thread();
      r.resolve("klar");
    });
    return true;
  });
  Harness h;
  h.build(b);
  // Plain variables are enough as long as the callback runs on this thread, which is what the test
  // checks.
  std::thread::id replied_on;
  std::optional<std::string> reply;
  h.app->on_page_message(*h.app->get_window("main"), app_page_frame(), R"({"cmd":"slow"})", [&](std::string text) {
    replied_on = std::this_thread::get_id();
    reply = text;
  });
  // The call above can return before there is an answer. Running the loop here is what lets the
  // worker's reply through, so the callback must see this thread's id.
  ASSERT_TRUE(h.backend->run_until([&] { return reply.has_value(); }, 5000));
  EXPECT_TRUE(answered_on_worker);
  EXPECT_EQ(replied_on, std::this_thread::get_id());
  EXPECT_EQ(Json::parse(*reply), ok("klar"));
}

TEST(ShellBridge, AnswerTextThatIsJsonAlreadyReachesThePageAsItIs) {
  Builder b;
  b.invoke_handler([](Invoke& call) {
    if (call.command != "rader") return false;
    // From a worker, as the database answers; a second answer is ignored.
    call.app->tasks().submit([r = call.responder] {
      // The text is put into the envelope unparsed. The first answer settles the call, so the
      // resolve after it has no effect.
      r.resolve_raw(R"([{"b":1.50,"a":"\u00e5"}])");
      r.resolve("för sent");
    });
    return true;
  });
  Harness h;
  h.build(b);
  // Kept byte for byte: the number's form and the escape are not rewritten.
  EXPECT_EQ(h.backend->call("main", R"({"cmd":"rader"})"), R"({"ok":[{"b":1.50,"a":"\u00e5"}]})");

  // A responder whose owner takes only values gets the text parsed.
  std::optional<Json> got;
  Responder values_only([&](bool ok, Json v) { got = Json{{ok ? "ok" : "err", std::move(v)}}; });
  values_only.resolve_raw(R"({"x":[1,2]})");
  EXPECT_EQ(got, ok(Json{{"x", {1, 2}}}));
}

TEST(ShellBridge, ACallDroppedWithoutAnAnswerStillSettles) {
  Builder b;
  // Claiming the call rules out the "finns inte" answer, so the error must come from the responder
  // going away unused. Without it the page would wait forever.
  b.invoke_handler([](Invoke&) { return true; });  // claims the call, never answers
  Harness h;
  h.build(b);
  EXPECT_EQ(h.call("main", R"({"cmd":"tyst"})"), error("kommandot avslutades utan svar"));
}

TEST(ShellEvents, APageEventReachesEveryPageAndNativeEventsDoToo) {
  Builder b;
  Harness h;
  h.build(b);
  // No payload is given, so the pages receive null. The sending window gets its own event too.
  EXPECT_EQ(h.call("quickentry", R"({"cmd":"event:emit","args":{"event":"uppgift-tillagd"}})"), ok(nullptr));
  // Joined before the loop is run, so the event is already queued by then and the order of the two
  // events is fixed.
  std::thread([&] { h.app->emit("farglage", "dark"); }).join();  // from another thread
  h.backend->run_pending();
  for (const char* label : {"main", "quickentry"}) {
    auto& events = h.backend->window(label)->events;
    ASSERT_EQ(events.size(), 2u) << label;
    EXPECT_EQ(events[0], (std::pair<std::string, Json>{"uppgift-tillagd", nullptr}));
    EXPECT_EQ(events[1], (std::pair<std::string, Json>{"farglage", "dark"}));
  }
}

TEST(ShellWindows, CloseRequestsGoToTheHandlersWhichMayKeepTheWindow) {
  Builder b;
  // Handlers may only veto through the event: main is kept by prevent_close, while quickentry,
  // left alone, closes.
  b.on_window_event([](App&, Window& w, WindowEvent& e) {
    if (e.kind == WindowEvent::Kind::CloseRequested && w.label() == "main") e.prevent_close = true;
  });
  Harness h;
  h.build(b);
  EXPECT_FALSE(h.backend->window("main")->request_close());
  EXPECT_NE(h.app->get_window("main"), nullptr);
  EXPECT_TRUE(h.backend->window("quickentry")->request_close());
  // The closed window is looked up only after the pending work has run.
  h.backend->run_pending();
  EXPECT_EQ(h.app->get_window("quickentry"), nullptr);
  EXPECT_FALSE(h.backend->exit_code());  // one window is left
}

TEST(ShellNavigation, OnlyOwnPagesLoadAndOutsideLinksGoToTheSystem) {
  Builder b;
  Harness h;
  h.build(b);
  Window& w = *h.app->get_window("main");
  using K = NavigationKind;
  using D = NavigationDecision;
  // Web, mail and phone links go to the system when the user clicked or when a new window was
  // asked for; a script steering the same window there is refused. Own pages load in the same
  // window only. Schemes are matched without regard to letter case, and a foreign host under app:
  // does not count as ours.
  struct Case {
    const char* url;
    K kind;
    bool gesture;
    D decision;
  } cases[] = {
      {"app://localhost/index.html", K::SameWindow, false, D::Allow},
      {"app://localhost/index.html", K::NewWindow, true, D::Refuse},
      {"https://example.org/", K::SameWindow, true, D::OpenExternally},
      {"HTTP://example.org/", K::SameWindow, true, D::OpenExternally},
      {"mailto:a@b.se", K::SameWindow, true, D::OpenExternally},
      {"tel:+46701234567", K::NewWindow, false, D::OpenExternally},
      {"https://example.org/", K::SameWindow, false, D::Refuse},  // a script may not leave
      {"file:///etc/passwd", K::SameWindow, true, D::Refuse},
      {"javascript:alert(1)", K::NewWindow, true, D::Refuse},
      {"app://evil/index.html", K::SameWindow, true, D::Refuse},
  };
  for (const Case& c : cases) EXPECT_EQ(h.app->on_navigation(w, c.url, c.kind, c.gesture), c.decision) << c.url;
}

}  // namespace
}  // namespace vimra::shell
