/*
 * Converts between XML and JSON text, with a pugixml tree on one side and an ordered nlohmann tree
 * on the other. Reading goes through Load, which refuses bad or too deeply nested input before
 * ToJson recurses over the elements; the check-only entry point stops after Load, so both accept
 * the same documents. Writing parses the JSON and lets ToXml and AddChild call each other down the
 * value. Exceptions from the JSON library become failed results, except that running out of memory
 * while reading is passed on.
 */
#include "clients/runtime/xml.h"

#include "clients/runtime/json.h"

#include <new>

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>
#include <sstream>

namespace clients::runtime {
namespace {

using Json = nlohmann::ordered_json;

bool HasChildElements(const pugi::xml_node& n) {
  for (auto k : n.children())
    if (k.type() == pugi::node_element) return true;
  return false;
}

// ToJson never yields an array itself, so an array found under key can only come from earlier
// repeats. Values "1", "2", "3" go from "1" to ["1","2"] to ["1","2","3"].
void AddMember(Json& obj, const std::string& key, Json v) {
  auto it = obj.find(key);
  if (it == obj.end()) {
    obj[key] = std::move(v);
    return;
  }
  // A repeated element: the first occurrence turns into a list.
  if (!it->is_array()) {
    Json first = std::move(*it);
    *it = Json::array();
    it->push_back(std::move(first));
  }
  it->push_back(std::move(v));
}

// Element nesting below `root`, walked without recursion (the parser itself
// keeps no depth limit); stops counting once past `limit`.
int ElementDepth(const pugi::xml_node& root, int limit) {
  int depth = 0, deepest = 0;
  pugi::xml_node n = root.first_child();
  while (n && n != root) {
    // Any child node counts, text included: for <a><b>x</b></a> with root a, stepping into b gives
    // a depth of 1.
    if (n.type() == pugi::node_element && n.first_child()) {
      n = n.first_child();
      if (++depth > deepest) deepest = depth;
      if (deepest > limit) return deepest;
      continue;
    }
    // Climbs until a node has a next sibling. Testing for root first keeps the walk from leaving
    // the subtree.
    while (n != root && !n.next_sibling()) {
      n = n.parent();
      --depth;
    }
    if (n != root) n = n.next_sibling();
  }
  return deepest;
}

// A bare element becomes its text, "" when empty; values stay strings, so 12 gives "12". Other
// elements become an object built from their attributes and child elements, where an attribute and
// a child of the same name share one list.
Json ToJson(const pugi::xml_node& n) {
  if (!HasChildElements(n) && n.first_attribute().empty()) return Json(n.text().get());
  Json obj = Json::object();
  for (auto a : n.attributes()) AddMember(obj, a.name(), Json(a.value()));
  for (auto k : n.children()) {
    if (k.type() != pugi::node_element) continue;
    AddMember(obj, k.name(), ToJson(k));
  }
  return obj;
}

void ToXml(const Json& v, pugi::xml_node& n);

// A list has no element of its own: each entry repeats name under parent, so nested lists flatten,
// and an empty list or a null adds nothing.
void AddChild(pugi::xml_node& parent, const std::string& name, const Json& v) {
  if (v.is_null()) return;
  if (v.is_array()) {
    for (const auto& e : v) AddChild(parent, name, e);
    return;
  }
  auto k = parent.append_child(name.c_str());
  ToXml(v, k);
}

void ToXml(const Json& v, pugi::xml_node& n) {
  if (v.is_object()) {
    for (const auto& [key, e] : v.items()) AddChild(n, key, e);
  } else if (v.is_array()) {
    // Reached only for a list at the top of the JSON, since AddChild unwraps the others.
    for (const auto& e : v) AddChild(n, "item", e);
  } else if (v.is_string()) {
    n.text().set(v.get_ref<const std::string&>().c_str());
  } else if (!v.is_null()) {
    n.text().set(v.dump().c_str());
  }
}

}  // namespace

namespace {

core::Status Load(pugi::xml_document& doc, std::string_view xml) {
  // XML has no NUL character, and the parser would end the document at one
  // without a word: what follows it would go unread.
  if (size_t nul = xml.find('\0'); nul != std::string_view::npos)
    return core::Fail(fmt::format("XML at offset {}: a NUL byte", nul));
  auto r = doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!r) return core::Fail(fmt::format("XML at offset {}: {}", r.offset, r.description()));
  auto root = doc.document_element();
  if (!root) return core::Fail("XML: no root element");
  // Each element level becomes one JSON level, read later by the JSON reader.
  if (ElementDepth(root, kMaxJSONDepth) >= kMaxJSONDepth)
    return core::Fail(fmt::format("XML nesting deeper than {} levels", kMaxJSONDepth));
  return core::Ok();
}

}  // namespace

core::Status CheckXML(std::string_view xml) {
  pugi::xml_document doc;
  return Load(doc, xml);
}

core::Result<std::string> XmlToJson(std::string_view xml) {
  pugi::xml_document doc;
  if (auto st = Load(doc, xml); !st) return core::Fail(st.error());
  auto root = doc.document_element();
  // dump throws on text that is not valid UTF-8. bad_alloc must be caught first because it is a
  // std::exception too.
  try {
    return ToJson(root).dump();
  } catch (const std::bad_alloc&) {
    throw;  // said by the caller, naming the reply
  } catch (const std::exception& e) {
    return core::Fail(fmt::format("XML: {}", e.what()));
  }
}

core::Result<std::string> JsonToXml(std::string_view json, std::string_view root) {
  try {
    Json v = Json::parse(json);
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    // The copy supplies the terminating NUL that append_child needs and a string_view may lack.
    auto n = doc.append_child(std::string(root.empty() ? "xml" : root).c_str());
    ToXml(v, n);
    std::ostringstream out;
    // Raw format adds no indentation or line breaks between elements.
    doc.save(out, "", pugi::format_raw);
    return out.str();
  } catch (const std::exception& e) {
    return core::Fail(fmt::format("encode XML: {}", e.what()));
  }
}

}  // namespace clients::runtime
