#pragma once
// libcurl's entry points, loaded with the first request rather than when the program starts:
// libcurl brings a dozen libraries (TLS, LDAP, SSH, RTMP, SASL) that a start-up which sends
// nothing would otherwise map and relocate before the pet can show.
#include <curl/curl.h>

#include <memory>
#include <string>

namespace kivo::support {

struct CurlLibrary {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_reset) easy_reset = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_poll) multi_poll = nullptr;
  decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_free) free = nullptr;

  // Loads and initialises the library once and keeps it for the life of the process. Null when
  // it cannot be loaded; *error then says why, on every call.
  static const CurlLibrary* get(std::string* error);
  // The entry points from a library file of the caller's choosing, not initialised; for tests.
  static const CurlLibrary* load_from(const char* file, std::string* error);
};

// Owners of libcurl's handles; they exist only once get() has answered.
struct CurlEasyCleanup {
  void operator()(CURL* easy) const;
};
struct CurlMultiCleanup {
  void operator()(CURLM* multi) const;
};
struct CurlListFree {
  void operator()(curl_slist* list) const;
};
struct CurlUrlCleanup {
  void operator()(CURLU* url) const;
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyCleanup>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiCleanup>;
using CurlList = std::unique_ptr<curl_slist, CurlListFree>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlCleanup>;

}  // namespace kivo::support
