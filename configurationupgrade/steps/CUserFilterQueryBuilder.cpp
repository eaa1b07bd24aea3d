#include "configurationupgrade/steps/CUserFilterQueryBuilder.h"

#include "configurationupgrade/steps/UserFilterFormat.h"
#include "configurationupgrade/steps/UserFilterRecord.h"

#include <cstddef>

namespace cu {

namespace {

struct OperatorRow {
    unsigned resourceId;
    const char* keyword;
};

// Rows of the operator tables, in search order. The date and time tables end
// with the operators relative to today and now, named with their keyword and
// the number of days or hours as the value.
const OperatorRow kDateRows[] = {
    {kResDateEquals, "EQ"}, {kResDateNotEquals, "NE"}, {kResAfter, "GT"},          {kResBefore, "LT"},
    {kResOnOrAfter, "GE"},  {kResOnOrBefore, "LE"},    {kResNoOperator, "????"},   {kResLastDays, "GE TODAY -"},
    {kResNextDays, "LE TODAY +"},
};
const OperatorRow kTimeRows[] = {
    {kResTimeEquals, "EQ"}, {kResTimeNotEquals, "NE"}, {kResAfter, "GT"},          {kResBefore, "LT"},
    {kResOnOrAfter, "GE"},  {kResOnOrBefore, "LE"},    {kResNoOperator, "????"},   {kResLastHours, "GE NOW -"},
    {kResNextHours, "LE NOW +"},
};
const OperatorRow kTextRows[] = {
    {kResTextStartsWith, "STARTS_WITH"}, {kResTextContains, "CONTAINS"}, {kResTextNotContains, "DOES_NOT_CONTAIN"},
    {kResTextEquals, "EQ"},              {kResTextNotEquals, "NE"},      {kResIsEmpty, "IS_EMPTY"},
    {kResIsNotEmpty, "IS_NOT_EMPTY"},    {kResNoOperator, "????"},       {kResSizeEquals, "SIZE_BYTES_EQ"},
    {kResSizeNotEquals, "SIZE_BYTES_NE"}, {kResNumberAtMost, "LE"},      {kResNumberAtLeast, "GE"},
    {kResNumberLess, "LT"},              {kResNumberGreater, "GT"},
};
const OperatorRow kBooleanRows[] = {
    {kResTrue, "IS"},
    {kResFalse, "IS"},
};
const OperatorRow kNumberRows[] = {
    {kResNumberEquals, "EQ"},    {kResNumberAtMost, "LE"}, {kResNumberAtLeast, "GE"},
    {kResNumberNotEquals, "NE"}, {kResNumberLess, "LT"},   {kResNumberGreater, "GT"},
};
const OperatorRow kListRows[] = {
    {kResIsEmpty, "IS_EMPTY"},          {kResIsNotEmpty, "IS_NOT_EMPTY"},   {kResNumberEquals, "EQ"},
    {kResNumberAtMost, "LE"},           {kResNumberAtLeast, "GE"},          {kResNumberNotEquals, "NE"},
    {kResNumberLess, "LT"},             {kResNumberGreater, "GT"},          {kResInList, "EXT_IN_LIST"},
    {kResNotInList, "EXT_NOT_IN_LIST"},
};

struct OperatorTable {
    const OperatorRow* rows;
    size_t count;
};

template <size_t N>
OperatorTable TableOf(const OperatorRow (&rows)[N])
{
    return OperatorTable{rows, N};
}

OperatorTable TableForFieldKind(int32_t fieldKind)
{
    switch (fieldKind) {
    case 7: case 8: case 9: return TableOf(kDateRows);
    case 10: case 11: case 12: return TableOf(kTimeRows);
    case 13: return TableOf(kTextRows);
    case 14: case 15: return TableOf(kBooleanRows);
    case 16: return TableOf(kNumberRows);
    case 25: return TableOf(kListRows);
    default: return OperatorTable{nullptr, 0};
    }
}

const char kQuote = '\'';
const char kRangeHighEnd[] = "\xFF\xFF\xFF";
const char kGroupAnd[] = "AND";

bool IsQuoted(const std::string& text)
{
    return text.size() >= 3 && text.front() == kQuote && text.back() == kQuote;
}

std::string WithoutQuotes(const std::string& text)
{
    return IsQuoted(text) ? text.substr(1, text.size() - 2) : text;
}

// A date or time in the fixed format with its separators removed, quoted:
// 2005/12/31 becomes '20051231'.
std::string CompactQuoted(const std::string& text, char separator)
{
    const std::string bare = WithoutQuotes(text);
    std::string out;
    out.reserve(bare.size() + 2);
    out += kQuote;
    for (char c : bare) {
        if (c != separator) out += c;
    }
    out += kQuote;
    return out;
}

void AppendToken(std::string& out, char type, const std::string& text)
{
    if (!out.empty()) out += kExprSeparator;
    out += type;
    out += text;
}

// Appends the query of item number index to joined: a connector token before
// every item after the first, then the item's query, joined by backspaces. An
// empty query keeps its place (and its connector), so that the section keeps
// one entry per item.
void AppendConnected(std::string& joined, size_t index, const std::string& query, char connectorType,
                     const std::string& word)
{
    if (index > 0) {
        joined += kExprSeparator;
        joined += connectorType;
        joined += word;
        joined += kExprSeparator;
    }
    joined += query;
}

} // namespace

CUserFilterQueryBuilder::CUserFilterQueryBuilder(const CFilterLanguageResources* resources, bool utf8)
    : resources_(resources), utf8_(utf8)
{
}

const std::string& CUserFilterQueryBuilder::Word(unsigned id) const
{
    static const std::string kNone;
    return resources_ != nullptr ? resources_->Text(id, utf8_) : kNone;
}

const char* CUserFilterQueryBuilder::FindOperatorKeyword(int32_t fieldKind, const std::string& operatorText) const
{
    const OperatorTable table = TableForFieldKind(fieldKind);
    for (size_t i = 0; i < table.count; ++i) {
        const std::string& text = Word(table.rows[i].resourceId);
        if (!text.empty() && text == operatorText) {
            return table.rows[i].keyword;
        }
    }
    return nullptr;
}

// Rules, in order:
// - kinds 14 and 15: "TRUE" or "FALSE" when the text is the word for true or
//   false, else nothing;
// - a field reference ("[" ... "]") is copied;
// - 7 (date) and 10 (time): without surrounding quotes, the separators '/' or
//   ':' removed, in quotes;
// - 9 and 12: "TODAY" or "NOW" when the text is the word for today or now;
// - everything else: the text.
// Quotes count only around a text of at least three characters.
std::string CUserFilterQueryBuilder::RenderValue(int32_t valueKind, const std::string& text) const
{
    if (valueKind == kValueBoolean || valueKind == kValueBoolean2) {
        const std::string& yes = Word(kResTrue);
        const std::string& no = Word(kResFalse);
        if (!yes.empty() && text == yes) return "TRUE";
        if (!no.empty() && text == no) return "FALSE";
        return std::string();
    }
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
        return text;
    }
    switch (valueKind) {
    case kValueDate: return CompactQuoted(text, '/');
    case kValueTime: return CompactQuoted(text, ':');
    case kValueDateOrToday: {
        const std::string& today = Word(kResToday);
        return (!today.empty() && text == today) ? std::string("TODAY") : text;
    }
    case kValueTimeOrNow: {
        const std::string& now = Word(kResNow);
        return (!now.empty() && text == now) ? std::string("NOW") : text;
    }
    default: return text;
    }
}

