#include "net/http.h"

#include <curl/curl.h>

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>

#include "net/test_network.h"

namespace vimra::net {

namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A kept connection's socket is not handed to programs this one starts.
int close_on_exec(void*, curl_socket_t socket, curlsocktype) {
  int flags = fcntl(socket, F_GETFD);
  if (flags >= 0) fcntl(socket, F_SETFD, flags | FD_CLOEXEC);
  return CURL_SOCKOPT_OK;
}

// The idle handles of the process, each with its connection still open, by
// origin; the most recently used last. Handles in use belong to their
// request alone (a libcurl handle, and its connections, serve one thread at a
// time); only DNS answers and TLS sessions are shared between them, under a
// lock each.
class HandlePool {
 public:
  // Never destroyed: requests of detached threads may still end after exit
  // has begun; the operating system closes what is left.
  static HandlePool& instance() {
    static HandlePool* pool = new HandlePool();
    return *pool;
  }

  // An idle handle of `origin`, reset to libcurl's defaults, or a new one;
  // null when libcurl cannot make one.
  CURL* take(const std::string& origin) {
    CURL* found = nullptr;
    std::vector<CURL*> expired;
    {
      std::lock_guard lk(mu_);
      expired = drop_expired();
      for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
        if (it->origin != origin) continue;
        found = it->curl;
        idle_.erase(std::next(it).base());
        break;
      }
    }
    for (CURL* c : expired) curl_easy_cleanup(c);
    if (found) return found;
    CURL* curl = curl_easy_init();
    if (curl) curl_easy_setopt(curl, CURLOPT_SHARE, share_);
    return curl;
  }

  // Ends a request's use of `curl`: kept, connection and all, when its
  // request ended well, else closed.
  void give_back(const std::string& origin, CURL* curl, bool keep) {
    // Nothing of this request (its headers, body, callbacks) stays set.
    curl_easy_reset(curl);
    std::vector<CURL*> closing;
    {
      std::lock_guard lk(mu_);
      closing = drop_expired();
      if (keep) {
        size_t same = 0;
        for (const Idle& i : idle_) same += i.origin == origin;
        // The oldest goes first: of this origin when it has its share, else any.
        if (same >= kIdlePerOrigin) {
          auto oldest = std::find_if(idle_.begin(), idle_.end(), [&](const Idle& i) { return i.origin == origin; });
          closing.push_back(oldest->curl);
          idle_.erase(oldest);
        } else if (idle_.size() >= kIdleInAll) {
          closing.push_back(idle_.front().curl);
          idle_.pop_front();
        }
        idle_.push_back({origin, curl, std::chrono::steady_clock::now()});
      } else {
        closing.push_back(curl);
      }
    }
    for (CURL* c : closing) curl_easy_cleanup(c);
  }

 private:
  struct Idle {
    std::string origin;
    CURL* curl;
    std::chrono::steady_clock::time_point since;
  };
  // Enough for the requests the sync runs side by side to one service.
  static constexpr size_t kIdlePerOrigin = 4;
  static constexpr size_t kIdleInAll = 16;
  // Servers close idle connections after a minute or two; a handle idle for
  // longer is closed here rather than found dead later.
  static constexpr std::chrono::seconds kIdleAtMost{90};

