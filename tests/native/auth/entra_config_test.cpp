// The app registration as the page asks for it: entra.json read afresh on
// every call, strictly, with the built-in values as the fallback, through the
// four configuration commands of the dispatcher.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "auth/entra_config.h"
#include "auth/json_record.h"
#include "auth/token_endpoint.h"
#include "support.h"

namespace vimra::auth {
namespace {

using shell::Json;
using testing::full_registration;

// Drives the configuration commands in-process, the way the page would call them. An App joins a
// home folder of its own, an Auth with a chosen built-in registration and a headless dispatcher; a
// test writes entra.json through it, sends commands and compares the JSON answers. One test leaves
// App out and feeds text straight to the JSON readers, to pin the nesting limit they share.
struct App {
  // Members are constructed in this order and destroyed in reverse: the home exists before
  // anything that may use it, and auth before the dispatcher that is built from it.
  vimra::testing::PrivateHome home;
  std::shared_ptr<Auth> auth;
  vimra::testing::HeadlessApp app;

  explicit App(BuiltInRegistration built_in)
      : auth(std::make_shared<Auth>(std::make_shared<testing::MemoryKeyStore>(), std::move(built_in))),
        app(testing::dispatcher_with(auth), testing::context_for("se.vardekora.vimra")) {}

  Json call(const std::string& cmd) { return app.call("main", Json{{"cmd", cmd}}); }
  std::filesystem::path entra_json() const { return home.app_data() / "entra.json"; }
  void write(const std::string& bytes) {
    // Nothing else may have created the folder yet, since merely looking for the file does not.
    std::filesystem::create_directories(home.app_data());
    // Opening truncates, so a second write replaces the earlier file completely.
    std::ofstream(entra_json(), std::ios::binary) << bytes;
  }
};

Json ok(Json v) { return Json{{"ok", std::move(v)}}; }
Json error(const std::string& text) { return Json{{"err", text}}; }

// `depth` arrays one inside the other around a number ("[[1]]" for 2), or
// as many objects ({"a":{"a":1}}).
std::string nested(size_t depth, bool objects = false) {
  // The number at the bottom is a level too: nested(255) is 256 levels deep.
  std::string out;
  for (size_t i = 0; i < depth; ++i) out += objects ? "{\"a\":" : "[";
  out += "1";
  for (size_t i = 0; i < depth; ++i) out += objects ? "}" : "]";
  return out;
}

// Three outcomes are told apart. A file that is missing or not UTF-8 gives way to the built-in
// values; a valid file wins field by field, with the build filling in a backend field that is
// absent or null; a malformed file is a fault, and the built-in values do not stand in for it.
TEST(EntraConfig, EveryCaseOfTheFileAndTheBuiltInValues) {
  const BuiltInRegistration full = full_registration();
  const BuiltInRegistration none{};
  // A scope of blanks and an empty address count as not built in, hence the null address in its
  // case. In the file, by contrast, an empty scope is taken as written and still counts as
  // configured.
  const BuiltInRegistration ids_only{full.tenant_id, full.client_id, " \t", ""};
  const std::string scope = full.api_scope, url = full.api_url;

  // Columns in the faults count from 1: in the case with text after the value, the object takes 33
  // characters and a space follows, so the x is at column 35. The script address uses the
  // delimiter R"x( because its text contains a parenthesis followed by a quote, which would end a
  // plain raw string.
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no entra.json
    BuiltInRegistration built_in;
    Json tenant;  // answer of entra_tenant_id; an error holds only the fault after the path
    bool configured;
    Json base_url;
  } cases[] = {
      {"no file, all built in", std::nullopt, full, ok(full.tenant_id), true, url},
      {"no file, built-in ids without the backend", std::nullopt, ids_only, ok(full.tenant_id), false, nullptr},
      {"only the ids in the file: backend from the build", R"({"tenant_id":"t","client_id":"c"})", full, ok("t"),
       true, url},
      {"only the ids, nothing built in", R"({"tenant_id":"t","client_id":"c"})", none, ok("t"), false, nullptr},
      {"api_url null takes the built-in one", R"({"tenant_id":"t","client_id":"c","api_url":null})", full, ok("t"),
       true, url},
      {"file values win, empty texts taken as written",
       R"( {"tenant_id":"","client_id":"c","api_scope":"","api_url":"http://127.0.0.1:9"} )" "\n", full, ok(""),
       true, "http://127.0.0.1:9"},
      // The backend counts as configured only with an address its requests
      // would send the token to; the address is still given as written.
      {"plain http to a named host", R"({"tenant_id":"t","client_id":"c","api_scope":"s","api_url":"http://b.example"})",
       none, ok("t"), false, "http://b.example"},
      {"a script address", R"x({"tenant_id":"t","client_id":"c","api_scope":"s","api_url":"javascript:alert(1)"})x",
       none, ok("t"), false, "javascript:alert(1)"},
      {"a user part hiding the host",
       R"({"tenant_id":"t","client_id":"c","api_scope":"s","api_url":"https://b.example@evil.example"})", none,
       ok("t"), false, "https://b.example@evil.example"},
      {"no address at all, only a word", R"({"tenant_id":"t","client_id":"c","api_scope":"s","api_url":"backend"})",
       none, ok("t"), false, "backend"},
      {"an empty address", R"({"tenant_id":"t","client_id":"c","api_scope":"s","api_url":""})", full, ok("t"), false,
       ""},
      {"another scheme", R"({"tenant_id":"t","client_id":"c","api_scope":"s","api_url":"ftp://b.example"})", none,
       ok("t"), false, "ftp://b.example"},
      {"https in capitals", R"({"tenant_id":"t","client_id":"c","api_scope":"s","api_url":"HTTPS://b.example/api"})",
       none, ok("t"), true, "HTTPS://b.example/api"},
      {"plain http to the loopback address",
       R"({"tenant_id":"t","client_id":"c","api_scope":"s","api_url":"http://[::1]:8080"})", none, ok("t"), true,
       "http://[::1]:8080"},
      {"a usable address without a scope", R"({"tenant_id":"t","client_id":"c","api_url":"https://b.example"})", none,
       ok("t"), false, "https://b.example"},
      {"a built-in address the requests refuse", std::nullopt,
       BuiltInRegistration{full.tenant_id, full.client_id, scope, "http://backend.vimra.example"}, ok(full.tenant_id),
       false, "http://backend.vimra.example"},
      {"unknown keys of any type are ignored", R"({"x":[1,{"y":null}],"tenant_id":"t","client_id":"c","x":2})",
       none, ok("t"), false, nullptr},
      {"tenant_id twice", R"({"tenant_id":"a","client_id":"c","tenant_id":"b"})", full,
       error("fältet `tenant_id` finns två gånger"), false, nullptr},
      {"client_id missing", R"({"tenant_id":"t"})", full, error("fältet `client_id` saknas"), false, nullptr},
      {"client_id null", R"({"tenant_id":"t","client_id":null})", full,
       error("fel typ: null i stället för en text (fältet `client_id`)"), false, nullptr},
      {"api_scope a number", R"({"tenant_id":"t","client_id":"c","api_scope":5})", full,
       error("fel typ: heltalet `5` i stället för en text (fältet `api_scope`)"), false, nullptr},
      {"an array, not an object", R"(["t","c"])", full, error("fel form: en lista i stället för struct EntraConfig"),
       false, nullptr},
      {"text after the value", R"({"tenant_id":"t","client_id":"c"} x)", full,
       error("inte giltig JSON (rad 1, kolumn 35)"),
       false, nullptr},
      {"an unknown key nested past the limit",
       R"({"tenant_id":"t","client_id":"c","x":)" + nested(100'000) + "}", full,
       error("nästlat djupare än 256 nivåer"), false, nullptr},
      {"byte-order mark", "\xEF\xBB\xBF{\"tenant_id\":\"t\",\"client_id\":\"c\"}", full,
       error("inte giltig JSON (rad 1, kolumn 1): ett BOM-tecken står före värdet"), false, nullptr},
      {"not UTF-8 counts as absent", "{\"tenant_id\":\"\xFF\",\"client_id\":\"c\"}", full, ok(full.tenant_id), true,
       url},
      {"UTF-16 counts as absent", std::string("\xFF\xFE{\0\"\0", 6), full, ok(full.tenant_id), true, url},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new App for each case, so no entra.json is left over from the one before.
    App a(c.built_in);
    if (c.file) a.write(*c.file);
    Json tenant = a.call("entra_tenant_id");
    // The path differs with each home, so the table holds just the fault and the prefix is added
    // here.
    if (c.tenant.contains("err"))
      EXPECT_EQ(tenant, error(a.entra_json().string() + " går inte att läsa: " + c.tenant["err"].get<std::string>()));
    else
      EXPECT_EQ(tenant, c.tenant);
    // After a fault these two commands still answer ok, with false and null; the tenant command
    // alone carries the error text.
    EXPECT_EQ(a.call("api_configured"), ok(c.configured));
    // The address comes back unchanged even when it is refused for requests, so "configured" and
    // "has an address" are separate questions.
    EXPECT_EQ(a.call("api_base_url"), ok(c.base_url));
    EXPECT_EQ(a.call("entra_config_path"), ok(a.entra_json().string()));
  }
}

// Answers and files from outside may nest 256 levels, as the page's messages
// may; deeper ones are refused by every reader before any of it is kept.
TEST(JsonReaders, NestingIsBoundedOnEveryReader) {
  // Each of the three wrappers turns a reader's result into "ok" or its error text, so one table
  // can compare them all.
  auto value = [](const std::string& text) -> std::string {
    auto v = read_json_value(text);
    return v ? "ok" : v.error();
  };
  // The record around the member uses up one level: 254 arrays, the number and the record make 256
  // and pass, while 255 arrays make 257 and fail.
  auto token = [](const std::string& member) -> std::string {
    auto r = parse_token_response(R"({"access_token":"a","expires_in":1,"x":)" + member + "}");
    return r ? "ok" : r.error();
  };
  auto me = [](const std::string& member) -> std::string {
    auto r = parse_me_response(R"({"id":"u","extra":)" + member + "}");
    return r ? "ok" : r.error();
  };
  const std::string too_deep = "nästlat djupare än 256 nivåer";
  // Text is read from the left and the first problem wins. "[[1,]" fails at its fifth character
  // before the deep part is reached, and the brackets that are never closed hit the depth limit
  // before their missing ends matter. At 100,000 levels a reader without a bound could run out of
  // stack.
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> reader;
    std::string text;
    std::string result;
  } cases[] = {
      // Levels count the number at the bottom, as for the page's messages.
      {"a number in 255 arrays", value, nested(255), "ok"},
      {"a number in 255 objects", value, nested(255, true), "ok"},
      {"256 empty arrays", value, std::string(256, '[') + std::string(256, ']'), "ok"},
      {"a number in 256 arrays", value, nested(256), too_deep},
      {"a number in 256 objects", value, nested(256, true), too_deep},
      {"257 empty arrays", value, std::string(257, '[') + std::string(257, ']'), too_deep},
      {"a value 100 000 deep", value, nested(100'000), too_deep},
      {"never closed", value, std::string(100'000, '['), too_deep},
      {"a syntax fault before the depth", value, "[[1,]" + nested(300),
       "inte giltig JSON (rad 1, kolumn 5)"},
      // The record is the first level.
      {"a token answer's member 254 arrays deep", token, nested(254), "ok"},
      {"a token answer's member 255 arrays deep", token, nested(255), too_deep},
      {"a token answer's member 100 000 deep", token, nested(100'000, true), too_deep},
      {"a profile's member 100 000 deep", me, nested(100'000), too_deep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.reader(c.text), c.result);
  }
}

// A pipe or folder in entra.json's place counts as no file: the built-in
// registration answers at once instead of a read that waits for a writer.
TEST(EntraConfig, APipeOrAFolderInTheFilesPlaceCountsAsNoFile) {
  for (bool pipe : {true, false}) {
    SCOPED_TRACE(pipe ? "a named pipe" : "a folder");
    App a(full_registration());
    // Writing the file first creates the folder around it. Its tenant "t" differs from the
    // built-in one, so the check below could not pass on this content.
    a.write(R"({"tenant_id":"t","client_id":"c"})");
    std::filesystem::remove(a.entra_json());
    // No one ever opens the pipe for writing, so a plain blocking open would hang the test here.
    if (pipe) ASSERT_EQ(mkfifo(a.entra_json().c_str(), 0600), 0);
    else std::filesystem::create_directory(a.entra_json());
    EXPECT_EQ(a.call("entra_tenant_id"), ok(full_registration().tenant_id));
  }
}

TEST(EntraConfig, WithoutIdsTheTextNamesThePathAndWhereTheGuideLies) {
  // The second registration has a tenant, but its client id is only an ideographic space and a
  // newline. That counts as blank, and one missing id is enough for the whole error.
  for (BuiltInRegistration built_in : {BuiltInRegistration{}, BuiltInRegistration{"t", " \u3000\n", "s", "u"}}) {
    App a(built_in);
    std::string path = a.entra_json().string();
    EXPECT_EQ(a.call("entra_tenant_id"),
              error("Ingen app-registrering är inställd. Bygget saknar inbakade värden, så skapa filen\n\n  " + path +
                    "\n\nmed innehållet\n\n  { \"tenant_id\": \"\u2026\", \"client_id\": \"\u2026\" }\n\n"
                    "Vad som ska registreras i Entra står i planner-koncept.md: i Debianpaketet under /usr/share/doc/vimra,\n"
                    "annars i mappen docs i Vimras källkod."));
    EXPECT_EQ(a.call("api_configured"), ok(false));
    // Null even for the registration whose address is "u": without both ids, the backend values
    // are not used either.
    EXPECT_EQ(a.call("api_base_url"), ok(nullptr));
    // Looking for the file made no folder.
    EXPECT_EQ(a.call("entra_config_path"), ok(path));
    EXPECT_FALSE(std::filesystem::exists(a.home.app_data()));
  }
}

// The same App is kept throughout, so a value cached from an earlier call would show up as "first"
// or "second" in a later answer. Removing the file brings the built-in registration back without a
// restart.
TEST(EntraConfig, AnEditTakesEffectAtTheNextCall) {
  App a(full_registration());
  a.write(R"({"tenant_id":"first","client_id":"c"})");
  EXPECT_EQ(a.call("entra_tenant_id"), ok("first"));
  a.write(R"({"tenant_id":"second","client_id":"c","api_scope":"s","api_url":"https://b.example"})");
  EXPECT_EQ(a.call("entra_tenant_id"), ok("second"));
  EXPECT_EQ(a.call("api_base_url"), ok("https://b.example"));
  std::filesystem::remove(a.entra_json());
  EXPECT_EQ(a.call("entra_tenant_id"), ok(full_registration().tenant_id));
}

}  // namespace
}  // namespace vimra::auth
