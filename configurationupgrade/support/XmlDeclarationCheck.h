// The check of an XML document's declaration, made on its bytes before the
// platform's parser sees them: some parsers fail harmfully on a hostile
// declaration (a version of many digits overwrites the stack of one). A sound
// declaration has a version "1.0" or "1.1", a known encoding, a standalone
// "yes" or "no", no other field, and is closed within 256 characters. Other
// faults of the document are left to the parser.
#pragma once

#include <cstdint>
#include <vector>

namespace cu {

// Null when the document has no XML declaration or a sound one, else what is
// wrong with it ("the XML declaration names an unknown version").
const char* CheckXmlDeclaration(const std::vector<uint8_t>& bytes);

} // namespace cu
