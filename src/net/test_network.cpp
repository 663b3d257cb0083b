// The test network of a test instance. test-network.json, in the instance's
// own folder, reads:
//
//   {"connect_to": {"login.microsoftonline.com:443": "127.0.0.1:41001", …},
//    "catch_all": "127.0.0.1:41001",
//    "ca_file": "/tmp/…/ca.pem"}
//
// Every target must be a loopback literal (127.0.0.0/8 or [::1]) with a port;
// the catch-all is required, so an address nobody mapped still lands on this
// machine. The CA is added to the system's trust store for the request, not in
// place of it. Only an identifier ending in ".test" reads the file, and such
// an instance sends nothing without a valid one.
#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/http.h"
#include "net/test_network.h"
#include "common/error_text.h"
#include "common/library.h"
#include "platform/folders.h"
#include "platform/files.h"
#include "shell/json.h"

namespace vimra::net {

namespace {

bool is_test_identifier(const std::string& identifier) {
  const std::string suffix = ".test";
  return identifier.size() > suffix.size() &&
         identifier.compare(identifier.size() - suffix.size(), suffix.size(), suffix) == 0;
}

Result<std::string> read_small(const std::string& path) {
  auto read = platform::read_own_file(path, 1u << 20);
  if (!read) return err(path + ": " + read.error());
  if (!*read) return err(path + ": " + system_error_text(ENOENT));
  return std::move(**read);
}

// "127.0.0.1:41001" or "[::1]:41001" -> the same, checked.
Result<std::string> loopback_target(const shell::Json& v) {
  if (!v.is_string()) return err("ett mål ska vara en text");
  std::string t = v.get<std::string>();
  size_t colon = t.rfind(':');
  if (colon == std::string::npos || colon == 0) return err("målet " + t + " saknar port");
  std::string host = t.substr(0, colon), port = t.substr(colon + 1);
  if (!is_loopback_literal(host)) return err("målet " + t + " ligger inte på loopback");
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(port) < 1 || std::stoi(port) > 65535)
    return err("målet " + t + " har ingen giltig port");
  return t;
}

// OpenSSL's functions for adding the CA, taken from the libssl that libcurl
// has loaded by the time it asks (the program itself links no OpenSSL, so
// that none of it is mapped before the first request).
struct CaFunctions {
  BIO* (*new_mem_buf)(const void*, int);
  int (*free_bio)(BIO*);
  X509_STORE* (*cert_store)(const SSL_CTX*);
  X509* (*read_pem)(BIO*, X509**, pem_password_cb*, void*);
  int (*add_cert)(X509_STORE*, X509*);
  void (*free_cert)(X509*);
};

const CaFunctions* ca_functions() {
  static CaFunctions f{};
  static const CaFunctions* found = [] {
    void* ssl = open_library("libssl.so.3");
    if (!ssl) return static_cast<const CaFunctions*>(nullptr);
    bool all = take_function(ssl, "BIO_new_mem_buf", f.new_mem_buf) && take_function(ssl, "BIO_free", f.free_bio) &&
               take_function(ssl, "SSL_CTX_get_cert_store", f.cert_store) &&
               take_function(ssl, "PEM_read_bio_X509", f.read_pem) &&
               take_function(ssl, "X509_STORE_add_cert", f.add_cert) && take_function(ssl, "X509_free", f.free_cert);
    return all ? static_cast<const CaFunctions*>(&f) : nullptr;
  }();
  return found;
}

CURLcode add_ca(CURL*, void* ssl_ctx, void* user) {
  const CaFunctions* ssl = ca_functions();
  if (!ssl) return CURLE_SSL_CERTPROBLEM;
  const std::string& pem = *static_cast<const std::string*>(user);
  BIO* bio = ssl->new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) return CURLE_SSL_CERTPROBLEM;
  X509_STORE* store = ssl->cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  int added = 0;
  while (X509* cert = ssl->read_pem(bio, nullptr, nullptr, nullptr)) {
    if (ssl->add_cert(store, cert) == 1) ++added;
    ssl->free_cert(cert);
  }
  ssl->free_bio(bio);
  return added > 0 ? CURLE_OK : CURLE_SSL_CERTPROBLEM;
}

}  // namespace

TestNetwork::~TestNetwork() {
  if (connect_to_) curl_slist_free_all(connect_to_);
}

bool test_network_built_in() { return true; }

bool test_network_uses_system_browser(const std::string& identifier) {
  if (!is_test_identifier(identifier)) return false;
  auto home = platform::data_home();
  if (!home) return false;
  auto text = read_small((*home / identifier / "test-network.json").string());
  if (!text) return false;
  bool too_deep = false;
  shell::Json doc = shell::parse_outside_json(*text, too_deep);
  if (too_deep || doc.is_discarded() || !doc.is_object()) return false;
  auto browser = doc.find("browser");
  return browser != doc.end() && *browser == "system";
}

Status TestNetwork::apply(CURL* curl, const std::string& identifier) {
  if (!is_test_identifier(identifier)) return {};
  auto fail = [](const std::string& why) { return err("testnätverket går inte att använda: " + why); };
  auto home = platform::data_home();
  if (!home) return fail(home.error());
  auto text = read_small((*home / identifier / "test-network.json").string());
  if (!text) return fail(text.error());
  bool too_deep = false;
  shell::Json doc = shell::parse_outside_json(*text, too_deep);
  if (too_deep || doc.is_discarded() || !doc.is_object()) return fail("test-network.json är inget JSON-objekt");

  if (!doc.contains("catch_all")) return fail("catch_all saknas");
  auto catch_all = loopback_target(doc["catch_all"]);
  if (!catch_all) return fail(catch_all.error());
  if (doc.contains("connect_to")) {
    if (!doc["connect_to"].is_object()) return fail("connect_to ska vara ett objekt");
    for (const auto& [from, to] : doc["connect_to"].items()) {
      auto target = loopback_target(to);
      if (!target) return fail(target.error());
      size_t colon = from.rfind(':');
      if (colon == std::string::npos || from.find_first_of(" \t\r\n") != std::string::npos)
        return fail("källan " + from + " ska vara värd:port");
      connect_to_ = curl_slist_append(connect_to_, (from + ":" + *target).c_str());
    }
  }
  connect_to_ = curl_slist_append(connect_to_, ("::" + *catch_all).c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connect_to_);

  if (!doc.contains("ca_file") || !doc["ca_file"].is_string()) return fail("ca_file saknas");
  auto pem = read_small(doc["ca_file"].get<std::string>());
  if (!pem) return fail(pem.error());
  ca_pem_ = std::move(*pem);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &add_ca);
  curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &ca_pem_);
  return {};
}

}  // namespace vimra::net
