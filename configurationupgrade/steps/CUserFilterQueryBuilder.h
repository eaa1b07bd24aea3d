// The query section of a user filter expression: each condition as query
// tokens that name the operator by its keyword, with values rendered in the
// query's own notation.
//
// Tokens start with a type byte: 1 "(", 2 ")", 3 the OR word, 4 the AND word
// (or the literal "AND" inside a range and inside a group), 5 a term (field
// kind, operator kind and value kind bytes, then field text, a blank, the
// operator keyword and, when the rendered value is not empty, a blank and the
// rendered value). Tokens are separated by one backspace; the section starts
// with its "%04d" length.
//
// Localized words come from the language resources in the filter's own
// encoding (UTF-8 for a UTF-8 filter, else the system's 8-bit code page), so
// that they compare with the texts stored in the filter.
#pragma once

#include "configurationupgrade/steps/CFilterLanguageResources.h"
#include "configurationupgrade/steps/CRecBasedFilterItem.h"
#include "configurationupgrade/steps/CUserFilterTuple.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cu {

class CUserFilterQueryBuilder {
public:
    // resources may be null: then no localized word is known, no operator
    // keyword is found and conditions other than ranges give no query text.
    CUserFilterQueryBuilder(const CFilterLanguageResources* resources, bool utf8);

    // The keyword of the operator whose localized text is operatorText, from
    // the table of the field kind: the first row whose text is not empty and
    // equals operatorText exactly. Null when there is none.
    const char* FindOperatorKeyword(int32_t fieldKind, const std::string& operatorText) const;

    // A value text in the query's notation (see the source for the rules).
    std::string RenderValue(int32_t valueKind, const std::string& text) const;

    // The query text of one tuple: its tokens separated by backspaces. Empty
    // when the operator has no keyword.
    std::string TupleQuery(const CUserFilterTuple& tuple) const;
    // The query text of a group: "(", its tuples joined by "AND" tokens, ")"
    // (an empty group gives "(" and ")").
    std::string GroupQuery(const CRecBasedFilterItem& group) const;

    // Appends the query section of the items (tuples for item kinds 0 and 1,
    // groups for item kind 2). Every item after the first is preceded by a
    // connector token: the AND word for item kind 0, the OR word otherwise.
    // An item without a query text keeps its place as an empty text. False
    // when the section grows beyond 9999 characters.
    bool AppendQuerySection(std::string& out, int32_t itemKind, const std::vector<CUserFilterTuple>& tuples,
                            const std::vector<CRecBasedFilterItem>& groups) const;

private:
    const std::string& Word(unsigned id) const;
    std::string Term(const CUserFilterTuple& tuple, int32_t operatorKind, const char* keyword,
                     const std::string& value) const;

    const CFilterLanguageResources* resources_;
    bool utf8_;
};

} // namespace cu
