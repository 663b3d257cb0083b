// libcurl, loaded at its first use instead of at the program's start.
//
// libcurl brings about a dozen libraries with it (OpenSSL, GnuTLS through
// librtmp, LDAP, SASL, SSH), and mapping them and running their constructors
// took about 18 ms of every start, before the window could be made, although
// nothing before the first picture sends a request. So the program is not
// linked against libcurl: these definitions of the libcurl functions it uses
// open libcurl.so.4 the first time any of them is called and pass the call
// on. The headers are libcurl's own, so every signature is checked against
// them.
//
// Where the library cannot be opened (a broken installation), every call
// fails as libcurl's own calls fail without a handle, the reason goes to the
// log once, and the texts say that the HTTP library is missing.
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include <curl/curl.h>

#include "common/library.h"

namespace {

using vimra::take_function;

constexpr const char* kLibrary = "libcurl.so.4";
constexpr const char* kMissing = "HTTP-biblioteket (libcurl) kunde inte läsas in";

struct Curl {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  void (*easy_reset)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLSH* (*share_init)();
  CURLSHcode (*share_setopt)(CURLSH*, CURLSHoption, ...);
  CURLU* (*url)();
  void (*url_cleanup)(CURLU*);
  CURLUcode (*url_get)(CURLU*, CURLUPart, char**, unsigned int);
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
  const char* (*url_strerror)(CURLUcode);
  void (*free)(void*);
};

// The library's functions, or null when it could not be opened.
const Curl* curl() {
  static Curl functions{};
  static const Curl* loaded = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    // Local: its symbols never stand in for these definitions.
    void* library = vimra::open_library(kLibrary);
    if (!library) {
      std::fprintf(stderr, "[http] %s kunde inte öppnas: %s\n", kLibrary, dlerror());
      return;
    }
    Curl& f = functions;
    bool all = take_function(library, "curl_global_init", f.global_init) &&
               take_function(library, "curl_easy_init", f.easy_init) &&
               take_function(library, "curl_easy_cleanup", f.easy_cleanup) &&
               take_function(library, "curl_easy_reset", f.easy_reset) &&
               take_function(library, "curl_easy_setopt", f.easy_setopt) &&
               take_function(library, "curl_easy_perform", f.easy_perform) &&
               take_function(library, "curl_easy_getinfo", f.easy_getinfo) &&
               take_function(library, "curl_easy_strerror", f.easy_strerror) &&
               take_function(library, "curl_slist_append", f.slist_append) &&
               take_function(library, "curl_slist_free_all", f.slist_free_all) &&
               take_function(library, "curl_share_init", f.share_init) &&
               take_function(library, "curl_share_setopt", f.share_setopt) &&
               take_function(library, "curl_url", f.url) &&
               take_function(library, "curl_url_cleanup", f.url_cleanup) &&
               take_function(library, "curl_url_get", f.url_get) &&
               take_function(library, "curl_url_set", f.url_set) &&
               take_function(library, "curl_url_strerror", f.url_strerror) &&
               take_function(library, "curl_free", f.free);
    if (!all) {
      std::fprintf(stderr, "[http] %s saknar en funktion som programmet använder\n", kLibrary);
      return;
    }
    loaded = &functions;
  });
  return loaded;
}

}  // namespace

// The options' numbers say what type their argument has: below 10000 a long,
// then a pointer to data, a function pointer, a curl_off_t and a blob's
// pointer, 10000 apart; each is read as what it is and passed on as such.
CURLcode(curl_easy_setopt)(CURL* handle, CURLoption option, ...) {
  const Curl* c = curl();
  if (!c) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode rc;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    rc = c->easy_setopt(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    rc = c->easy_setopt(handle, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    using Function = void (*)();
    rc = c->easy_setopt(handle, option, va_arg(args, Function));
  } else if (option < CURLOPTTYPE_BLOB) {
    rc = c->easy_setopt(handle, option, va_arg(args, curl_off_t));
  } else {
    rc = c->easy_setopt(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return rc;
}

// Every piece of information is written through a pointer.
CURLcode(curl_easy_getinfo)(CURL* handle, CURLINFO info, ...) {
  const Curl* c = curl();
  if (!c) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  CURLcode rc = c->easy_getinfo(handle, info, va_arg(args, void*));
  va_end(args);
  return rc;
}

CURLSHcode(curl_share_setopt)(CURLSH* share, CURLSHoption option, ...) {
  const Curl* c = curl();
  if (!c) return CURLSHE_NOT_BUILT_IN;
  va_list args;
  va_start(args, option);
  CURLSHcode rc;
  switch (option) {
    case CURLSHOPT_SHARE:
    case CURLSHOPT_UNSHARE:
      rc = c->share_setopt(share, option, va_arg(args, int));
      break;
    case CURLSHOPT_LOCKFUNC:
    case CURLSHOPT_UNLOCKFUNC: {
      using Function = void (*)();
      rc = c->share_setopt(share, option, va_arg(args, Function));
      break;
    }
    default:
      rc = c->share_setopt(share, option, va_arg(args, void*));
      break;
  }
  va_end(args);
  return rc;
}

CURLcode curl_global_init(long flags) {
  const Curl* c = curl();
  return c ? c->global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
  const Curl* c = curl();
  return c ? c->easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
  if (const Curl* c = curl()) c->easy_cleanup(handle);
}

void curl_easy_reset(CURL* handle) {
  if (const Curl* c = curl()) c->easy_reset(handle);
}

CURLcode curl_easy_perform(CURL* handle) {
  const Curl* c = curl();
  return c ? c->easy_perform(handle) : CURLE_FAILED_INIT;
}

const char* curl_easy_strerror(CURLcode code) {
  const Curl* c = curl();
  return c ? c->easy_strerror(code) : kMissing;
}

curl_slist* curl_slist_append(curl_slist* list, const char* data) {
  const Curl* c = curl();
  return c ? c->slist_append(list, data) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (const Curl* c = curl()) c->slist_free_all(list);
}

CURLSH* curl_share_init() {
  const Curl* c = curl();
  return c ? c->share_init() : nullptr;
}

CURLU* curl_url() {
  const Curl* c = curl();
  return c ? c->url() : nullptr;
}

void curl_url_cleanup(CURLU* handle) {
  if (const Curl* c = curl()) c->url_cleanup(handle);
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
  const Curl* c = curl();
  return c ? c->url_get(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
  const Curl* c = curl();
  return c ? c->url_set(handle, what, part, flags) : CURLUE_BAD_HANDLE;
}

const char* curl_url_strerror(CURLUcode code) {
  const Curl* c = curl();
  return c ? c->url_strerror(code) : kMissing;
}

void curl_free(void* p) {
  if (const Curl* c = curl()) c->free(p);
}