std::string CUserFilterQueryBuilder::Term(const CUserFilterTuple& tuple, int32_t operatorKind, const char* keyword,
                                          const std::string& value) const
{
    std::string term;
    term.reserve(tuple.Field().Text().size() + value.size() + 24);
    term += static_cast<char>(tuple.Field().Kind());
    term += static_cast<char>(operatorKind);
    term += static_cast<char>(tuple.Value().Kind());
    term += tuple.Field().Text();
    term += ' ';
    term += keyword;
    if (!value.empty()) {
        term += ' ';
        term += value;
    }
    return term;
}

std::string CUserFilterQueryBuilder::TupleQuery(const CUserFilterTuple& tuple) const
{
    const int32_t valueKind = tuple.Value().Kind();
    const std::string& valueText = tuple.Value().Text();
    std::string out;
    if (tuple.Operator().Kind() == kOperatorRange) {
        // "low AND high": a value without the separator has an empty high part.
        std::string low = valueText;
        std::string high;
        const std::string& andWord = Word(kResAnd);
        if (!andWord.empty()) {
            const std::string separator = " " + andWord + " ";
            const size_t at = valueText.find(separator);
            if (at != std::string::npos) {
                low = valueText.substr(0, at);
                high = valueText.substr(at + separator.size());
            }
        }
        std::string highValue;
        if (valueKind == kValueText) {
            // The high end of a text range takes in every text that starts with it.
            highValue = kQuote + WithoutQuotes(high) + kRangeHighEnd + kQuote;
        } else {
            highValue = RenderValue(valueKind, high);
        }
        AppendToken(out, kTokenOpen, "(");
        AppendToken(out, kTokenTerm, Term(tuple, kOperatorComparison, "GE", RenderValue(valueKind, low)));
        AppendToken(out, kTokenAnd, kGroupAnd);
        AppendToken(out, kTokenTerm, Term(tuple, kOperatorComparison, "LE", highValue));
        AppendToken(out, kTokenClose, ")");
        return out;
    }
    const char* keyword = FindOperatorKeyword(tuple.Field().Kind(), tuple.Operator().Text());
    if (keyword == nullptr) {
        return out;
    }
    // A boolean test stores no value: its operator is the word for true or
    // false, which is what the term states.
    const std::string& shown =
        (tuple.Operator().Kind() == kOperatorBoolean && valueText.empty()) ? tuple.Operator().Text() : valueText;
    AppendToken(out, kTokenTerm, Term(tuple, tuple.Operator().Kind(), keyword, RenderValue(valueKind, shown)));
    return out;
}

