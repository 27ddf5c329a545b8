/*
 * Stores, finds and removes passwords through libsecret's synchronous calls, so each method blocks
 * its thread until the service answers. The class holds no state: the methods share one schema,
 * and the same two attributes must be given in each for an item to be found again. Failures come
 * back as results with libsecret's message where there is one.
 */
#include "platform/linux/secret_keychain.hpp"

#include <libsecret/secret.h>

namespace kivo::platform::linux_desktop {
namespace {

// Static, so the pointer outlives the call. The schema's name takes part in matching: after a
// change to it or to the attribute names, items already stored would no longer be found.
const SecretSchema* schema() {
  static const SecretSchema s = {"kivo.GenericPassword",
                                 SECRET_SCHEMA_NONE,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

std::string take_error(GError* error, const char* fallback) {
  std::string message = error && error->message ? error->message : fallback;
  if (error) g_error_free(error);
  return message;
}

// libsecret takes C strings, which end at the first NUL: "a\0b" would silently name the item "a".
bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

}  // namespace

support::Result<std::optional<std::string>> SecretKeychain::get(std::string_view service, std::string_view account) {
  if (has_nul(service) || has_nul(account)) return support::fail("invalid keychain item name");
  std::string s(service), a(account);
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
  if (error) return support::fail(take_error(error, "the secret service cannot be asked"));
  // No secret and no error means there is no such item, which is an empty success and not a
  // failure.
  if (!secret) return std::optional<std::string>{};
  std::string out(secret);
  secret_password_free(secret);
  return std::optional<std::string>{std::move(out)};
}

support::Status<> SecretKeychain::set(std::string_view service, std::string_view account, std::string_view secret) {
  if (has_nul(service) || has_nul(account) || has_nul(secret)) return support::fail("invalid keychain item");
  // The label is for people to read, such as "mail (anna)"; lookups go by the attributes.
  std::string s(service), a(account), value(secret), label = std::string(service) + " (" + std::string(account) + ")";
  GError* error = nullptr;
  // Storing with the same attributes replaces the existing item.
  if (!secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr, &error, "service",
                                  s.c_str(), "account", a.c_str(), nullptr))
    return support::fail(take_error(error, "the secret service refused the item"));
  return support::Done{};
}

support::Status<> SecretKeychain::remove(std::string_view service, std::string_view account) {
  if (has_nul(service) || has_nul(account)) return support::fail("invalid keychain item name");
  std::string s(service), a(account);
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
  // The call's return value is also false when nothing matched, so the error alone decides:
  // removing an absent item succeeds.
  if (error) return support::fail(take_error(error, "the secret service cannot be asked"));
  return support::Done{};
}

}  // namespace kivo::platform::linux_desktop
