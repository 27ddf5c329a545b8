/*
 * Loads libcurl at run time and exposes its functions as a table of pointers. The first request
 * tries the candidate libraries in order, resolves every needed symbol, and initialises the first
 * one that is complete; the outcome is then shared by the whole process. The deleters for curl
 * handles call through that same table, so they depend on a load that succeeded.
 */
#include "support/curl_library.hpp"

#include <mutex>

#include "support/shared_library.hpp"

namespace kivo::support {
namespace {

// The openssl build first (the one the program is built against), then the gnutls build some
// systems carry alone; both keep libcurl's stable ABI 4.
constexpr const char* kCurlLibraries[] = {"libcurl.so.4", "libcurl-gnutls.so.4"};

// Dereferences without a check: it is meant for code that already holds a curl object, which can
// only have come from a loaded library.
const CurlLibrary& loaded() { return *CurlLibrary::get(nullptr); }

}  // namespace

const CurlLibrary* CurlLibrary::load_from(const char* file, std::string* error) {
  SharedLibrary library = SharedLibrary::open(file, "HTTP client", error);
  if (!library) return nullptr;
  auto lib = std::make_unique<CurlLibrary>();
  // The chain stops at the first symbol that fails to resolve, so later lookups cannot replace its
  // error. A library lacking even one function is rejected whole, and users of the table need no
  // null checks on its entries.
  bool ok = library.resolve("curl_global_init", lib->global_init, error) &&
            library.resolve("curl_easy_init", lib->easy_init, error) &&
            library.resolve("curl_easy_cleanup", lib->easy_cleanup, error) &&
            library.resolve("curl_easy_reset", lib->easy_reset, error) &&
            library.resolve("curl_easy_setopt", lib->easy_setopt, error) &&
            library.resolve("curl_easy_getinfo", lib->easy_getinfo, error) &&
            library.resolve("curl_easy_perform", lib->easy_perform, error) &&
            library.resolve("curl_easy_strerror", lib->easy_strerror, error) &&
            library.resolve("curl_multi_init", lib->multi_init, error) &&
            library.resolve("curl_multi_cleanup", lib->multi_cleanup, error) &&
            library.resolve("curl_multi_add_handle", lib->multi_add_handle, error) &&
            library.resolve("curl_multi_remove_handle", lib->multi_remove_handle, error) &&
            library.resolve("curl_multi_perform", lib->multi_perform, error) &&
            library.resolve("curl_multi_info_read", lib->multi_info_read, error) &&
            library.resolve("curl_multi_poll", lib->multi_poll, error) &&
            library.resolve("curl_multi_wakeup", lib->multi_wakeup, error) &&
            library.resolve("curl_slist_append", lib->slist_append, error) &&
            library.resolve("curl_slist_free_all", lib->slist_free_all, error) &&
            library.resolve("curl_url", lib->url, error) &&
            library.resolve("curl_url_cleanup", lib->url_cleanup, error) &&
            library.resolve("curl_url_set", lib->url_set, error) &&
            library.resolve("curl_url_get", lib->url_get, error) &&
            library.resolve("curl_free", lib->free, error);
  if (!ok) {
    // The partly filled table is freed by its unique_ptr, and none of its pointers escape. On
    // success there is no close, because the table points into the library's code.
    library.close();
    return nullptr;
  }
  return lib.release();  // kept, as the library is
}

const CurlLibrary* CurlLibrary::get(std::string* error) {
  static std::once_flag once;
  static const CurlLibrary* library = nullptr;
  static std::string failure;
  // Concurrent first callers wait here until the one attempt ends. A failure is remembered as
  // well: later calls do not search again, even if a library has been installed since.
  std::call_once(once, [] {
    for (const char* file : kCurlLibraries) {
      std::string why;
      const CurlLibrary* candidate = load_from(file, &why);
      if (!candidate) {
        if (failure.empty()) failure = why;  // the first library's reason is the one to show
        continue;
      }
      // Once a library has loaded with all its symbols the search ends, whether or not
      // initialisation works. If the first file is missing and the second fails to initialise, the
      // message about the second replaces the stored one.
      if (candidate->global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK)
        library = candidate;
      else
        failure = std::string("HTTP client: ") + file + " failed to initialise";
      return;
    }
  });
  // The stored reason is copied out on each failing call, not just the first; on success the
  // caller's string is left untouched.
  if (!library && error) *error = failure;
  return library;
}

// These deleters look the table up at the moment of release, so the smart pointers using them need
// no pointer to the library.
void CurlEasyCleanup::operator()(CURL* easy) const { loaded().easy_cleanup(easy); }
void CurlMultiCleanup::operator()(CURLM* multi) const { loaded().multi_cleanup(multi); }
void CurlListFree::operator()(curl_slist* list) const { loaded().slist_free_all(list); }
void CurlUrlCleanup::operator()(CURLU* url) const { loaded().url_cleanup(url); }

}  // namespace kivo::support
