// The test network of a test instance. test-network.json, in the instance's
// own folder, reads:
//
//   {"connect_to": {"login.microsoftonline.com:443": "127.0.0.1:41001", …},
//    "catch_all": "127.0.0.1:41001",
//    "ca_file": "/tmp/…/ca.pem"}
//
// Every target must be a loopback literal (127.0.0.0/8 or [::1]) with a port;
// the catch-all is required, so an address nobody mapped still lands on this
// machine. Each host and port has a session of its own whose connections go
// to its target; the host stays the connection's TLS server name and the
// identity its certificate is checked against. A certificate the system does
// not trust is taken when it chains to the test network's CA and names the
// request's host: the CA is trusted besides the system's store, not in place
// of it. Only an identifier ending in ".test" reads the file, and such an
// instance sends nothing without a valid one.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "net/http.h"
#include "net/test_network.h"
#include "common/error_text.h"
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

// A host's address whose connections go somewhere else: the host and port
// stay what the TLS layer names and checks, while enumerating the address
// gives the loopback target's.
struct RoutedAddress {
  GNetworkAddress parent;
  GSocketConnectable* target;
};
struct RoutedAddressClass {
  GNetworkAddressClass parent_class;
};

void routed_address_connectable_init(GSocketConnectableIface* iface);

G_DEFINE_TYPE_WITH_CODE(RoutedAddress, routed_address, G_TYPE_NETWORK_ADDRESS,
                        G_IMPLEMENT_INTERFACE(G_TYPE_SOCKET_CONNECTABLE, routed_address_connectable_init))

void routed_address_init(RoutedAddress* self) { self->target = nullptr; }

void routed_address_finalize(GObject* object) {
  g_clear_object(&reinterpret_cast<RoutedAddress*>(object)->target);
  G_OBJECT_CLASS(routed_address_parent_class)->finalize(object);
}

void routed_address_class_init(RoutedAddressClass* klass) { G_OBJECT_CLASS(klass)->finalize = routed_address_finalize; }

GSocketAddressEnumerator* routed_enumerate(GSocketConnectable* connectable) {
  return g_socket_connectable_enumerate(reinterpret_cast<RoutedAddress*>(connectable)->target);
}

gchar* routed_to_string(GSocketConnectable* connectable) {
  GNetworkAddress* address = G_NETWORK_ADDRESS(connectable);
  return g_strdup_printf("%s:%u", g_network_address_get_hostname(address), g_network_address_get_port(address));
}

void routed_address_connectable_init(GSocketConnectableIface* iface) {
  iface->enumerate = routed_enumerate;
  iface->proxy_enumerate = routed_enumerate;
  iface->to_string = routed_to_string;
}

GSocketConnectable* routed_address_new(const std::string& host, int port, GSocketConnectable* target) {
  auto* self = static_cast<RoutedAddress*>(g_object_new(routed_address_get_type(), "hostname", host.c_str(), "port",
                                                        static_cast<guint>(port), "scheme", "https", nullptr));
  self->target = G_SOCKET_CONNECTABLE(g_object_ref(target));
  return G_SOCKET_CONNECTABLE(self);
}

// The session of each host and port with its target, kept for the process
// (its connections are kept in it).
SoupSession* session_for(const std::string& host, int port, const std::string& target) {
  static std::mutex mu;
  static auto* sessions = new std::map<std::string, SoupSession*>();
  std::string key = host + "|" + std::to_string(port) + "|" + target;
  std::lock_guard lk(mu);
  auto found = sessions->find(key);
  if (found != sessions->end()) return found->second;
  GSocketConnectable* to = g_network_address_parse(target.c_str(), 0, nullptr);
  if (!to) return nullptr;
  GSocketConnectable* routed = routed_address_new(host, port, to);
  g_object_unref(to);
  SoupSession* session = new_session(routed);
  g_object_unref(routed);
  sessions->emplace(key, session);
  return session;
}

struct Trust {
  GTlsCertificate* ca;
  std::string host;
  int port;
};

void trust_free(gpointer data, GClosure*) {
  auto* trust = static_cast<Trust*>(data);
  g_object_unref(trust->ca);
  delete trust;
}

// Takes a certificate the system refused only when it chains to the test
// network's CA and is valid for the request's host.
gboolean accept_certificate(SoupMessage*, GTlsCertificate* peer, GTlsCertificateFlags, gpointer data) {
  auto* trust = static_cast<Trust*>(data);
  GSocketConnectable* identity = g_network_address_new(trust->host.c_str(), static_cast<guint16>(trust->port));
  GTlsCertificateFlags flags = g_tls_certificate_verify(peer, identity, trust->ca);
  g_object_unref(identity);
  if (flags != 0) std::fprintf(stderr, "[varning] testnätverkets CA godtar inte certifikatet (flaggor %d)\n", flags);
  return flags == 0;
}

}  // namespace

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

Result<SoupSession*> test_route(SoupMessage* message, const std::string& identifier, const std::string& host,
                                int port) {
  if (!is_test_identifier(identifier)) return static_cast<SoupSession*>(nullptr);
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
  std::string target = *catch_all;
  // "[::1]" as the address names it, "::1" as the parser gives it.
  const std::string source = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
  if (doc.contains("connect_to")) {
    if (!doc["connect_to"].is_object()) return fail("connect_to ska vara ett objekt");
    for (const auto& [from, to] : doc["connect_to"].items()) {
      auto mapped = loopback_target(to);
      if (!mapped) return fail(mapped.error());
      size_t colon = from.rfind(':');
      if (colon == std::string::npos || from.find_first_of(" \t\r\n") != std::string::npos)
        return fail("källan " + from + " ska vara värd:port");
      if (g_ascii_strcasecmp(from.c_str(), source.c_str()) == 0) target = *mapped;
    }
  }

  if (!doc.contains("ca_file") || !doc["ca_file"].is_string()) return fail("ca_file saknas");
  auto pem = read_small(doc["ca_file"].get<std::string>());
  if (!pem) return fail(pem.error());
  GError* error = nullptr;
  GTlsCertificate* ca = g_tls_certificate_new_from_pem(pem->data(), static_cast<gssize>(pem->size()), &error);
  if (!ca) {
    std::string why = error ? error->message : "ogiltigt certifikat";
    g_clear_error(&error);
    return fail(doc["ca_file"].get<std::string>() + ": " + why);
  }
  SoupSession* session = session_for(host, port, target);
  if (!session) {
    g_object_unref(ca);
    return fail("målet " + target + " går inte att tolka");
  }
  g_signal_connect_data(message, "accept-certificate", G_CALLBACK(accept_certificate), new Trust{ca, host, port},
                        trust_free, static_cast<GConnectFlags>(0));
  return session;
}

}  // namespace vimra::net
