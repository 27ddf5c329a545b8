/*
 * Copies a JSON tree recursively, passing each object through a std::map that both orders its
 * members and merges repeated keys; scalars are returned as they are.
 */
#include "settings/sorted_json.hpp"

#include <map>
#include <string>

namespace kivo::settings_json {

json::Value with_sorted_keys(const json::Value& v) {
  if (v.is_array()) {
    json::Value::Array items;
    items.reserve(v.as_array().size());
    for (const json::Value& e : v.as_array()) items.push_back(with_sorted_keys(e));
    return json::Value(std::move(items));
  }
  if (!v.is_object()) return v;
  std::map<std::string, json::Value> sorted;  // std::string orders bytes as unsigned
  // Assignment, unlike emplace, overwrites: members b=1, a=2, b=3 come out as a=2, b=3.
  for (const json::Member& m : v.as_object()) sorted[m.key] = with_sorted_keys(m.value);
  json::Value::Object members;
  members.reserve(sorted.size());
  for (auto& [key, value] : sorted) members.push_back(json::Member{key, std::move(value), 0});
  return json::Value(std::move(members));
}

}  // namespace kivo::settings_json
