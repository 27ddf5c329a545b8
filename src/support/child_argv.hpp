#pragma once
// The argument vector exec and posix_spawn take: the program, its arguments, a null. The pointers
// borrow from the strings, which must outlive the call.
#include <string>
#include <vector>

namespace kivo::support {

inline std::vector<char*> child_argv(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

}  // namespace kivo::support
