// What a table file (tables.itb) holds, read through the library's table file
// operations: the record file header, the header record's counts, every
// system record, field list and map.
#pragma once

#include "tools/cvinspect/CInspectValue.h"

#include <string>
#include <vector>

namespace cu {
namespace inspect {

// Reads the table file at path (a copy: it is opened read-only) into the
// members of content. Answers "" when it was read, else why it could not be
// read at all. Parts that cannot be read (a system record, a field list, a
// map) carry an "error" member and a line in notes.
std::string ReadTableFile(const std::wstring& path, CInspectValue& content, std::vector<std::string>& notes);

// Lookups in the content that ReadTableFile made.
const CInspectValue* FindSystem(const CInspectValue& tables, int64_t number);
// The data type entry of a system whose id is dataTypeId.
const CInspectValue* FindDataType(const CInspectValue& system, int64_t dataTypeId);
const CInspectValue* FindFieldList(const CInspectValue& tables, int64_t index);

} // namespace inspect
} // namespace cu
