#include "support/curl_library.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using kivo::support::CurlLibrary;

namespace {

bool mapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    if (line.find(name) != std::string::npos) return true;
  return false;
}

}  // namespace

// The test program does not link libcurl: the library is mapped by the first get() and not before,
// and every entry point the HTTP code calls is there.
TEST(CurlLibrary, LoadsWithTheFirstRequestOrSaysWhyNot) {
  EXPECT_FALSE(mapped("libcurl"));
  std::string error;
  const CurlLibrary* lib = CurlLibrary::get(&error);
  ASSERT_TRUE(lib) << error;
  EXPECT_TRUE(mapped("libcurl"));
  EXPECT_EQ(CurlLibrary::get(nullptr), lib);  // loaded and initialised once
  {
    kivo::support::CurlEasy easy(lib->easy_init());
    ASSERT_TRUE(easy);
    EXPECT_EQ(lib->easy_setopt(easy.get(), CURLOPT_URL, "http://127.0.0.1:9/"), CURLE_OK);
    kivo::support::CurlList list(lib->slist_append(nullptr, "Expect:"));
    EXPECT_TRUE(list);
    EXPECT_STREQ(lib->easy_strerror(CURLE_OK), "No error");
  }

  struct Case {
    const char* file;
    const char* said;
  } cases[] = {{"libkivo-no-such-curl.so.4", "cannot load libkivo-no-such-curl.so.4"},
               {"libm.so.6", "curl_global_init is missing from libm.so.6"}};
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(CurlLibrary::load_from(c.file, &why), nullptr) << c.file;
    EXPECT_NE(why.find(c.said), std::string::npos) << why;
  }
}
