// Renderings of an inspection document: JSON (stable, for programs) and an
// indented readable text (for people). Both show secrets masked.
#pragma once

#include "tools/cvinspect/CInspectValue.h"

#include <nlohmann/json.hpp>

#include <string>

namespace cu {
namespace inspect {

// The document as JSON (members in document order, secrets masked).
nlohmann::ordered_json ToJson(const CInspectValue& document);

// Pretty-printed JSON (two spaces per level, members in document order), UTF-8,
// ending with a line break. Control characters are escaped as \uXXXX.
std::string RenderJson(const CInspectValue& document);

// Readable text: "name: value" lines, nested members indented by two spaces,
// array items as "- " lines; objects and arrays of scalars that fit on a line
// are written inline. Members of the top level other than scalars start a paragraph.
std::string RenderText(const CInspectValue& document);

// A diff document (CConfigurationDiff) as side-by-side text: for every profile
// pair, connector and file the compared items with their old and new values,
// marked "=" carried over, "~" changed, "-" dropped, "+" added. Eight or more
// values added with the same value are one line ("56 runtime settings values
// added, all 0") unless detail is set.
std::string RenderDiffText(const CInspectValue& diff, bool detail = false);

// A scalar for a readable line: control characters as \b, \t, \n, \r or \xHH,
// an empty text as "".
std::string ReadableScalar(const CInspectValue& value);

} // namespace inspect
} // namespace cu