  HandlePool() : share_(curl_share_init()) {
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  // With mu_ held: takes out the handles idle for too long.
  std::vector<CURL*> drop_expired() {
    std::vector<CURL*> out;
    auto now = std::chrono::steady_clock::now();
    while (!idle_.empty() && now - idle_.front().since > kIdleAtMost) {
      out.push_back(idle_.front().curl);
      idle_.pop_front();
    }
    return out;
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<HandlePool*>(user)->locks_.at(static_cast<size_t>(data)).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<HandlePool*>(user)->locks_.at(static_cast<size_t>(data)).unlock();
  }

  CURLSH* share_;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  std::mutex mu_;
  std::deque<Idle> idle_;  // by the time each was given back, oldest first
};

struct Reading {
  Response* response;
  size_t max_body;
  bool too_large = false;
  uint64_t declared = 0;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<Reading*>(user);
  size_t n = size * count;
  if (r->response->body.size() + n > r->max_body) {
    r->too_large = true;
    return 0;  // libcurl ends the transfer
  }
  r->response->body.append(data, n);
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<Reading*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  // A new status line (an interim 100, or a proxy's answer) starts afresh.
  if (line.rfind("HTTP/", 0) == 0) {
    r->response->headers.clear();
    return n;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string name(line.substr(0, colon));
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' || value.back() == '\t'))
    value.remove_suffix(1);
  if (name == "content-length" && !value.empty() && value.size() < 20 &&
      value.find_first_not_of("0123456789") == std::string_view::npos) {
    uint64_t length = std::stoull(std::string(value));
    if (length > r->max_body) {
      r->too_large = true;
      r->declared = length;
      return 0;  // ends the transfer before any of the body
    }
  }
  r->response->headers.emplace_back(std::move(name), std::string(value));
  return n;
}

struct Place {
  std::string host;    // brackets kept; empty when the address has none
  std::string origin;  // "https://graph.microsoft.com:443", lower case
};

// Where an absolute http(s) address leads.
Place place_of(const std::string& url) {
  CURLU* u = curl_url();
  Place place;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) place.host = host;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && scheme && port) {
      place.origin = std::string(scheme) + "://" + place.host + ":" + port;
      std::transform(place.origin.begin(), place.origin.end(), place.origin.begin(),
                     [](unsigned char c) { return std::tolower(c); });
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(u);
  return place;
}

std::string scheme_of(const std::string& url) {
  size_t colon = url.find(':');
  if (colon == std::string::npos) return {};
  std::string s = url.substr(0, colon);
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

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

// The Swedish cause of a failed transfer; libcurl's words (its error buffer,
// which names the host or the detail, else its text for the code) go to the
// native log.
static std::string transfer_error_text(CURLcode rc, const char* detail) {
  std::fprintf(stderr, "[varning] förfrågan misslyckades: %s\n", detail && detail[0] ? detail : curl_easy_strerror(rc));
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return "värdnamnet gick inte att slå upp (ingen nätverksanslutning?)";
    case CURLE_COULDNT_CONNECT: return "anslutningen nekades eller nådde inte fram";
    case CURLE_OPERATION_TIMEDOUT: return "tiden tog slut innan svaret var komplett";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING: return "anslutningen bröts innan svaret var komplett";
    case CURLE_SEND_ERROR: return "anslutningen bröts medan förfrågan skickades";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM: return "den säkra anslutningen gick inte att upprätta (certifikatet godtogs inte)";
    case CURLE_URL_MALFORMAT: return "ogiltig adress";
    case CURLE_UNSUPPORTED_PROTOCOL: return "adressens protokoll stöds inte";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return "servern svarade på ett sätt som inte går att läsa";
    case CURLE_TOO_MANY_REDIRECTS: return "för många omdirigeringar";
    case CURLE_OUT_OF_MEMORY: return "minnet räcker inte";
    case CURLE_ABORTED_BY_CALLBACK:
    case CURLE_WRITE_ERROR: return "överföringen avbröts";
    default: return "överföringen misslyckades (fel " + std::to_string(static_cast<int>(rc)) + " i nätverksbiblioteket)";
  }
}

std::variant<Response, SendError> Network::send(const Request& request, const Limits& limits) const {
  global_init();
  std::string scheme = scheme_of(request.url);
  const Place place = place_of(request.url);
  if (scheme != "https") {
    bool loopback_http = scheme == "http" && request.allow_loopback_http && is_loopback_literal(place.host);
    if (!loopback_http)
      return SendError{Failure::Refused, "adressen måste börja med https://"};
  }

  // A line break in a header would let a value (an etag from the page, say)
  // add headers of its own; the name is named, the value never is.
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || name.find_first_of(":\r\n", 0) != std::string::npos ||
        value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
      return SendError{Failure::Refused, "ogiltigt värde i rubriken " + name};
  }

  Response response;
  Reading reading{&response, request.max_body};
  HandlePool& pool = HandlePool::instance();
  CURL* curl = pool.take(place.origin);
  if (!curl) return SendError{Failure::Send, "kan inte starta HTTP-klienten"};
  char error_buffer[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = nullptr;
  TestNetwork test_network;

  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, scheme == "https" ? "https" : "http");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_SSLVERSION, CURL_SSLVERSION_TLSv1_2);
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");  // no proxy from the environment
  curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, &close_on_exec);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                   std::max(1L, static_cast<long>((limits.low_speed_time.count() + 999) / 1000)));
  if (limits.total.count() > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reading);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reading);

  if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
  } else if (request.method != "GET" && request.method != "HEAD") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
  }
  bool has_content_type = false;
  for (const auto& [name, value] : request.headers) {
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "content-type") has_content_type = true;
    headers = curl_slist_append(headers, (name + ": " + value).c_str());
  }
  // libcurl would add its own form content type and "Expect" to a body.
  if (request.body && !has_content_type) headers = curl_slist_append(headers, "Content-Type:");
  headers = curl_slist_append(headers, "Expect:");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

  std::optional<SendError> refused;
  if (auto applied = test_network.apply(curl, identifier_); !applied) refused = SendError{Failure::Refused, applied.error()};

  CURLcode rc = refused ? CURLE_OK : curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // An address without an origin (none of https's) never reached libcurl's
  // connection cache; it is not kept either.
  pool.give_back(place.origin, curl, !refused && rc == CURLE_OK && !reading.too_large && !place.origin.empty());
  curl_slist_free_all(headers);
  if (refused) return *refused;

  if (reading.too_large)
    return SendError{Failure::TooLarge, "svaret är större än " + std::to_string(request.max_body) + " byte",
                     reading.declared};
  if (rc != CURLE_OK) {
    std::string text = transfer_error_text(rc, error_buffer);
    // A failure after the status arrived is a failure to read the answer.
    return SendError{status != 0 ? Failure::Read : Failure::Send, text};
  }
  response.status = status;
  return response;
}

std::string url_error_text(int code) {
  auto rc = static_cast<CURLUcode>(code);
  std::fprintf(stderr, "[varning] adressen gick inte att tolka: %s\n", curl_url_strerror(rc));
  switch (rc) {
    case CURLUE_OUT_OF_MEMORY: return "minnet räcker inte";
    case CURLUE_UNSUPPORTED_SCHEME: return "protokollet stöds inte";
    case CURLUE_NO_HOST:
    case CURLUE_BAD_HOSTNAME: return "värdnamnet saknas eller är felaktigt";
    case CURLUE_BAD_PORT_NUMBER: return "felaktigt portnummer";
    default: return "felaktigt format";
  }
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
