#include "net/http.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

#include "net/test_network.h"

namespace vimra::net {

namespace {

using Clock = std::chrono::steady_clock;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Why a request's cancellable was cancelled by us rather than by libsoup.
enum class Stop { None, TimedOut, OldTls };

// One request's clock: its connect deadline until its headers are written,
// then the low-speed rule, and the overall cap throughout. The sending thread
// records progress; the watchdog reads it and cancels.
struct Watch {
  Watch(const Limits& l, GCancellable* c) : limits(l), cancellable(c), start(Clock::now()) {
    last_progress = window_start = start.time_since_epoch().count();
  }
  const Limits limits;
  GCancellable* const cancellable;
  const Clock::time_point start;
  std::atomic<bool> connected{false};
  std::atomic<Clock::rep> last_progress;
  std::atomic<uint64_t> bytes{0};
  // Read and written by the watchdog alone.
  Clock::rep window_start;
  uint64_t window_bytes = 0;
  std::atomic<Stop> stop{Stop::None};

  void progress(uint64_t n) {
    bytes += n;
    last_progress = Clock::now().time_since_epoch().count();
  }

  // With the watchdog's lock held: whether a limit has passed at `now`, and
  // else when the next one could.
  bool expired(Clock::time_point now, Clock::time_point& next) {
    auto at = [](Clock::rep r) { return Clock::time_point(Clock::duration(r)); };
    std::vector<Clock::time_point> deadlines;
    if (limits.total.count() > 0) deadlines.push_back(start + limits.total);
    if (!connected) {
      deadlines.push_back(start + limits.connect);
    } else {
      // No byte at all for the low-speed time…
      deadlines.push_back(at(last_progress) + limits.low_speed_time);
      // …or fewer than the lowest rate over a whole low-speed time.
      if (limits.low_speed_bytes > 1 && now >= at(window_start) + limits.low_speed_time) {
        uint64_t moved = bytes - window_bytes;
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - at(window_start)).count();
        if (moved < static_cast<uint64_t>(limits.low_speed_bytes) * static_cast<uint64_t>(std::max<int64_t>(1, seconds)))
          return true;
        window_start = now.time_since_epoch().count();
        window_bytes = bytes;
      }
      if (limits.low_speed_bytes > 1) deadlines.push_back(at(window_start) + limits.low_speed_time);
    }
    for (auto d : deadlines)
      if (now >= d) return true;
    next = std::min(next, *std::min_element(deadlines.begin(), deadlines.end()));
    return false;
  }
};

// The one thread that ends requests whose time is up, by cancelling them; it
// sleeps until the nearest deadline of the requests under way.
class Watchdog {
 public:
  // Never destroyed: requests of detached threads may still end after exit
  // has begun.
  static Watchdog& instance() {
    static Watchdog* dog = new Watchdog();
    return *dog;
  }
  void add(Watch* w) {
    std::lock_guard lk(mu_);
    watches_.insert(w);
    cv_.notify_one();
  }
  void remove(Watch* w) {
    std::lock_guard lk(mu_);
    watches_.erase(w);
  }

 private:
  Watchdog() { std::thread([this] { run(); }).detach(); }

