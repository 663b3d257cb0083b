// Downloads into the attachment store and uploads to a drive, against the
// loopback fakes: the address checks at every hop, where tokens go and where
// they never go, bounded reads that leave nothing behind, upload sessions in
// ranges with their cancel, and the path-element rules.
#include <gtest/gtest.h>

#include <fstream>

#include "drive/transfer.h"
#include "fakes.h"
#include "support.h"

namespace vimra::drive {
namespace {

using shell::Json;

using auth::testing::kTestIdentifier;
// Both constants go into the session address and into the scripted PUT key, so the two match. The
// host ends in .sharepoint.com, which the Microsoft host check accepts.
const std::string kUploadHost = "contoso-my.sharepoint.com";
const std::string kUploadPath = "/personal/anna/_api/v2.0/drive/uploadSession";

using auth::testing::answer;

// `auth` is declared before `h` because members are built in declaration order and `h` is
// constructed from `*auth`. Swapping them would dereference a pointer that has not been
// initialised yet.
class Transfers : public auth::testing::FakesTest {
 protected:
  // A fatal failure in the base SetUp ends that function but not this one, hence the explicit
  // return before the remaining setup.
  void SetUp() override {
    FakesTest::SetUp();
    if (HasFatalFailure()) return;
    auth->request_limits = {std::chrono::seconds(5), std::chrono::seconds(5), 1, std::chrono::seconds(20)};
    // The wait is recorded instead of slept, so resends cost no real time and a test can compare
    // the seconds asked for, such as {2, 4} after a 503 and a 429.
    auth->wait = [this](std::chrono::seconds d) { waits.push_back(d.count()); };
    // A Graph token with an hour left is put straight into the slot, so no test has to script a
    // sign-in. Its value is what the tests look for as "Bearer at-graph".
    auth->graph_slot = auth::GraphSession{"at-graph", "oid", "Test", "t@x", auth::BootClock::now() + std::chrono::hours(1)};
  }
  // Upload sources have to come from the store, since `upload_file` refuses a path outside it. A
  // failed store is reported without ending the test and gives an empty path.
  std::string stored(size_t size, const std::string& name) {
    auto saved = attachments::AttachmentStore(kTestIdentifier).store(std::string(size, 'v'), name);
    EXPECT_TRUE(saved.ok());
    return saved ? saved->path : "";
  }
  // A missing folder counts as zero, because the iterator would throw on it. Each entry counts,
  // whatever its name, so a partial file left by an aborted download would show up here.
  size_t files_in_store() {
    std::filesystem::path dir = app_dir() / "attachments";
    if (!std::filesystem::exists(dir)) return 0;
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
  }
  // The scripted address holds the folder Vimra and the name stor.bin, so the helper serves
  // uploads to exactly that path under approot. Graph's answer hands out `url`, which may be a bad
  // one on purpose.
  void open_session(const std::string& url) {
    fakes_->script("POST graph.microsoft.com/v1.0/me/drive/special/approot:/Vimra/stor.bin:/createUploadSession",
                   Json::array({answer(200, Json{{"uploadUrl", url}}.dump())}));
  }
  std::vector<Json> to(const std::string& host, const std::string& path) { return fakes_->requests_to(host, path); }

