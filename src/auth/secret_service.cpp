// The key of the saved login in the user's keyring, through libsecret.
//
// The synchronous calls of libsecret run their own main context, so they may
// be made from the bridge thread and from the worker threads alike.
//
// libsecret's password calls (secret_password_lookup_sync and the like) ask
// the Secret Service to unlock a locked item or collection, which opens the
// desktop's unlock prompt and blocks until the user answers it; a lookup that
// is not unlocked answers "no entry" without an error. So lookup, store and
// remove here search without unlocking and look at the items' and the
// default collection's Locked property themselves; only unlock asks the user.
//
// A search does not always see a locked entry: gnome-keyring shows the items
// of a keyring only once it has been unlocked in this session (a keyring the
// desktop did not unlock at log-in shows none). So when no entry is seen and
// the default keyring, where ours are made, is locked, the entry may be in
// it: that is "locked" too, never "no entry".
#include <libsecret/secret.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "auth/key_store.h"

namespace vimra::auth {

namespace {

const SecretSchema* key_schema() {
  static const SecretSchema schema = {
      "se.vardekora.vimra.Inloggningsnyckel",
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// The Swedish cause of a failed call to the Secret Service; D-Bus's and the
// service's own words (English) go to the native log.
std::string take_error(GError* error) {
  std::string text = "nyckelringstjänsten (Secret Service) svarar inte";
  if (error) {
    std::fprintf(stderr, "[varning] Secret Service: %s\n", error->message ? error->message : "");
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CANCELLED) text = "frågan till nyckelringen avbröts";
    g_error_free(error);
  }
  return text;
}

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Ref = std::unique_ptr<T, Unref>;

// The Secret Service with a session for secrets; an error when no service
// answers on the session bus.
Result<Ref<SecretService>> connect() {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service) return err(take_error(error));
  return Ref<SecretService>(service);
}

// Every item of the entry, in whichever keyring, locked ones included (their
// secrets are not loaded). Never prompts.
Result<std::vector<Ref<SecretItem>>> entry_items(SecretService* service, const std::string& name,
                                                  bool load_secrets) {
  GHashTable* attributes =
      secret_attributes_build(key_schema(), "service", name.c_str(), "user", kKeyUser, nullptr);
  GError* error = nullptr;
  auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | (load_secrets ? SECRET_SEARCH_LOAD_SECRETS : 0));
  GList* found = secret_service_search_sync(service, key_schema(), attributes, flags, nullptr, &error);
  g_hash_table_unref(attributes);
  if (error) {
    g_list_free_full(found, g_object_unref);
    return err(take_error(error));
  }
  std::vector<Ref<SecretItem>> items;
  for (GList* i = found; i; i = i->next) items.emplace_back(static_cast<SecretItem*>(i->data));
  g_list_free(found);
  return items;
}

// The default keyring, where a new entry goes; none when there is none yet.
Result<Ref<SecretCollection>> default_collection(SecretService* service) {
  GError* error = nullptr;
  SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                   SECRET_COLLECTION_NONE, nullptr, &error);
  if (error) {
    if (collection) g_object_unref(collection);
    return err(take_error(error));
  }
  return Ref<SecretCollection>(collection);
}

Result<bool> default_collection_locked(SecretService* service) {
  auto collection = default_collection(service);
  if (!collection) return Error{collection.error()};
  return *collection && secret_collection_get_locked(collection->get());
}

// Asks the Secret Service to unlock the objects at `paths` (items or
// collections), which shows the desktop's prompt, and waits at most `wait` for
// the user's answer. True when something was unlocked.
//
// This speaks the service's D-Bus interface itself, because the wait has to
// end without touching the prompt: libsecret's secret_service_unlock, once
// cancelled, dismisses the prompt and then never finishes, and dismissing a
// prompt that is on screen ends gnome-keyring's daemon (42.1). So when the
// time runs out the prompt is left to the user: answered later, it still
// unlocks the keyring for the next attempt.
Result<bool> unlock_within(SecretService* service, const std::vector<std::string>& paths,
                           std::chrono::milliseconds wait) {
  GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(service));
  const gchar* name = g_dbus_proxy_get_name(G_DBUS_PROXY(service));
  auto call = [&](const gchar* object, const gchar* interface, const gchar* method, GVariant* args,
                  const GVariantType* answer, GError** error) {
    return g_dbus_connection_call_sync(bus, name, object, interface, method, args, answer, G_DBUS_CALL_FLAGS_NONE, -1,
                                       nullptr, error);
  };

  GVariantBuilder objects;
  g_variant_builder_init(&objects, G_VARIANT_TYPE("ao"));
  for (const std::string& path : paths) g_variant_builder_add(&objects, "o", path.c_str());
  GError* error = nullptr;
  GVariant* reply = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Unlock",
                         g_variant_new("(ao)", &objects), G_VARIANT_TYPE("(aoo)"), &error);
  if (!reply) return err(take_error(error));
  GVariant* unlocked_now = nullptr;
  const gchar* prompt_path = nullptr;
  g_variant_get(reply, "(@ao&o)", &unlocked_now, &prompt_path);
  bool unlocked = g_variant_n_children(unlocked_now) > 0;
  std::string prompt = prompt_path;
  g_variant_unref(unlocked_now);
  g_variant_unref(reply);
  if (prompt == "/") return unlocked;  // nothing to ask

  struct Wait {
    bool completed = false;
    bool unlocked = false;
    bool timed_out = false;
  } state;
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  // Signals are delivered in the thread-default context of the subscription.
  guint subscription = g_dbus_connection_signal_subscribe(
      bus, nullptr, "org.freedesktop.Secret.Prompt", "Completed", prompt.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters, gpointer data) {
        auto* s = static_cast<Wait*>(data);
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(bv)"))) return;
        gboolean dismissed = TRUE;
        GVariant* result = nullptr;
        g_variant_get(parameters, "(bv)", &dismissed, &result);
        s->completed = true;
        s->unlocked = !dismissed && g_variant_is_of_type(result, G_VARIANT_TYPE("ao")) && g_variant_n_children(result) > 0;
        g_variant_unref(result);
      },
      &state, nullptr);
  GSource* timer = g_timeout_source_new(static_cast<guint>(wait.count()));
  g_source_set_callback(
      timer,
      [](gpointer data) -> gboolean {
        static_cast<Wait*>(data)->timed_out = true;
        return G_SOURCE_REMOVE;
      },
      &state, nullptr);
  g_source_attach(timer, context);

  // An empty window id: the prompt has no parent window of ours.
  GVariant* shown = call(prompt.c_str(), "org.freedesktop.Secret.Prompt", "Prompt", g_variant_new("(s)", ""), nullptr,
                         &error);
  std::optional<std::string> failure;
  if (shown) g_variant_unref(shown);
  else failure = take_error(error);
  while (!failure && !state.completed && !state.timed_out) g_main_context_iteration(context, TRUE);

  g_source_destroy(timer);
  g_source_unref(timer);
  g_dbus_connection_signal_unsubscribe(bus, subscription);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  if (failure) return err(*failure);
  return state.unlocked;
}

