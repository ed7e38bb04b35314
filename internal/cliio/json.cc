/*
 * Builds JSON values as a tree: members stay in the order they were added, and a null value turns
 * into an object or array on its first keyed access or push.
 */
#include "internal/cliio/json.h"

namespace cliio {

Json::Json(std::initializer_list<Member> members) : kind_(Kind::Object), members_(members) {}

Json Json::Array(std::vector<Json> items) {
  Json j;
  j.kind_ = Kind::Array;
  j.items_ = std::move(items);
  return j;
}

Json Json::Object() {
  Json j;
  j.kind_ = Kind::Object;
  return j;
}

Json& Json::operator[](std::string_view key) {
  if (kind_ == Kind::Null) kind_ = Kind::Object;
  // The first match wins if the initializer list repeated a key; a missing key is inserted.
  for (auto& m : members_)
    if (m.first == key) return m.second;
  members_.emplace_back(std::string(key), Json());
  return members_.back().second;
}

void Json::push_back(Json v) {
  if (kind_ == Kind::Null) kind_ = Kind::Array;
  items_.push_back(std::move(v));
}

std::size_t Json::size() const {
  if (kind_ == Kind::Array) return items_.size();
  if (kind_ == Kind::Object) return members_.size();
  return 0;
}

}  // namespace cliio