  void run() {
    std::unique_lock lk(mu_);
    for (;;) {
      auto now = Clock::now();
      auto next = Clock::time_point::max();
      std::vector<GCancellable*> due;
      for (Watch* w : watches_) {
        if (w->stop != Stop::None) continue;
        if (w->expired(now, next)) {
          w->stop = Stop::TimedOut;
          due.push_back(G_CANCELLABLE(g_object_ref(w->cancellable)));
        }
      }
      if (!due.empty()) {
        // Cancelling runs libsoup's handlers: not under the lock.
        lk.unlock();
        for (GCancellable* c : due) {
          g_cancellable_cancel(c);
          g_object_unref(c);
        }
        lk.lock();
        continue;
      }
      if (next == Clock::time_point::max())
        cv_.wait(lk);
      else
        cv_.wait_until(lk, next);
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::set<Watch*> watches_;
};

// Registers a request's watch for as long as it lives.
class Watched {
 public:
  Watched(Watch& w) : w_(w) { Watchdog::instance().add(&w_); }
  ~Watched() { Watchdog::instance().remove(&w_); }
  Watched(const Watched&) = delete;
  Watched& operator=(const Watched&) = delete;

 private:
  Watch& w_;
};

void on_wrote_headers(SoupMessage*, gpointer user) {
  auto* w = static_cast<Watch*>(user);
  w->connected = true;
  w->progress(0);
}

void on_wrote_body_data(SoupMessage*, guint size, gpointer user) { static_cast<Watch*>(user)->progress(size); }

void on_got_headers(SoupMessage*, gpointer user) { static_cast<Watch*>(user)->progress(0); }

// A server that will not speak TLS 1.2 or later is left before anything is sent.
void on_network_event(SoupMessage*, GSocketClientEvent event, GIOStream* connection, gpointer user) {
  if (event != G_SOCKET_CLIENT_TLS_HANDSHAKED || !G_IS_TLS_CONNECTION(connection)) return;
  GTlsProtocolVersion version = g_tls_connection_get_protocol_version(G_TLS_CONNECTION(connection));
  if (version == G_TLS_PROTOCOL_VERSION_SSL_3_0 || version == G_TLS_PROTOCOL_VERSION_TLS_1_0 ||
      version == G_TLS_PROTOCOL_VERSION_TLS_1_1) {
    auto* w = static_cast<Watch*>(user);
    w->stop = Stop::OldTls;
    g_cancellable_cancel(w->cancellable);
  }
}

// The session of every request that goes where its address says. Made once,
// configured before its first request on the thread that made it; after that
// any thread sends through it.
SoupSession* production_session() {
  static SoupSession* session = new_session(nullptr);
  return session;
}

constexpr const char* kTimedOut = "tiden tog slut innan svaret var komplett";
constexpr const char* kCut = "anslutningen bröts innan svaret var komplett";
constexpr const char* kTls = "den säkra anslutningen gick inte att upprätta (certifikatet godtogs inte)";

// The Swedish cause of a failed request; GLib's and libsoup's own words go to
// the native log.
std::string failure_text(const GError* e, Stop stop) {
  std::fprintf(stderr, "[varning] förfrågan misslyckades: %s\n",
               stop == Stop::TimedOut ? "tiden tog slut" : stop == Stop::OldTls ? "för gammal TLS-version" : e->message);
  if (stop == Stop::TimedOut) return kTimedOut;
  if (stop == Stop::OldTls) return kTls;
  if (e->domain == G_RESOLVER_ERROR) return "värdnamnet gick inte att slå upp (ingen nätverksanslutning?)";
  if (e->domain == G_TLS_ERROR) return kTls;
  if (e->domain == SOUP_SESSION_ERROR) {
    switch (e->code) {
      case SOUP_SESSION_ERROR_PARSING:
      case SOUP_SESSION_ERROR_ENCODING: return "servern svarade på ett sätt som inte går att läsa";
      case SOUP_SESSION_ERROR_TOO_MANY_REDIRECTS: return "för många omdirigeringar";
      default: break;
    }
  }
  if (e->domain == G_IO_ERROR) {
    switch (e->code) {
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE: return "anslutningen nekades eller nådde inte fram";
      case G_IO_ERROR_HOST_NOT_FOUND: return "värdnamnet gick inte att slå upp (ingen nätverksanslutning?)";
      case G_IO_ERROR_TIMED_OUT: return kTimedOut;
      case G_IO_ERROR_PARTIAL_INPUT:
      case G_IO_ERROR_CONNECTION_CLOSED:  // also a broken pipe
      case G_IO_ERROR_CLOSED: return kCut;
      case G_IO_ERROR_INVALID_DATA: return "servern svarade på ett sätt som inte går att läsa";
      case G_IO_ERROR_CANCELLED: return "överföringen avbröts";
      case G_IO_ERROR_NO_SPACE: return "minnet räcker inte";
      default: break;
    }
  }
  return "överföringen misslyckades (fel " + std::to_string(e->code) + " i nätverksbiblioteket)";
}

// The response's headers, names in lower case.
Headers headers_of(SoupMessage* msg) {
  Headers out;
  SoupMessageHeadersIter it;
  soup_message_headers_iter_init(&it, soup_message_get_response_headers(msg));
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&it, &name, &value)) out.emplace_back(lower(name), value);
  return out;
}

// Reads `in` to its end into `response`, up to `max_body` bytes.
enum class Read { Whole, TooLarge, Failed };
Read read_body(GInputStream* in, Watch& watch, Response& response, size_t max_body, GError** error) {
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    gssize n = g_input_stream_read(in, buffer.data(), buffer.size(), watch.cancellable, error);
    if (n < 0) return Read::Failed;
    if (n == 0) return Read::Whole;
    watch.progress(static_cast<uint64_t>(n));
    if (response.body.size() + static_cast<size_t>(n) > max_body) return Read::TooLarge;
    response.body.append(buffer.data(), static_cast<size_t>(n));
  }
}

}  // namespace

