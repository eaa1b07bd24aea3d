// The item section of a user filter expression in the 404 form: parsing it
// into tuples or groups, and writing them back.
//
// Item section: "%04d" length, then the items separated by one backspace.
// Item kinds 0 and 1 store tuples; item kind 2 stores groups, each "%02d" (its
// tuple count) followed by its tuples separated by backspaces.
//
// Tuple: flag ("1000"/"0000"), "%08lx" application field id, three "%02d"
// time zone hours + 30, "000000", field kind character and field text, a
// backspace, operator kind character and operator text, and, unless the
// operator kind is 22, a backspace, the value kind character and the value text.
#pragma once

#include "configurationupgrade/steps/CRecBasedFilterItem.h"
#include "configurationupgrade/steps/CUserFilterTuple.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cu {

// Parses the item section at the start of expression. Tuples (item kinds 0
// and 1) or groups (item kind 2) are appended to the lists. False for a section
// that does not parse; *errorOffset then receives the offset of the fault.
// Reads stay inside the section, which must lie inside expression.
//
// Two forms of older records are read as well: a value text that holds a
// backspace not followed by the start of another item keeps it (lists that the
// 403 form separated by ';'), and a boolean test that still carries a value
// group (converted from the older forms) has that group stepped over.
bool ParseFilterItemSection(const std::string& expression, int32_t itemKind, std::vector<CUserFilterTuple>& tuples,
                            std::vector<CRecBasedFilterItem>& groups, size_t* errorOffset);

// Appends one tuple in its stored form.
void AppendFilterTuple(std::string& out, const CUserFilterTuple& tuple);

// Appends the item section ("%04d" length and the items; "0000" when there are
// none). False when a group holds more than 99 tuples or the section grows
// beyond 9999 characters, which its length field cannot state.
bool AppendFilterItemSection(std::string& out, int32_t itemKind, const std::vector<CUserFilterTuple>& tuples,
                             const std::vector<CRecBasedFilterItem>& groups);

} // namespace cu
