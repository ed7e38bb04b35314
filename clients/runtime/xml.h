#pragma once

#include <string>
#include <string_view>

#include "internal/core/error.h"

namespace clients::runtime {

// An XML document as the JSON text the model decoders read: the root's child
// elements become an object keyed by element name (attributes too), repeated
// elements a list, and elements without child elements their text.
core::Result<std::string> XmlToJson(std::string_view xml);

// Whether `xml` is a document XmlToJson reads: well formed, with a root
// element and nested no deeper than the JSON reader allows.
core::Status CheckXML(std::string_view xml);

// A JSON text as an XML document under a root element named `root`: object
// members become child elements, lists repeated elements, null nothing.
core::Result<std::string> JsonToXml(std::string_view json, std::string_view root);

}  // namespace clients::runtime