SoupSession* new_session(GSocketConnectable* remote) {
  // Enough connections for the requests the sync runs side by side to one
  // service. libsoup's own time-outs stay off: the watchdog keeps each
  // request's limits, and an idle connection's timer would fire on the main
  // loop, not on the thread that uses the connection. A kept connection the
  // server closed meanwhile is found closed when it is next taken.
  SoupSession* session = SOUP_SESSION(g_object_new(SOUP_TYPE_SESSION, "max-conns", 32, "max-conns-per-host", 8,
                                                   "remote-connectable", remote, "idle-timeout", 0u,
                                                   "timeout", 0u, nullptr));
  // No proxy from the environment, and bodies exactly as the server sent them.
  soup_session_set_proxy_resolver(session, nullptr);
  soup_session_remove_feature_by_type(session, SOUP_TYPE_CONTENT_DECODER);
  return session;
}

Limits for_transfer(const Limits& limits, uint64_t bytes) {
  Limits out = limits;
  if (limits.transfer_rate > 0 && limits.total.count() > 0)
    out.total += std::chrono::milliseconds(bytes * 1000 / limits.transfer_rate);
  return out;
}

std::optional<std::string> Response::header(std::string_view name) const {
  std::optional<std::string> found;
  for (const auto& [n, v] : headers)
    if (n == name) found = v;
  return found;
}

bool is_loopback_literal(std::string_view host) {
  if (host == "::1" || host == "[::1]") return true;
  // Dotted IPv4 with four decimal parts, the first 127.
  int parts = 0;
  size_t i = 0;
  while (i <= host.size()) {
    size_t end = host.find('.', i);
    if (end == std::string_view::npos) end = host.size();
    std::string_view part = host.substr(i, end - i);
    if (part.empty() || part.size() > 3) return false;
    int v = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    if (v > 255 || (part.size() > 1 && part[0] == '0')) return false;
    if (parts == 0 && v != 127) return false;
    ++parts;
    i = end + 1;
    if (end == host.size()) break;
  }
  return parts == 4;
}

std::variant<Response, SendError> Network::send(const Request& request, const Limits& limits) const {
  auto parsed = parse_url(request.url);
  const Url* url = std::get_if<Url>(&parsed);
  std::string scheme = url ? url->scheme : lower(request.url.substr(0, request.url.find(':')));
  if (scheme != "https") {
    bool loopback_http = url && scheme == "http" && request.allow_loopback_http && is_loopback_literal(url->host);
    if (!loopback_http) return SendError{Failure::Refused, "adressen måste börja med https://"};
  }
  if (!url || url->host.empty()) return SendError{Failure::Send, "ogiltig adress"};

  // A line break in a header would let a value (an etag from the page, say)
  // add headers of its own; the name is named, the value never is.
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || name.find_first_of(":\r\n", 0) != std::string::npos ||
        value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
      return SendError{Failure::Refused, "ogiltigt värde i rubriken " + name};
  }

  SoupMessage* msg = soup_message_new(request.method.c_str(), url->text.c_str());
  if (!msg) return SendError{Failure::Send, "ogiltig adress"};
  // Redirects are the caller's to judge. Every method may take a kept
  // connection (libsoup would open a new one for each POST): a token request
  // after another, or the sync's pushes, share one handshake.
  soup_message_add_flags(msg, static_cast<SoupMessageFlags>(SOUP_MESSAGE_NO_REDIRECT | SOUP_MESSAGE_IDEMPOTENT));
  SoupMessageHeaders* out = soup_message_get_request_headers(msg);
  for (const auto& [name, value] : request.headers) soup_message_headers_append(out, name.c_str(), value.c_str());
  if (request.body) {
    // The request outlives the send, so its bytes are not copied.
    GBytes* body = g_bytes_new_static(request.body->data(), request.body->size());
    soup_message_set_request_body_from_bytes(msg, nullptr, body);
    g_bytes_unref(body);
  } else if (request.method != "GET" && request.method != "HEAD") {
    GBytes* empty = g_bytes_new_static("", 0);
    soup_message_set_request_body_from_bytes(msg, nullptr, empty);
    g_bytes_unref(empty);
  }

  SoupSession* session = production_session();
  auto routed = test_route(msg, identifier_, url->host, url->port);
  if (!routed) {
    g_object_unref(msg);
    return SendError{Failure::Refused, routed.error()};
  }
  if (*routed) session = *routed;

  GCancellable* cancellable = g_cancellable_new();
  Watch watch(limits, cancellable);
  Watched watched(watch);
  g_signal_connect(msg, "wrote-headers", G_CALLBACK(on_wrote_headers), &watch);
  g_signal_connect(msg, "wrote-body-data", G_CALLBACK(on_wrote_body_data), &watch);
  g_signal_connect(msg, "got-headers", G_CALLBACK(on_got_headers), &watch);
  g_signal_connect(msg, "network-event", G_CALLBACK(on_network_event), &watch);

  Response response;
  std::optional<SendError> failed;
  GError* error = nullptr;
  GInputStream* in = soup_session_send(session, msg, cancellable, &error);
  if (!in) {
    failed = SendError{Failure::Send, failure_text(error, watch.stop)};
  } else {
    response.status = soup_message_get_status(msg);
    response.headers = headers_of(msg);
    goffset declared = soup_message_headers_get_encoding(soup_message_get_response_headers(msg)) ==
                               SOUP_ENCODING_CONTENT_LENGTH
                           ? soup_message_headers_get_content_length(soup_message_get_response_headers(msg))
                           : -1;
    const std::string too_large = "svaret är större än " + std::to_string(request.max_body) + " byte";
    bool whole = false;
    if (request.method != "HEAD" && declared > 0 && static_cast<uint64_t>(declared) > request.max_body) {
      // Refused before any of the body is read.
      failed = SendError{Failure::TooLarge, too_large, static_cast<uint64_t>(declared)};
    } else {
      switch (read_body(in, watch, response, request.max_body, &error)) {
        case Read::Whole: whole = true; break;
        case Read::TooLarge: failed = SendError{Failure::TooLarge, too_large, 0}; break;
        case Read::Failed: failed = SendError{Failure::Read, failure_text(error, watch.stop)}; break;
      }
    }
    // Closing an answer that was not read to its end would read the rest
    // first: cancelled, the connection is closed instead of kept.
    if (!whole) g_cancellable_cancel(cancellable);
    g_input_stream_close(in, cancellable, nullptr);
    g_object_unref(in);
  }
  g_clear_error(&error);
  g_signal_handlers_disconnect_by_data(msg, &watch);
  g_object_unref(msg);
  g_object_unref(cancellable);
  if (failed) return *failed;
  return response;
}

