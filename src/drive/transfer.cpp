/*
 * Moves files between the attachment store and two services, holding each file whole in memory on
 * the way. Both downloads meet in fetch_file, which walks the redirects itself and hands back an
 * answer, a transport failure or a refusal; the callers turn that into a Swedish error text or
 * store the body. The upload reads its source first, then sends it in one request or, above the
 * simple limit, chunk by chunk through an upload session. A sign-in tie is checked again right
 * before the file requests it covers, because waits and earlier requests may have outlasted the
 * sign-in. Nothing is remembered between calls.
 */
#include "drive/transfer.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "common/error_text.h"
#include "auth/graph.h"
#include "auth/json_record.h"
#include "auth/refresh.h"
#include "auth/token_endpoint.h"
#include "net/http.h"

namespace vimra::drive {

using attachments::kAttachmentLimit;
using attachments::StoredAttachment;
using shell::Json;

namespace {

// Counts the first send too, so a request is resent at most four times. In fetch_file the count
// starts over at each redirect hop.
constexpr int kMostSends = 5;
// Addresses asked in one fetch, the first included: four redirects are followed and a fifth is
// refused.
constexpr int kMostHops = 5;
// In seconds. It also caps what a server asks for, so one answer cannot hold a worker for long.
constexpr uint64_t kLongestWait = 30;

const char* const kMicrosoftDomains[] = {"sharepoint.com", "svc.ms", "onedrive.com", "graph.microsoft.com"};
const char* const kTodoistDomains[] = {"todoist.com", "doist.com"};

// True when the host is a listed domain or lies under one. "files.sharepoint.com" passes because
// the character just before the 14-character suffix is a dot; "mysharepoint.com" ends the same way
// but has a "y" there and fails. Without the dot test, unrelated domains with the same ending
// would match.
bool on_list(std::string_view host, const char* const* begin, const char* const* end) {
  while (!host.empty() && host.back() == '.') host.remove_suffix(1);
  // A host of nothing but dots is empty by now and matches no domain.
  if (host.empty()) return false;
  std::string lower(host);
  // Host names ignore case and the lists are lower case. Only A to Z are folded, so the result
  // does not depend on the locale.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : static_cast<char>(c); });
  for (auto it = begin; it != end; ++it) {
    std::string_view domain = *it;
    if (lower == domain) return true;
    if (lower.size() > domain.size() && lower.compare(lower.size() - domain.size(), domain.size(), domain) == 0 &&
        lower[lower.size() - domain.size() - 1] == '.')
      return true;
  }
  return false;
}

struct Address {
  std::string url;  // normalised by the parser
  std::string scheme;
  std::string host;
};

// Parses `url`, relative to `base` when one is given.
Result<Address> parse_address(const std::string& url, const std::string* base = nullptr) {
  // The handle is released on both the success and the failure path, before the return; the
  // strings copied out of it have their own curl_free.
  CURLU* u = curl_url();
  CURLUcode rc = CURLUE_OK;
  // Setting the base first makes curl resolve the second URL against it: a Location of "/b/file"
  // keeps the scheme and host of the redirecting address. An absolute URL replaces the base. The
  // flag lets schemes curl cannot fetch parse as well, so that the later https check can name them
  // in its refusal.
  if (base) rc = curl_url_set(u, CURLUPART_URL, base->c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc == CURLUE_OK) rc = curl_url_set(u, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  Address a;
  if (rc == CURLUE_OK) {
    char *full = nullptr, *scheme = nullptr, *host = nullptr;
    curl_url_get(u, CURLUPART_URL, &full, 0);
    curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
    curl_url_get(u, CURLUPART_HOST, &host, 0);
    a.url = full ? full : url;
    a.scheme = scheme ? scheme : "";
    a.host = host ? host : "";
    curl_free(full);
    curl_free(scheme);
    curl_free(host);
  }
  curl_url_cleanup(u);
  if (rc != CURLUE_OK) return err(net::url_error_text(rc));
  std::transform(a.scheme.begin(), a.scheme.end(), a.scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return a;
}

enum class Service { Microsoft, Todoist };

// The refusal of an address, or nothing when it may be fetched.
Status check_address(const Address& a, Service service) {
  // The scheme comes from parse_address in lower case, so an exact comparison is enough.
  if (a.scheme != "https") return err(a.scheme + " är inte https");
  if (service == Service::Microsoft && !is_microsoft_host(a.host))
    return err(a.host + " är inte en adress hos Microsoft. Hämtningen avbröts.");
  if (service == Service::Todoist && !is_todoist_host(a.host)) return err(a.host + " är inte en adress hos Todoist");
  return {};
}

// Other 3xx answers, such as 304, count as final; the callers then report them as errors, since
// they accept only 200 to 299.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Seconds to wait after send number `sends`: 2, 4, 8 and 16 after the first four. A readable
// Retry-After replaces that figure even when it is shorter, and the cap applies last, so a request
// for 120 seconds gives 30.
uint64_t wait_for(const net::Response& response, int sends) {
  uint64_t wait = 1ull << sends;
  if (auto header = response.header("retry-after"))
    if (auto asked = auth::retry_after_seconds(*header)) wait = *asked;
  return std::min(wait, kLongestWait);
}

// Gives valid UTF-8 for error texts, JSON parsing and the GLib calls below, which must not be
// handed broken sequences. Valid text comes back unchanged; otherwise GLib puts replacement
// characters where bytes are invalid.
std::string lossy_text(const std::string& bytes) {
  if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return bytes;
  gchar* fixed = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out = fixed;
  g_free(fixed);
  return out;
}

// Strips Unicode white space, such as the no-break space, from both ends. Text that is not valid
// UTF-8 is returned untouched, since the stepping functions below need whole characters.
std::string trim_unicode(const std::string& text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  const char* begin = text.c_str();
  const char* end = begin + text.size();
  while (begin < end && g_unichar_isspace(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    // Stepping back is bounded by `begin`: the loop runs only while at least one character is
    // left.
    const char* prev = g_utf8_prev_char(end);
    if (!g_unichar_isspace(g_utf8_get_char(prev))) break;
    end = prev;
  }
  return std::string(begin, end);
}

// What the fetch of a file ended with.
struct Fetched {
  std::optional<net::Response> response;
  std::optional<net::SendError> failure;
  std::string host;  // of the last address asked
  std::optional<std::string> refused;  // a hop that failed the address check
};

// GETs `first` and each redirect it gives (each checked before it is asked);
// `first_headers` go with the first request only. With `resend`, throttling
// and server errors of the drive's storage are resent.
Fetched fetch_file(const auth::Handle& h, const Address& first, Service service, const net::Headers& first_headers,
                   bool resend) {
  net::Network network(h.identifier);
  Fetched out;
  Address at = first;
  for (int hop = 0;; ++hop) {
    out.host = at.host;
    net::Request request;
    request.url = at.url;
    // Later hops go out without these headers, so an Authorization header stays with the first
    // address even when a redirect leads back to the same host.
    if (hop == 0) request.headers = first_headers;
    request.max_body = kAttachmentLimit;
    // The size is known only once the answer comes: the cap allows the largest.
    const net::Limits limits = net::for_transfer(h.auth.transfer_limits, request.max_body);
    std::variant<net::Response, net::SendError> sent;
    for (int sends = 1;; ++sends) {
      sent = network.send(request, limits);
      auto* response = std::get_if<net::Response>(&sent);
      // A transport failure ends the sends at once, whatever `resend` says. After the fifth send
      // the last answer falls through and is treated like any other, so the caller reports its
      // status.
      if (!response || !resend || sends >= kMostSends) break;
      long s = response->status;
      if (s != 429 && s != 500 && s != 502 && s != 503 && s != 504) break;
      h.auth.wait(std::chrono::seconds(wait_for(*response, sends)));
    }
    if (auto* failed = std::get_if<net::SendError>(&sent)) {
      out.failure = *failed;
      return out;
    }
    net::Response& response = std::get<net::Response>(sent);
    auto location = response.header("location");
    // A redirect without a Location leads nowhere and is handed back as the final answer.
    if (!is_redirect(response.status) || !location) {
      out.response = std::move(response);
      return out;
    }
    if (hop + 1 >= kMostHops) {
      out.refused = "för många omdirigeringar från " + at.host;
      return out;
    }
    // Resolved against the address just asked, not the first one, since a relative Location refers
    // to the page that gave it.
    auto next = parse_address(*location, &at.url);
    if (!next) {
      out.refused = "ogiltig omdirigering: " + next.error();
      return out;
    }
    // This must come before `at` is replaced: the top of the loop sends to `at` without checking
    // it again.
    if (Status ok = check_address(*next, service); !ok) {
      out.refused = ok.error();
      return out;
    }
    at = std::move(*next);
  }
}

// An answer over the limit: its declared size, or, cut off without one, only
// that it is larger.
std::string too_large_text(const net::SendError& failure) {
  if (failure.declared_length) return attachments::too_large_error(failure.declared_length);
  return attachments::larger_than_limit_error();
}

// Limits an id to 1 to 512 characters from a fixed set. graph_download puts ids into the request
// path without encoding them, so "/", "?", "#" and "%" must not get through.
bool graph_id(const std::string& id) {
  if (id.empty() || id.size() > 512) return false;
  return std::all_of(id.begin(), id.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '!' || c == '-' || c == '.' || c == '_' || c == '~';
  });
}

// A file of the attachment store, whole, refused beyond the limit before it
// is read.
Result<std::string> read_source(const std::string& source) {
  auto cannot = [&](const std::string& why) { return err("kan inte läsa " + source + ": " + why); };
  int fd = open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return cannot(system_error_text(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // Taken before close, which may overwrite errno.
    int e = errno;
    close(fd);
    return cannot(S_ISREG(st.st_mode) ? system_error_text(e) : "det är ingen fil");
  }
  // Checked before the reserve below, so an oversized file costs no memory.
  if (static_cast<uint64_t>(st.st_size) > kAttachmentLimit) {
    close(fd);
    return err(attachments::too_large_error(static_cast<uint64_t>(st.st_size)));
  }
  std::string data;
  data.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    // A read interrupted by a signal has failed to deliver nothing but time and is simply
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      close(fd);
      return cannot(system_error_text(e));
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    // The size from fstat is only a snapshot: a file that grows while it is read is still stopped
    // here, at most one buffer past the limit.
    if (data.size() > kAttachmentLimit) {
      close(fd);
      return err(attachments::too_large_error(data.size()));
    }
  }
  close(fd);
  return data;
}

// Needs the record in the form read_drive_item gives it, with driveId at the top level. Only the
// id is required; the other fields stay empty when the answer lacks them.
Result<DriveItemRef> drive_item_ref_from(const Json& item) {
  DriveItemRef ref;
  if (item.contains("id")) ref.item_id = item["id"].get<std::string>();
  if (ref.item_id.empty()) return err("Graph tog emot filen utan att säga vilket objekt den blev.");
  if (item.contains("webUrl")) ref.web_url = item["webUrl"].get<std::string>();
  if (item.contains("name")) ref.name = item["name"].get<std::string>();
  if (item.contains("driveId")) ref.drive_id = item["driveId"].get<std::string>();
  return ref;
}

// Reads a DriveItem with its parent reference's drive id folded in.
Result<Json> read_drive_item(const std::string& text) {
  auto record = auth::read_record(text, "struct DriveItem",
                                  {{"id", auth::FieldKind::OptionalText},
                                   {"name", auth::FieldKind::OptionalText},
                                   {"webUrl", auth::FieldKind::OptionalText},
                                   {"parentReference", auth::FieldKind::OptionalObject}});
  if (!record) return record;
  if (record->contains("parentReference")) {
    // The nested object is turned back into text because read_record works on text. Its driveId is
    // then lifted to the top level, where drive_item_ref_from looks for it.
    auto parent = auth::read_record(shell::dump_json((*record)["parentReference"]), "struct ParentReference",
                                    {{"driveId", auth::FieldKind::OptionalText}});
    if (!parent) return parent;
    if (parent->contains("driveId")) (*record)["driveId"] = (*parent)["driveId"];
  }
  return record;
}

}  // namespace

bool is_microsoft_host(std::string_view host) {
  return on_list(host, std::begin(kMicrosoftDomains), std::end(kMicrosoftDomains));
}

bool is_todoist_host(std::string_view host) {
  return on_list(host, std::begin(kTodoistDomains), std::end(kTodoistDomains));
}

// The declared type decides first; otherwise the start of the body does, so a page sent under
// another type or none is still recognised.
bool looks_like_html(std::string_view content_type, std::string_view body) {
  std::string_view type = content_type;
  while (!type.empty() && std::isspace(static_cast<unsigned char>(type.front()))) type.remove_prefix(1);
  if (type.substr(0, 9) == "text/html") return true;
  // Cutting at 64 bytes can split a character, and lossy_text repairs the end before GLib lowers
  // the case. Leading white space is dropped afterwards, so "\n  <!DOCTYPE html>" is found too.
  std::string head = lossy_text(std::string(body.substr(0, 64)));
  gchar* lower = g_utf8_strdown(head.c_str(), static_cast<gssize>(head.size()));
  std::string text = trim_unicode(lower ? lower : "");
  g_free(lower);
  return text.rfind("<!doctype html", 0) == 0 || text.rfind("<html", 0) == 0;
}

// Works in order: repair the encoding, replace reserved characters, trim, then shorten. For
// example "a/b:c.pdf" becomes "a-b-c.pdf". The length is measured last because the trimming
// changes it.
std::string safe_upload_name(std::string_view name) {
  std::string valid = lossy_text(std::string(name));
  std::string replaced;
  const char* end = valid.data() + valid.size();
  for (const char* p = valid.data(); p < end;) {
    const char* next = *p == '\0' ? p + 1 : g_utf8_next_char(p);
    gunichar c = *p == '\0' ? 0 : g_utf8_get_char(p);
    // Control characters from both ranges (below 0x20, and 0x7f to 0x9f) and the characters that
    // have a meaning in paths each turn into one "-".
    bool reserved = c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == '"' || c == '*' || c == '/' || c == ':' ||
                    c == '<' || c == '>' || c == '?' || c == '\\' || c == '|';
    if (reserved) replaced += '-';
    else replaced.append(p, static_cast<size_t>(next - p));
    p = next;
  }
  std::string text = trim_unicode(replaced);
  while (!text.empty() && text.back() == '.') text.pop_back();
  text = trim_unicode(text);
  // A name of only dots or white space has nothing left, and an empty path element would change
  // where the file lands.
  if (text.empty()) return "bilaga";
  // The limit counts characters, not bytes: 100 letters "å" are 200 bytes and still fit.
  glong length = g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size()));
  if (length <= 100) return text;
  // `n` must not exceed the number of characters in the text; both uses ask for at most 99 of more
  // than 100.
  auto first_chars = [&](glong n) {
    const char* end = g_utf8_offset_to_pointer(text.c_str(), n);
    return std::string(text.c_str(), end);
  };
  size_t dot = text.rfind('.');
  if (dot != std::string::npos) {
    std::string extension = text.substr(dot + 1);
    // A short extension survives the cut: with ".pdf", 96 characters are kept and four added, 100
    // in all. Its size is counted in bytes, so an extension with non-ASCII letters only makes the
    // result shorter. An extension over ten bytes is treated as part of the name and cut with it.
    if (!extension.empty() && extension.size() <= 10)
      return first_chars(99 - static_cast<glong>(extension.size())) + "." + extension;
  }
  return first_chars(99);
}

// Percent-encodes byte by byte, so "å" (C3 A5 in UTF-8) becomes "%C3%A5" and a space "%20". A "/"
// is encoded too, which keeps the text one segment.
std::string encode_path_segment(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// All four keys are present in the result; a field Graph left out appears as an empty string.
Json to_json(const DriveItemRef& ref) {
  Json j = Json::object();
  j["drive_id"] = ref.drive_id;
  j["item_id"] = ref.item_id;
  j["web_url"] = ref.web_url;
  j["name"] = ref.name;
  return j;
}

Result<StoredAttachment> graph_download(const auth::Handle& h, const std::string& drive_id,
                                        const std::string& item_id, const std::string& filename,
                                        const auth::SignInTie& tie) {
  // Checked before the token is fetched, so a bad id costs no request.
  if (!graph_id(drive_id) || !graph_id(item_id))
    return err("Bilagan pekar på ett objekt som inte ser ut som ett Graph-id.");
  auto token = auth::graph_access_token(h, tie);
  if (!token) return Error{token.error()};
  // The item is asked for only to learn its download address; the bytes come from that address in
  // a second request.
  auto item = auth::graph_request(h, *token, "GET", false, "/drives/" + drive_id + "/items/" + item_id, std::nullopt,
                                  std::nullopt, tie)
                  .result;
  if (!item) return Error{item.error()};
  if (!item->is_object() || !item->contains("@microsoft.graph.downloadUrl") ||
      !(*item)["@microsoft.graph.downloadUrl"].is_string())
    return err("Graph gav ingen adress att hämta filen från.");
  auto address = parse_address((*item)["@microsoft.graph.downloadUrl"].get<std::string>());
  if (!address) return err("ogiltig hämtningsadress: " + address.error());
  if (Status ok = check_address(*address, Service::Microsoft); !ok) return Error{ok.error()};

  // The download address carries its own permission: no token goes with it.
  if (Status same = auth::check_sign_in(h, tie); !same) return Error{same.error()};
  // No headers are passed, and throttled or failing storage answers are resent.
  Fetched fetched = fetch_file(h, *address, Service::Microsoft, {}, true);
  if (fetched.refused) return err(*fetched.refused);
  if (fetched.failure) {
    if (fetched.failure->kind == net::Failure::TooLarge) return err(too_large_text(*fetched.failure));
    // A read failure means the answer had begun to arrive, so the text names the file instead of
    // the host.
    if (fetched.failure->kind == net::Failure::Read) return err("kan inte läsa " + filename + ": " + fetched.failure->text);
    return err("når inte " + fetched.host + ": " + fetched.failure->text);
  }
  const net::Response& response = *fetched.response;
  if (response.status < 200 || response.status > 299)
    return err("Hämtningen av " + filename + " svarade " + net::status_text(response.status));
  return attachments::AttachmentStore(h.identifier).store(response.body, filename);
}

// Takes no sign-in tie: the token here is the caller's own argument. Each address is asked once,
// since resending is turned off below.
Result<StoredAttachment> save_attachment_url(const auth::Handle& h, const std::string& url,
                                             const std::string& filename, const std::optional<std::string>& token) {
  auto address = parse_address(url);
  if (!address) return err("ogiltig adress: " + address.error());
  if (address->scheme != "https") return err(address->scheme + " är inte https");
  if (!is_todoist_host(address->host)) return err(address->host + " är inte en adress hos Todoist");

  net::Headers headers;
  if (token) {
    std::string trimmed = trim_unicode(*token);
    // A missing or blank token sends no Authorization header at all; the request still goes out
    // and the service decides.
    if (!trimmed.empty()) headers.emplace_back("Authorization", "Bearer " + trimmed);
  }
  Fetched fetched = fetch_file(h, *address, Service::Todoist, headers, false);
  if (fetched.refused) return err(*fetched.refused);
  if (fetched.failure) {
    if (fetched.failure->kind == net::Failure::TooLarge) return err(too_large_text(*fetched.failure));
    if (fetched.failure->kind == net::Failure::Read) return err("kan inte läsa svaret: " + fetched.failure->text);
    return err("når inte " + fetched.host + ": " + fetched.failure->text);
  }
  const net::Response& response = *fetched.response;
  if (response.status < 200 || response.status > 299) return err("Todoist svarade " + net::status_text(response.status));
  std::string content_type;
  // Only the first content-type header counts. A value with bytes outside printable ASCII and tab
  // is taken as empty, which leaves the decision to the body.
  for (const auto& [name, value] : response.headers) {
    if (name != "content-type") continue;
    bool visible =
        std::all_of(value.begin(), value.end(), [](unsigned char c) { return c == '\t' || (c >= 0x20 && c < 0x7f); });
    content_type = visible ? value : "";
    break;
  }
  // A web page can arrive with a success status and would otherwise be stored under the file's
  // name. Files named as html are exempt, since for them such a body is what was asked for.
  if (attachments::file_extension(filename) != "html" && looks_like_html(content_type, response.body))
    return err(
        "Todoist svarade med en webbsida i stället för filen. Bilagor kräver din API-token, och den som användes "
        "saknas eller gäller inte.");
  return attachments::AttachmentStore(h.identifier).store(response.body, filename);
}

Result<DriveItemRef> upload_file(const auth::Handle& h, const std::string& root, const std::vector<std::string>& path,
                                 const std::string& source, const auth::SignInTie& tie) {
  if (Status ok = auth::graph_path_check(root); !ok) return Error{ok.error()};
  // The root is put into the address unencoded, and ":" marks where the path relative to it
  // begins; "?" or "#" would end the path early.
  if (root.find_first_of(":?#") != std::string::npos) return err("otillåten enhetssökväg: " + root);
  if (path.empty()) return err("ingen sökväg att lägga filen på");
  const std::string file_name = safe_upload_name(path.back());
  std::string item_path = root + ":";
  // Each element is made a valid name first and encoded second; the other way round, the name's
  // length would be counted on the escapes. {"Projekt", "a b.pdf"} gives root +
  // ":/Projekt/a%20b.pdf".
  for (const std::string& element : path) item_path += "/" + encode_path_segment(safe_upload_name(element));

  // Only files of the attachment store go up.
  if (!attachments::AttachmentStore(h.identifier).exists(source))
    return err("kan inte läsa " + source + ": filen finns inte bland bilagorna");
  // Read before any token or session is asked for, so an unreadable or oversized file leaves
  // nothing begun at the drive.
  auto bytes = read_source(source);
  if (!bytes) return Error{bytes.error()};
  auto token = auth::graph_access_token(h, tie);
  if (!token) return Error{token.error()};
  net::Network network(h.identifier);

  // The limit itself is included, and so is an empty file. The session path below therefore has at
  // least one byte to send, which its ranges need.
  if (bytes->size() <= kSimpleUploadMaxBytes) {
    net::Request put;
    put.method = "PUT";
    put.url = std::string(auth::kGraphOrigin) + "/v1.0" + item_path + ":/content?@microsoft.graph.conflictBehavior=replace";
    put.headers = {{"Authorization", "Bearer " + *token}, {"Content-Type", "application/octet-stream"}};
    put.body = *bytes;
    const net::Limits limits = net::for_transfer(h.auth.transfer_limits, put.body->size());
    for (int sends = 1;; ++sends) {
      // Inside the loop because the wait before a resend can be as long as 30 seconds, time enough
      // for the sign-in to end.
      if (Status same = auth::check_sign_in(h, tie); !same) return Error{same.error()};
      auto sent = network.send(put, limits);
      if (auto* failed = std::get_if<net::SendError>(&sent)) {
        bool read = failed->kind == net::Failure::Read || failed->kind == net::Failure::TooLarge;
        return err((read ? "kan inte läsa svaret: " : "når inte Graph: ") + failed->text);
      }
      const net::Response& response = std::get<net::Response>(sent);
      // Resends only 429 and 503, fewer than the chunk loop below. On the fifth send these too
      // fall through and become the error with Graph's own text.
      if ((response.status == 429 || response.status == 503) && sends < kMostSends) {
        h.auth.wait(std::chrono::seconds(wait_for(response, sends)));
        continue;
      }
      std::string text = lossy_text(response.body);
      if (response.status < 200 || response.status > 299)
        return err("Graph svarade " + net::status_text(response.status) + " på uppladdningen: " + text);
      auto item = read_drive_item(text);
      if (!item) return err("oväntat svar från Graph: " + item.error());
      return drive_item_ref_from(*item);
    }
  }

  Json session_body = Json::object();
  session_body["item"] = Json::object();
  session_body["item"]["@microsoft.graph.conflictBehavior"] = "replace";
  // The same cleaned name as the last element of item_path, so the session's body and its address
  // agree.
  session_body["item"]["name"] = file_name;
  auto session = auth::graph_request(h, *token, "POST", false, item_path + ":/createUploadSession", std::nullopt,
                                     session_body, tie)
                     .result;
  if (!session) return Error{session.error()};
  if (!session->is_object() || !session->contains("uploadUrl") || !(*session)["uploadUrl"].is_string())
    return err("Graph gav ingen adress att ladda upp till.");
  const std::string upload_url = (*session)["uploadUrl"].get<std::string>();
  // Parsed only for the checks; the requests use the address exactly as Graph gave it.
  auto address = parse_address(upload_url);
  if (!address) return err("ogiltig uppladdningsadress: " + address.error());
  if (address->scheme != "https") return err(address->scheme + " är inte https");
  if (!is_microsoft_host(address->host))
    return err(address->host + " är inte en adress hos Microsoft. Uppladdningen avbröts.");

  // From here on a failure cancels the session; the upload address gets no token.
  auto cancel = [&](const std::string& text) -> Result<DriveItemRef> {
    net::Request del;
    del.method = "DELETE";
    del.url = upload_url;
    (void)network.send(del, h.auth.request_limits);
    return err(text);
  };
  const uint64_t total = bytes->size();
  uint64_t offset = 0;
  for (;;) {
    // Reached when every byte was accepted but no answer described the finished file. It also
    // keeps `end - 1` from being computed for an empty range.
    if (offset >= total) return cancel("Uppladdningen tog slut utan att filen blev klar.");
    // `end` is exclusive while Content-Range is inclusive. A file of 5000000 bytes goes as "bytes
    // 0-3276799/5000000" and then "bytes 3276800-4999999/5000000".
    uint64_t end = std::min(offset + kUploadChunkBytes, total);
    std::string range = "bytes " + std::to_string(offset) + "-" + std::to_string(end - 1) + "/" + std::to_string(total);
    net::Request put;
    put.method = "PUT";
    put.url = upload_url;
    put.headers = {{"Content-Range", range}};
    put.body = bytes->substr(offset, end - offset);
    const net::Limits limits = net::for_transfer(h.auth.transfer_limits, end - offset);
    // Each resend repeats the same range, since `offset` moves only on a 202. The count of sends
    // starts over with the next chunk.
    for (int sends = 1;; ++sends) {
      // The session belongs to the ended sign-in: it is not cancelled either,
      // since that too would be one of its requests.
      if (Status same = auth::check_sign_in(h, tie); !same) return Error{same.error()};
      auto sent = network.send(put, limits);
      if (auto* failed = std::get_if<net::SendError>(&sent)) {
        // Only a failure to send is tried again, after 2, 4, 8 and 16 seconds; a failure while
        // reading the answer cancels the session at once.
        if (failed->kind == net::Failure::Send) {
          if (sends >= kMostSends) return cancel("når inte uppladdningen: " + failed->text);
          h.auth.wait(std::chrono::seconds(1ull << sends));
          continue;
        }
        return cancel("kan inte läsa svaret: " + failed->text);
      }
      const net::Response& response = std::get<net::Response>(sent);
      long s = response.status;
      // This chunk is taken and more are expected; the break leaves only the inner loop, and the
      // next chunk starts at the old `end`.
      if (s == 202) {
        offset = end;
        break;
      }
      if ((s == 429 || s == 500 || s == 502 || s == 503 || s == 504) && sends < kMostSends) {
        h.auth.wait(std::chrono::seconds(wait_for(response, sends)));
        continue;
      }
      std::string text = lossy_text(response.body);
      if (s < 200 || s > 299)
        return cancel("Uppladdningen svarade " + net::status_text(s) + " på " + range + ": " + text);
      // A success other than 202 ends the upload and must carry the finished item.
      auto item = read_drive_item(text);
      if (!item) return cancel("oväntat svar från uppladdningen: " + item.error());
      return drive_item_ref_from(*item);
    }
  }
}

}  // namespace vimra::drive
