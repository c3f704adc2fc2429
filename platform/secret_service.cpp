// The Secret Service through libsecret: one item per key in the default collection, found by
// the attribute "key" of the schema below.
#include <libsecret/secret.h>

#include <cstdlib>

#include "platform/credential_store.h"

namespace gw {
namespace {

// Items are looked up by this schema name and a single string attribute holding the caller's key,
// so one key always maps to at most one matching item per schema.
constexpr const char* kSchemaName = "org.gleanwire.Credential";
constexpr const char* kKeyAttribute = "key";

// Built once on first call and shared by every store; the entry with a null name ends the
// attribute list, and the trailing zero and nulls fill the reserved fields.
const SecretSchema* Schema() {
    static const SecretSchema schema = {kSchemaName,
                                        SECRET_SCHEMA_NONE,
                                        {{kKeyAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

class SecretServiceStore : public CredentialStore {
  public:
    std::optional<std::string> Lookup(const std::string& key) override {
        GError* error = nullptr;
        // A null result with no error means no item matches; on an error the secret is also null,
        // so both give nullopt and only LastError tells them apart.
        gchar* secret = secret_password_lookup_sync(Schema(), nullptr, &error, kKeyAttribute,
                                                    key.c_str(), nullptr);
        // Runs before the null check so that a clean miss clears the message of an earlier failed
        // call.
        Take(error);
        if (secret == nullptr) return std::nullopt;
        std::string copy(secret);
        // Freed with libsecret's own call after the bytes are copied into the returned string.
        secret_password_free(secret);
        return copy;
    }

    bool Store(const std::string& key, const std::string& secret) override {
        GError* error = nullptr;
        const std::string label = "Gleanwire " + key;
        const gboolean stored = secret_password_store_sync(
            Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &error,
            kKeyAttribute, key.c_str(), nullptr);
        Take(error);
        // Keeps a reason for LastError when the service reports failure without a GError.
        if (stored == FALSE && error_.empty()) error_ = "the service did not store it";
        return stored != FALSE;
    }

    bool Remove(const std::string& key) override {
        GError* error = nullptr;
        // The boolean result, which is false when nothing matched, is dropped, so removing a key
        // that has no item counts as success; only a GError makes it fail.
        secret_password_clear_sync(Schema(), nullptr, &error, kKeyAttribute, key.c_str(), nullptr);
        return Take(error);
    }

    std::string Where() const override { return "the Secret Service"; }
    std::string LastError() const override { return error_; }

  private:
    // True when there was no error.
    bool Take(GError* error) {
        // Each public call starts from an empty message, so LastError describes only the most
        // recent call; Take owns the GError it is given and frees it.
        error_.clear();
        if (error == nullptr) return true;
        error_ = error->message;
        g_error_free(error);
        return false;
    }

    std::string error_;
};

}  // namespace

// Returns null when there is no session bus or the service cannot be reached; the proxy only
// probes the service and is released at once.
std::unique_ptr<CredentialStore> OpenSecretService() {
    // Without a session bus, GLib would try to start one for us.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) return nullptr;
    GError* error = nullptr;
    SecretService* proxy = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    // The error text is not kept; a null proxy alone decides the outcome.
    if (error != nullptr) g_error_free(error);
    if (proxy == nullptr) return nullptr;
    g_object_unref(proxy);
    return std::make_unique<SecretServiceStore>();
}

}  // namespace gw