namespace {

// GLib's URI parser, strict, keeping what is percent-encoded as it was and
// filling in a known scheme's default port.
constexpr GUriFlags kUriFlags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_SCHEME_NORMALIZE);

std::string text_or_empty(const char* text) { return text ? text : ""; }

}  // namespace

std::variant<Url, UrlFault> parse_url(std::string_view text, const Url* base) {
  // Spaces and control characters are refused rather than encoded: an
  // address that needs them was not written as one.
  for (unsigned char c : text)
    if (c <= 0x20 || c == 0x7f) return UrlFault::Format;
  std::string owned(text);
  GError* error = nullptr;
  GUri* uri = nullptr;
  if (base) {
    GUri* from = g_uri_parse(base->text.c_str(), kUriFlags, &error);
    if (from) {
      uri = g_uri_parse_relative(from, owned.c_str(), kUriFlags, &error);
      g_uri_unref(from);
    }
  } else {
    uri = g_uri_parse(owned.c_str(), kUriFlags, &error);
  }
  if (!uri) {
    // GLib's words may quote the address, which can carry a secret: only the code is logged.
    std::fprintf(stderr, "[varning] adressen gick inte att tolka (fel %d i adresstolken)\n", error ? error->code : -1);
    UrlFault fault = error && error->domain == G_URI_ERROR && error->code == G_URI_ERROR_BAD_PORT   ? UrlFault::Port
                     : error && error->domain == G_URI_ERROR && error->code == G_URI_ERROR_BAD_HOST ? UrlFault::Host
                                                                                                    : UrlFault::Format;
    g_clear_error(&error);
    return fault;
  }
  Url url;
  gchar* whole = g_uri_to_string(uri);
  url.text = whole;
  g_free(whole);
  url.scheme = lower(text_or_empty(g_uri_get_scheme(uri)));
  url.host = text_or_empty(g_uri_get_host(uri));
  url.port = g_uri_get_port(uri);
  url.query = text_or_empty(g_uri_get_query(uri));
  g_uri_unref(uri);
  // An http(s) address names a host: "https:///x" (or more slashes) is
  // malformed, "https://:443/x" lacks its host.
  if ((url.scheme == "http" || url.scheme == "https") && url.host.empty()) {
    size_t after = owned.find("://");
    bool no_authority = after != std::string::npos && owned.compare(after + 3, 1, "/") == 0;
    return no_authority ? UrlFault::Format : UrlFault::Host;
  }
  return url;
}