class SecretServiceKeyStore final : public KeyStore {
 public:
  Result<std::optional<std::string>> lookup(const std::string& service) override {
    auto connection = connect();
    if (!connection) return Error{connection.error()};
    auto items = entry_items(connection->get(), service, true);
    if (!items) return Error{items.error()};
    bool locked = false;
    for (const auto& item : *items) {
      if (secret_item_get_locked(item.get())) {
        locked = true;
        continue;
      }
      SecretValue* value = secret_item_get_secret(item.get());
      if (!value) continue;
      gsize length = 0;
      const gchar* bytes = secret_value_get(value, &length);
      std::string secret(bytes, length);
      secret_value_unref(value);
      return std::optional<std::string>(std::move(secret));
    }
    if (!locked && items->empty()) {
      auto hidden = default_collection_locked(connection->get());
      if (!hidden) return Error{hidden.error()};
      locked = *hidden;
    }
    if (locked) return err(kKeyringLocked);
    return std::optional<std::string>();
  }

  Status store(const std::string& service, const std::string& secret) override {
    auto connection = connect();
    if (!connection) return Error{connection.error()};
    // Storing into a locked keyring would have the service prompt first.
    auto locked = default_collection_locked(connection->get());
    if (!locked) return Error{locked.error()};
    if (*locked) return err(kKeyringLocked);

    GHashTable* attributes =
        secret_attributes_build(key_schema(), "service", service.c_str(), "user", kKeyUser, nullptr);
    SecretValue* value = secret_value_new(secret.c_str(), static_cast<gssize>(secret.size()), "text/plain");
    std::string label = "Vimra: nyckeln till den sparade inloggningen (" + service + ")";
    GError* error = nullptr;
    gboolean ok = secret_service_store_sync(connection->get(), key_schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                            label.c_str(), value, nullptr, &error);
    secret_value_unref(value);
    g_hash_table_unref(attributes);
    if (error) {
      // Locked meanwhile: say so rather than the service's own text.
      auto now_locked = default_collection_locked(connection->get());
      if (now_locked && *now_locked) {
        g_error_free(error);
        return err(kKeyringLocked);
      }
      return err(take_error(error));
    }
    if (!ok) return err("Secret Service sparade inte nyckeln");
    return {};
  }

  Status remove(const std::string& service) override {
    auto connection = connect();
    if (!connection) return Error{connection.error()};
    auto items = entry_items(connection->get(), service, false);
    if (!items) return Error{items.error()};
    bool locked = false;
    for (const auto& item : *items) {
      if (secret_item_get_locked(item.get())) {
        locked = true;
        continue;
      }
      GError* error = nullptr;
      if (!secret_item_delete_sync(item.get(), nullptr, &error) && error) return err(take_error(error));
    }
    if (items->empty()) {
      auto hidden = default_collection_locked(connection->get());
      if (!hidden) return Error{hidden.error()};
      locked = *hidden;
    }
    if (locked) return err(kKeyringLocked);
    return {};
  }

  Result<KeyringAccess> unlock(const std::string& service, std::chrono::milliseconds wait) override {
    auto connection = connect();
    if (!connection) return Error{connection.error()};
    auto items = entry_items(connection->get(), service, false);
    if (!items) return Error{items.error()};

    std::vector<std::string> paths;
    if (!items->empty()) {
      for (const auto& item : *items) {
        if (!secret_item_get_locked(item.get())) return KeyringAccess::Open;
        paths.emplace_back(g_dbus_proxy_get_object_path(G_DBUS_PROXY(item.get())));
      }
    } else {
      auto collection = default_collection(connection->get());
      if (!collection) return Error{collection.error()};
      // No default keyring yet: storing makes one, which is the service's
      // own prompt.
      if (!*collection || !secret_collection_get_locked(collection->get())) return KeyringAccess::Open;
      paths.emplace_back(g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection->get())));
    }
    auto unlocked = unlock_within(connection->get(), paths, wait);
    if (!unlocked) return Error{unlocked.error()};
    return *unlocked ? KeyringAccess::Open : KeyringAccess::Locked;
  }
};

}  // namespace

std::shared_ptr<KeyStore> secret_service_key_store() { return std::make_shared<SecretServiceKeyStore>(); }

}  // namespace vimra::auth
