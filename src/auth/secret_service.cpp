// The key of the saved login in the user's keyring, through libsecret.
//
// The synchronous calls of libsecret run their own main context, so they may
// be made from the bridge thread and from the worker threads alike.
#include <libsecret/secret.h>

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

std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "okänt fel i Secret Service";
  if (error) g_error_free(error);
  return text;
}

class SecretServiceKeyStore final : public KeyStore {
 public:
  Result<std::optional<std::string>> lookup(const std::string& service) override {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(key_schema(), nullptr, &error, "service", service.c_str(), "user",
                                                kKeyUser, nullptr);
    if (error) return err(take_error(error));
    if (!secret) return std::optional<std::string>();
    std::string out = secret;
    secret_password_free(secret);
    return std::optional<std::string>(std::move(out));
  }

  Status store(const std::string& service, const std::string& secret) override {
    GError* error = nullptr;
    std::string label = "Vimra: nyckeln till den sparade inloggningen (" + service + ")";
    gboolean ok = secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                             secret.c_str(), nullptr, &error, "service", service.c_str(), "user",
                                             kKeyUser, nullptr);
    if (error) return err(take_error(error));
    if (!ok) return err("Secret Service sparade inte nyckeln");
    return {};
  }

  Status remove(const std::string& service) override {
    GError* error = nullptr;
    secret_password_clear_sync(key_schema(), nullptr, &error, "service", service.c_str(), "user", kKeyUser,
                               nullptr);
    if (error) return err(take_error(error));
    return {};
  }
};

}  // namespace

std::shared_ptr<KeyStore> secret_service_key_store() { return std::make_shared<SecretServiceKeyStore>(); }

}  // namespace vimra::auth