std::string url_error_text(UrlFault fault) {
  switch (fault) {
    case UrlFault::Host: return "värdnamnet saknas eller är felaktigt";
    case UrlFault::Port: return "felaktigt portnummer";
    case UrlFault::Format: break;
  }
  return "felaktigt format";
}

std::string answer_excerpt(std::string_view body, const std::vector<std::string>& secrets) {
  std::string text(body);
  for (const std::string& secret : secrets) {
    if (secret.size() < 8) continue;
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 6))
      text.replace(at, secret.size(), "[dolt]");
  }
  if (text.size() <= kAnswerExcerpt) return text;
  size_t cut = kAnswerExcerpt;
  // Back to the first byte of a character (continuation bytes are 10xxxxxx).
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text + " …";
}

std::string status_text(long status) {
  const char* phrase = nullptr;
  switch (status) {
    case 100: phrase = "Continue"; break;
    case 101: phrase = "Switching Protocols"; break;
    case 102: phrase = "Processing"; break;
    case 103: phrase = "Early Hints"; break;
    case 200: phrase = "OK"; break;
    case 201: phrase = "Created"; break;
    case 202: phrase = "Accepted"; break;
    case 203: phrase = "Non Authoritative Information"; break;
    case 204: phrase = "No Content"; break;
    case 205: phrase = "Reset Content"; break;
    case 206: phrase = "Partial Content"; break;
    case 207: phrase = "Multi-Status"; break;
    case 208: phrase = "Already Reported"; break;
    case 226: phrase = "IM Used"; break;
    case 300: phrase = "Multiple Choices"; break;
    case 301: phrase = "Moved Permanently"; break;
    case 302: phrase = "Found"; break;
    case 303: phrase = "See Other"; break;
    case 304: phrase = "Not Modified"; break;
    case 305: phrase = "Use Proxy"; break;
    case 307: phrase = "Temporary Redirect"; break;
    case 308: phrase = "Permanent Redirect"; break;
    case 400: phrase = "Bad Request"; break;
    case 401: phrase = "Unauthorized"; break;
    case 402: phrase = "Payment Required"; break;
    case 403: phrase = "Forbidden"; break;
    case 404: phrase = "Not Found"; break;
    case 405: phrase = "Method Not Allowed"; break;
    case 406: phrase = "Not Acceptable"; break;
    case 407: phrase = "Proxy Authentication Required"; break;
    case 408: phrase = "Request Timeout"; break;
    case 409: phrase = "Conflict"; break;
    case 410: phrase = "Gone"; break;
    case 411: phrase = "Length Required"; break;
    case 412: phrase = "Precondition Failed"; break;
    case 413: phrase = "Payload Too Large"; break;
    case 414: phrase = "URI Too Long"; break;
    case 415: phrase = "Unsupported Media Type"; break;
    case 416: phrase = "Range Not Satisfiable"; break;
    case 417: phrase = "Expectation Failed"; break;
    case 418: phrase = "I'm a teapot"; break;
    case 421: phrase = "Misdirected Request"; break;
    case 422: phrase = "Unprocessable Entity"; break;
    case 423: phrase = "Locked"; break;
    case 424: phrase = "Failed Dependency"; break;
    case 426: phrase = "Upgrade Required"; break;
    case 428: phrase = "Precondition Required"; break;
    case 429: phrase = "Too Many Requests"; break;
    case 431: phrase = "Request Header Fields Too Large"; break;
    case 451: phrase = "Unavailable For Legal Reasons"; break;
    case 500: phrase = "Internal Server Error"; break;
    case 501: phrase = "Not Implemented"; break;
    case 502: phrase = "Bad Gateway"; break;
    case 503: phrase = "Service Unavailable"; break;
    case 504: phrase = "Gateway Timeout"; break;
    case 505: phrase = "HTTP Version Not Supported"; break;
    case 506: phrase = "Variant Also Negotiates"; break;
    case 507: phrase = "Insufficient Storage"; break;
    case 508: phrase = "Loop Detected"; break;
    case 510: phrase = "Not Extended"; break;
    case 511: phrase = "Network Authentication Required"; break;
    default: break;
  }
  return std::to_string(status) + " " + (phrase ? phrase : "<unknown status code>");
}

std::string form_escape(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) {
    if (!out.empty()) out += '&';
    out += form_escape(k);
    out += '=';
    out += form_escape(v);
  }
  return out;
}

}  // namespace vimra::net