  std::shared_ptr<auth::Auth> auth = std::make_shared<auth::Auth>(std::make_shared<auth::testing::MemoryKeyStore>(),
                                                                  auth::BuiltInRegistration{"tenant-t", "client-c", "", ""});
  auth::Handle h{kTestIdentifier, *auth};
  std::vector<int64_t> waits;
};

// The item a finished upload is answered with. The reference is built from its id, driveId, webUrl
// and name; its size of 1 differs from the 4194305 bytes sent and the upload still succeeds.
const std::string kItem =
    R"({"id":"01ITEM","name":"stor.bin","webUrl":"https://contoso-my.sharepoint.com/x","parentReference":{"driveId":"b!drive","path":"/x"},"size":1})";

TEST_F(Transfers, AFileOverFourMebibytesGoesUpInRangesWithoutTheToken) {
  // 4194305 is 4 * 1048576 + 1, one byte over four mebibytes, which makes the upload go through a
  // session instead of a single PUT.
  std::string source = stored(4'194'305, "stor.bin");
  open_session("https://" + kUploadHost + kUploadPath + "?guid=abc");
  // The 202 asks for more and the 201 carries the finished item, so exactly two ranges are
  // expected.
  fakes_->script("PUT " + kUploadHost + kUploadPath, Json::array({answer(202, "{}"), answer(201, kItem)}));
  auto ref = upload_file(h, "/me/drive/special/approot", {"Vimra", "stor.bin"}, source);
  ASSERT_TRUE(ref.ok()) << ref.error();
  EXPECT_EQ(to_json(*ref).dump(),
            R"({"drive_id":"b!drive","item_id":"01ITEM","web_url":"https://contoso-my.sharepoint.com/x","name":"stor.bin"})");

  auto session = to("graph.microsoft.com", "/v1.0/me/drive/special/approot:/Vimra/stor.bin:/createUploadSession");
  ASSERT_EQ(session.size(), 1u);
  // The session is opened at Graph with the token. The upload address is on another host, and the
  // loop over the ranges below checks that the token does not follow.
  EXPECT_EQ(session[0]["headers"]["authorization"], "Bearer at-graph");
  EXPECT_EQ(session[0]["body"], R"({"item":{"@microsoft.graph.conflictBehavior":"replace","name":"stor.bin"}})");
  auto ranges = to(kUploadHost, kUploadPath);
  ASSERT_EQ(ranges.size(), 2u);
  // Range ends are inclusive: the first 3276800 bytes are 0 to 3276799. What remains is 4194305 -
  // 3276800 = 917505 bytes, ending at 4194304, one less than the total.
  EXPECT_EQ(ranges[0]["headers"]["content-range"], "bytes 0-3276799/4194305");
  EXPECT_EQ(ranges[0]["headers"]["content-length"], "3276800");
  EXPECT_EQ(ranges[0]["bodyLength"], 3276800);
  EXPECT_EQ(ranges[1]["headers"]["content-range"], "bytes 3276800-4194304/4194305");
  EXPECT_EQ(ranges[1]["bodyLength"], 917505);
  for (const Json& r : ranges) EXPECT_FALSE(r["headers"].contains("authorization"));
  // The query of the session address has to survive on the range requests. The lookup by
  // `kUploadPath` finds them although their recorded path also carries the query.
  EXPECT_EQ(ranges[0]["path"], kUploadPath + "?guid=abc");
}

TEST_F(Transfers, AFailingRangeEndsWithItsStatusAndOneCancel) {
  std::string source = stored(4'194'305, "stor.bin");
  open_session("https://" + kUploadHost + kUploadPath);
  // The first range is taken, the second gets a 503 and is resent, and the resend meets a 416,
  // which ends the upload.
  fakes_->script("PUT " + kUploadHost + kUploadPath,
                 Json::array({answer(202), answer(503), answer(416, "fel intervall")}));
  auto ref = upload_file(h, "/me/drive/special/approot", {"Vimra", "stor.bin"}, source);
  ASSERT_FALSE(ref.ok());
  // The message holds the status, the range that failed and the body of the answer, so it shows
  // how far the upload came.
  EXPECT_EQ(ref.error(), "Uppladdningen svarade 416 Range Not Satisfiable på bytes 3276800-4194304/4194305: fel intervall");
  // One wait of two seconds belongs to the 503. A second entry would mean that the 416 had been
  // resent too.
  EXPECT_EQ(waits, std::vector<int64_t>{2});
  // The cancel goes to the same address as the ranges, so the requests have to be told apart by
  // method.
  std::vector<Json> deletes;
  for (const Json& r : to(kUploadHost, kUploadPath))
    if (r["method"] == "DELETE") deletes.push_back(r);
  ASSERT_EQ(deletes.size(), 1u);
  EXPECT_FALSE(deletes[0]["headers"].contains("authorization"));

  // A 202 to the last range is no finished file either.
  fakes_->reset();
  fakes_->write_test_network(app_dir());
  open_session("https://" + kUploadHost + kUploadPath);
  // Both ranges are accepted, but no answer brings an item. With no bytes left to send the upload
  // must fail, and the session must still be cancelled.
  fakes_->script("PUT " + kUploadHost + kUploadPath, Json::array({answer(202), answer(202)}));
  EXPECT_EQ(upload_file(h, "/me/drive/special/approot", {"Vimra", "stor.bin"}, source).error(),
            "Uppladdningen tog slut utan att filen blev klar.");
  EXPECT_EQ(to(kUploadHost, kUploadPath).back()["method"], "DELETE");
}

TEST_F(Transfers, AnUnsafeUploadAddressGetsNothing) {
  std::string source = stored(4'194'305, "stor.bin");
  // Each case is an address that Graph itself hands out, so an answer to an authorised request is
  // checked like any other. evilsharepoint.com ends in the right letters but lacks the dot before
  // sharepoint.com.
  struct Case {
    std::string url;
    std::string error;
  } cases[] = {
      {"http://" + kUploadHost + kUploadPath, "http är inte https"},
      {"https://files.example.net/upload", "files.example.net är inte en adress hos Microsoft. Uppladdningen avbröts."},
      {"https://evilsharepoint.com/upload", "evilsharepoint.com är inte en adress hos Microsoft. Uppladdningen avbröts."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    open_session(c.url);
    EXPECT_EQ(upload_file(h, "/me/drive/special/approot", {"Vimra", "stor.bin"}, source).error(), c.error);
  }
  // No request at all may arrive, which rules out a cancel as well as a range: a DELETE to a
  // refused address would also be a contact with it.
  EXPECT_TRUE(to(kUploadHost, kUploadPath).empty());
  EXPECT_TRUE(to("files.example.net", "/upload").empty());
}

TEST_F(Transfers, SmallFilesGoUpInOneRequestAndTheChecksComeInOrder) {
  std::string source = stored(10, "liten.txt");
  // Each path element is encoded by itself: the space becomes %20 and å its two UTF-8 bytes
  // %C3%A5, while the slashes between elements stay.
  const std::string content = "/v1.0/groups/g1/drive/root:/Projekt%20%C3%A5/liten.txt:/content";
  // A 429 is resent after a wait. The checks look at the second request, so they prove that the
  // resend carries the whole body, the token and the query again.
  fakes_->script("PUT graph.microsoft.com" + content, Json::array({answer(429), answer(200, kItem)}));
  auto ref = upload_file(h, "/groups/g1/drive/root", {"Projekt å", "liten.txt"}, source);
  ASSERT_TRUE(ref.ok()) << ref.error();
  auto puts = to("graph.microsoft.com", content);
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[1]["path"], content + "?@microsoft.graph.conflictBehavior=replace");
  EXPECT_EQ(puts[1]["headers"]["authorization"], "Bearer at-graph");
  EXPECT_EQ(puts[1]["headers"]["content-type"], "application/octet-stream");
  EXPECT_EQ(puts[1]["body"], "vvvvvvvvvv");
  EXPECT_EQ(waits, std::vector<int64_t>{2});

  // From here each call is refused, in the order of the checks: a query in the drive path, a
  // missing leading slash, no path elements, and a source outside the store.
  EXPECT_EQ(upload_file(h, "/me/drive/special/approot?x", {"a"}, source).error(),
            "otillåten enhetssökväg: /me/drive/special/approot?x");
  EXPECT_EQ(upload_file(h, "me/drive", {"a"}, source).error(), "otillåten Graph-sökväg: me/drive");
  // Two things are wrong here, an empty path and a file that does not exist. The error names the
  // path, which shows that it is checked before the file is read.
  EXPECT_EQ(upload_file(h, "/me/drive/special/approot", {}, "/nowhere").error(), "ingen sökväg att lägga filen på");
  EXPECT_EQ(upload_file(h, "/me/drive/special/approot", {"a"}, "/etc/passwd").error(),
            "kan inte läsa /etc/passwd: filen finns inte bland bilagorna");
  // The count is still the two requests of the first upload, so none of the refused calls added
  // one.
  EXPECT_EQ(to("graph.microsoft.com", content).size(), 2u);
}

TEST_F(Transfers, DriveDownloadsAreCheckedAtEveryHopAndCarryNoToken) {
  // Builds Graph's answer for an item. The address in it is the first hop of the download, and a
  // redirect gives the next.
  auto item = [](const std::string& url) { return answer(200, Json{{"@microsoft.graph.downloadUrl", url}}.dump()); };
  // Sizes are told in units of 1048576 bytes: 41943040 is 40 MB and the limit is 26214400. A file
  // of 26214401 bytes is refused although the text says 25 MB for both numbers.
  struct Case {
    const char* name;
    std::string download_url;
    Json storage_answers;  // of GET contoso.sharepoint.com/dl
    // "innehåll" has eight letters but å takes two bytes in UTF-8, hence the stored size 9.
    std::string result;    // the stored file's size, or the error
    // The seconds between resends: a 503 is followed by 2 and the next 429 by 4. A refused
    // address, a file that is too long or a 501 gives an empty list.
    std::vector<int64_t> waits;
  } cases[] = {
      {"stored", "https://contoso.sharepoint.com/dl?t=1", Json::array({answer(503), answer(429), answer(200, "innehåll")}),
       "9", {2, 4}},
      {"over http", "http://contoso.sharepoint.com/dl", Json::array(), "http är inte https", {}},
      {"off the list", "https://files.example.net/dl", Json::array(),
       "files.example.net är inte en adress hos Microsoft. Hämtningen avbröts.", {}},
      {"redirect off the list", "https://contoso.sharepoint.com/dl",
       Json::array({answer(302, "", {{"location", "https://files.example.net/dl"}})}),
       "files.example.net är inte en adress hos Microsoft. Hämtningen avbröts.", {}},
      {"redirect to http", "https://contoso.sharepoint.com/dl",
       Json::array({answer(302, "", {{"location", "http://contoso.sharepoint.com/dl2"}})}), "http är inte https", {}},
      {"declared too long", "https://contoso.sharepoint.com/dl",
       Json::array({{{"status", 200}, {"bodyBytes", 41943040}, {"headers", {{"content-length", "41943040"}}}}}),
       "Filen är 40 MB. Gränsen är 25 MB.", {}},
      {"declared a byte too long", "https://contoso.sharepoint.com/dl",
       Json::array({{{"status", 200}, {"bodyBytes", 26214401}, {"headers", {{"content-length", "26214401"}}}}}),
       "Filen är 25 MB. Gränsen är 25 MB.", {}},
      // Cut off at the limit, the size is not known: only that it is larger.
      {"too long without a declared length", "https://contoso.sharepoint.com/dl",
       Json::array({{{"status", 200}, {"bodyBytes", 41943040}, {"omitLength", true}}}),
       "Filen är större än 25 MB. Gränsen är 25 MB.", {}},
      {"a file name with control characters", "https://contoso.sharepoint.com/dl",
       Json::array({answer(200, "innehåll")}), "9", {}},
      {"501 is not resent", "https://contoso.sharepoint.com/dl", Json::array({answer(501), answer(200, "x")}),
       "Hämtningen av fil.txt svarade 501 Not Implemented", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes_->reset();
    // The recorded waits outlive a case, so without this the comparison below would also see those
    // of the cases before.
    waits.clear();
    fakes_->script("GET graph.microsoft.com/v1.0/drives/b!d-1/items/01ITEM", Json::array({item(c.download_url)}));
    fakes_->script("GET contoso.sharepoint.com/dl", c.storage_answers);
    const bool control = std::string(c.name) == "a file name with control characters";
    // The newline and the tab each become a hyphen, so "rapport\n2026\t.PDF" is kept as
    // "rapport-2026-.PDF". The file on disk gets the extension in lower case, while the shown name
    // keeps its own.
    auto saved = graph_download(h, "b!d-1", "01ITEM", control ? "rapport\n2026\t.PDF" : "fil.txt");
    EXPECT_EQ(saved ? std::to_string(saved->byte_size) : saved.error(), c.result);
    if (saved) EXPECT_EQ(saved->filename, control ? "rapport-2026-.PDF" : "fil.txt");
    if (saved) EXPECT_EQ(std::filesystem::path(saved->path).extension(), control ? ".pdf" : ".txt");
    EXPECT_EQ(waits, c.waits);
    // A failed download must leave no entry, even when the body was cut off midway at the limit.
    EXPECT_EQ(files_in_store(), saved ? 1u : 0u);
    for (const Json& r : to("contoso.sharepoint.com", "/dl")) EXPECT_FALSE(r["headers"].contains("authorization"));
    // Holds for a direct address as well as for a redirect: the target is checked before it is
    // contacted, not after it has answered.
    EXPECT_TRUE(to("files.example.net", "/dl").empty());
    EXPECT_TRUE(to("contoso.sharepoint.com", "/dl2").empty());
    // The store is shared by the cases, so a file left here would make the next count wrong.
    if (saved) std::filesystem::remove(saved->path);
  }
  // The drive id is checked before it is put into a Graph path: a slash or a question mark would
  // change which resource is asked for. The item id gets the same check, below by its length.
  for (const char* bad : {"", "a/b", "a?b", "a b"}) {
    EXPECT_EQ(graph_download(h, bad, "01ITEM", "x").error(),
              "Bilagan pekar på ett objekt som inte ser ut som ett Graph-id.");
  }
  EXPECT_EQ(graph_download(h, "d", std::string(513, 'a'), "x").error(),
            "Bilagan pekar på ett objekt som inte ser ut som ett Graph-id.");
}

TEST_F(Transfers, TodoistFilesTakeTheTokenToTheFirstHostOnly) {
  fakes_->script("GET todoist.com/api/file", Json::array({answer(302, "", {{"location", "https://files.todoist.com/f/1"}})}));
  fakes_->script("GET files.todoist.com/f/1", Json::array({answer(200, "PDFDATA", {{"content-type", "application/pdf"}})}));
  auto saved = save_attachment_url(h, "https://todoist.com/api/file", "kvitto.pdf", std::string("  tok-hemlig  "));
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved->byte_size, 7u);
  // The token was given with two spaces on either side, and they are trimmed before it goes into
  // the header.
  EXPECT_EQ(to("todoist.com", "/api/file")[0]["headers"]["authorization"], "Bearer tok-hemlig");
  EXPECT_FALSE(to("files.todoist.com", "/f/1")[0]["headers"].contains("authorization"));

  // A web page in place of the file is recognised by its content type or, without one, by how the
  // body begins after white space. It is accepted when the wanted file name itself ends in .html,
  // in any case.
  struct Case {
    const char* name;
    std::string url;
    Json answers;  // of GET todoist.com/api/x
    std::string filename;
    std::string error;  // empty: stored
  } cases[] = {
      {"a web page", "https://todoist.com/api/x", Json::array({answer(200, "<p>", {{"content-type", "text/html; charset=utf-8"}})}),
       "a.pdf",
       "Todoist svarade med en webbsida i stället för filen. Bilagor kräver din API-token, och den som användes saknas "
       "eller gäller inte."},
      {"a sniffed doctype", "https://todoist.com/api/x", Json::array({answer(200, " \n<!DOCTYPE HTML><html>")}), "a.pdf",
       "Todoist svarade med en webbsida i stället för filen. Bilagor kräver din API-token, och den som användes saknas "
       "eller gäller inte."},
      {"a page that is wanted", "https://todoist.com/api/x", Json::array({answer(200, "<html>", {{"content-type", "text/html"}})}),
       "sida.HTML", ""},
      {"refused", "https://todoist.com/api/x", Json::array({answer(401, "nej"), answer(200, "x")}), "a.pdf",
       "Todoist svarade 401 Unauthorized"},
      {"too long without a declared length", "https://todoist.com/api/x",
       Json::array({{{"status", 200}, {"bodyBytes", 41943040}, {"omitLength", true}}}), "a.pdf",
       "Filen är större än 25 MB. Gränsen är 25 MB."},
      {"a file name with control characters", "https://todoist.com/api/x", Json::array({answer(200, "%PDF")}),
       "kvitto\r\n.pdf", ""},
      {"off the list", "https://nottodoist.com/api/x", Json::array(), "a.pdf", "nottodoist.com är inte en adress hos Todoist"},
      {"over http", "http://todoist.com/api/x", Json::array(), "a.pdf", "http är inte https"},
      {"slashes the parser refuses", "https://///todoist.com/api/x", Json::array(), "a.pdf",
       "ogiltig adress: felaktigt format"},
      {"a port that is no port", "https://todoist.com:99999/api/x", Json::array(), "a.pdf",
       "ogiltig adress: felaktigt portnummer"},
      {"redirect off the list", "https://todoist.com/api/x",
       Json::array({answer(301, "", {{"location", "https://files.example.net/f"}})}), "a.pdf",
       "files.example.net är inte en adress hos Todoist"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakes_->reset();
    fakes_->script("GET todoist.com/api/x", c.answers);
    auto result = save_attachment_url(h, c.url, c.filename, std::string("tok-hemlig"));
    // Success is compared as an empty text, so one expectation covers both outcomes and an
    // unexpected error is printed in full.
    EXPECT_EQ(result ? "" : result.error(), c.error);
    if (!result) {
      // Error texts can be shown to the user, so the token must not appear in any of them.
      EXPECT_EQ(result.error().find("tok-hemlig"), std::string::npos);
    }
    EXPECT_TRUE(to("files.example.net", "/f").empty());
    EXPECT_TRUE(to("nottodoist.com", "/api/x").empty());
    if (!c.error.empty()) {
      // At most one request, as a refused address gives none. In the case "refused" a 200 stands
      // ready after the 401, and a resend would fetch it and turn the failure into a success.
      EXPECT_LE(to("todoist.com", "/api/x").size(), 1u);
    }
  }
}

TEST(TransferRules, PathElementsHostsAndPages) {
  // Forbidden characters become hyphens, and trailing dots and spaces go. When nothing is left the
  // name is "bilaga". A long name is cut before its extension: 95 letters and ".docx" make 100.
  // ".åäöåäö" is not kept as an extension, and the result is 99 letters.
  struct Name {
    std::string in, out;
  } names[] = {
      {"rapport: v2?.pdf", "rapport- v2-.pdf"},
      {"Möte å ö.docx", "Möte å ö.docx"},
      {"a/b", "a-b"},
      {"notes. ", "notes"},
      {" . ", "bilaga"},
      {"", "bilaga"},
      {"x. .", "x."},
      {"\tflik", "-flik"},
      {std::string(120, 'n') + ".docx", std::string(95, 'n') + ".docx"},
      {std::string(101, 'n'), std::string(99, 'n')},
      {std::string(100, 'n') + ".åäöåäö", std::string(99, 'n')},
  };
  for (const Name& n : names) EXPECT_EQ(safe_upload_name(n.in), n.out) << n.in;
  EXPECT_EQ(encode_path_segment("rapport- v2-.pdf"), "rapport-%20v2-.pdf");
  // The encoding works on UTF-8 bytes, so ö becomes %C3%B6. Letters, digits and marks such as - .
  // _ ~ pass unchanged.
  EXPECT_EQ(encode_path_segment("Möte å ö.docx"), "M%C3%B6te%20%C3%A5%20%C3%B6.docx");
  EXPECT_EQ(encode_path_segment("a~b_c"), "a~b_c");

  // Case does not matter, one trailing dot is allowed, and both a listed domain and its subdomains
  // match.
  for (const char* yes : {"contoso.sharepoint.com", "CONTOSO-my.SharePoint.com.", "sharepoint.com", "x.svc.ms",
                          "onedrive.com", "graph.microsoft.com"})
    EXPECT_TRUE(is_microsoft_host(yes)) << yes;
  // A listed name must stand at the end of the host and begin at a dot or at its start.
  // microsoft.com is refused although graph.microsoft.com is accepted.
  for (const char* no : {"evilsharepoint.com", "sharepoint.com.evil.example", "127.0.0.1", "", "microsoft.com", "svc.ms.x"})
    EXPECT_FALSE(is_microsoft_host(no)) << no;
  EXPECT_TRUE(is_todoist_host("files.todoist.com"));
  EXPECT_TRUE(is_todoist_host("doist.com"));
  EXPECT_FALSE(is_todoist_host("mytodoist.com"));
  EXPECT_FALSE(is_todoist_host("todoist.com.example"));

  EXPECT_TRUE(looks_like_html("  text/html", ""));
  EXPECT_FALSE(looks_like_html("Text/HTML", "data"));
  // With no content type the body decides: leading white space is skipped, the tag may be in any
  // case and may have attributes.
  EXPECT_TRUE(looks_like_html("", "\n  <HTML lang=sv>"));
  // A tag further into the body does not make a page of a PDF.
  EXPECT_FALSE(looks_like_html("application/pdf", "%PDF-1.7 <html>"));
}

}  // namespace
}  // namespace vimra::drive