std::string CUserFilterQueryBuilder::GroupQuery(const CRecBasedFilterItem& group) const
{
    static const std::string kAndLiteral(kGroupAnd);
    std::string out;
    AppendToken(out, kTokenOpen, "(");
    const std::vector<CUserFilterTuple>& tuples = group.Tuples();
    for (size_t i = 0; i < tuples.size(); ++i) {
        if (i == 0) out += kExprSeparator;
        AppendConnected(out, i, TupleQuery(tuples[i]), kTokenAnd, kAndLiteral);
    }
    AppendToken(out, kTokenClose, ")");
    return out;
}

bool CUserFilterQueryBuilder::AppendQuerySection(std::string& out, int32_t itemKind,
                                                 const std::vector<CUserFilterTuple>& tuples,
                                                 const std::vector<CRecBasedFilterItem>& groups) const
{
    const bool all = itemKind == kItemKindAll;
    const char connectorType = all ? kTokenAnd : kTokenOr;
    const std::string& connectorWord = Word(all ? kResAnd : kResOr);
    std::string section;
    if (itemKind == kItemKindGroups) {
        for (size_t i = 0; i < groups.size(); ++i) {
            AppendConnected(section, i, GroupQuery(groups[i]), connectorType, connectorWord);
        }
    } else {
        for (size_t i = 0; i < tuples.size(); ++i) {
            AppendConnected(section, i, TupleQuery(tuples[i]), connectorType, connectorWord);
        }
    }
    return AppendExprSection(out, section);
}

} // namespace cu
