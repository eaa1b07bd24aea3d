/*
 * Turns the item section of a filter expression into tuples, or groups of tuples, and writes them
 * back as text. Reading starts in ParseFilterItemSection, which sets one cursor over the counted
 * body and passes it by reference to the helpers, so their order of calls is the stored layout.
 * ParseTuple takes one tuple off the cursor and hands the parts to the tuple's Build. Writing goes
 * the other way, from AppendFilterItemSection through AppendFilterTuple. In both directions the
 * item kind decides whether a two-digit tuple count stands in front and which of the two vectors
 * is used.
 */
#include "configurationupgrade/steps/UserFilterItems.h"

#include "configurationupgrade/steps/UserFilterFormat.h"
#include "configurationupgrade/steps/UserFilterRecord.h"

#include <cstdio>

namespace cu {

namespace {

namespace H = FilterTupleHead;

bool IsDecimal(char c) { return c >= '0' && c <= '9'; }

// Takes both letter cases, while AppendFilterTuple writes lower case only. The -1 for other
// characters is how IsTupleHeadAt and ParseTuple refuse a field id.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A bounded read position over one section of an expression.
class SectionCursor {
public:
    // Keeps a reference, so the expression must outlive the cursor, and end must not lie past the
    // text's size.
    SectionCursor(const std::string& text, size_t begin, size_t end) : text_(text), pos_(begin), end_(end) {}

    bool AtEnd() const { return pos_ >= end_; }
    size_t pos() const { return pos_; }
    size_t end() const { return end_; }
    // The position may stand past the end after a Skip; without the AtEnd test the unsigned
    // difference would wrap to a huge count.
    size_t Remaining() const { return AtEnd() ? 0 : end_ - pos_; }
    char Peek(size_t ahead = 0) const { return text_[pos_ + ahead]; }  // callers check Remaining()
    // Take and Skip check no bound: callers test AtEnd or Remaining first.
    char Take() { return text_[pos_++]; }
    void Skip(size_t count) { pos_ += count; }
    const std::string& text() const { return text_; }

    // Reads characters up to (not including) the next backspace or the end of
    // the section; the backspace is not consumed.
    std::string TakeUntilSeparator()
    {
        const size_t start = pos_;
        while (pos_ < end_ && text_[pos_] != kExprSeparator) {
            ++pos_;
        }
        return text_.substr(start, pos_ - start);
    }

private:
    const std::string& text_;
    size_t pos_;
    size_t end_;
};

// Whether a tuple's fixed part starts at pos: four digits, eight hexadecimal
// digits and twelve digits.
bool IsTupleHeadAt(const std::string& text, size_t pos, size_t end)
{
    // The order matters: with pos past end, the unsigned subtraction would wrap and let the loop
    // read outside the section.
    if (pos > end || end - pos < H::kSize) {
        return false;
    }
    for (size_t i = 0; i < H::kSize; ++i) {
        const char c = text[pos + i];
        const bool ok = (i >= H::kFieldIdOffset && i < H::kFieldIdOffset + H::kFieldIdSize) ? HexValue(c) >= 0
                                                                                             : IsDecimal(c);
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Whether another item (a tuple, or for groups a tuple count and a tuple)
// starts at pos.
bool IsItemStartAt(const std::string& text, size_t pos, size_t end, int32_t itemKind)
{
    if (IsTupleHeadAt(text, pos, end)) {
        return true;
    }
    // Tries the count form, for example "02" followed by a tuple head. The caller must pass pos no
    // greater than end, since end - pos is unsigned.
    return itemKind == kItemKindGroups && end - pos > kGroupCountDigits && IsDecimal(text[pos]) &&
           IsDecimal(text[pos + 1]) && IsTupleHeadAt(text, pos + kGroupCountDigits, end);
}

// The value text: up to the backspace that ends the tuple. A backspace that is
// followed by neither the end of the section nor another item belongs to the
// value (a list that the 403 form separated with ';').
std::string TakeValueText(SectionCursor& cursor, int32_t itemKind)
{
    const size_t start = cursor.pos();
    for (;;) {
        cursor.TakeUntilSeparator();
        if (cursor.AtEnd()) {
            break;
        }
        const size_t separator = cursor.pos();
        // For "a", backspace, "b", backspace and then a tuple head, the first backspace is
        // followed by "b" and stays in the value, while the second ends it. The cursor is left on
        // the ending backspace, which ParseTuple steps over.
        if (separator + 1 >= cursor.end() || IsItemStartAt(cursor.text(), separator + 1, cursor.end(), itemKind)) {
            break;
        }
        cursor.Skip(1);
    }
    return cursor.text().substr(start, cursor.pos() - start);
}

// Reads one tuple at the cursor: fixed head, field, operator and, except for boolean operators, a
// value. On false the cursor may stand in the middle of the tuple, so the caller has to stop
// there.
bool ParseTuple(SectionCursor& cursor, int32_t itemKind, CUserFilterTuple& tuple)
{
    // This one test covers the Peek calls on the head below, which reach no further than its 24
    // characters.
    if (cursor.Remaining() < H::kSize) {
        return false;
    }
    const bool flag = cursor.Peek(H::kFlagOffset) == '1';
    uint32_t fieldId = 0;
    for (size_t i = 0; i < H::kFieldIdSize; ++i) {
        const int digit = HexValue(cursor.Peek(H::kFieldIdOffset + i));
        if (digit < 0) {
            return false;
        }
        // Eight digits of four bits fill the 32 bits exactly, so nothing is shifted out:
        // "0000001a" gives 26.
        fieldId = (fieldId << 4) | static_cast<uint32_t>(digit);
    }
    int32_t hours[H::kTimeZoneCount] = {};
    for (size_t k = 0; k < H::kTimeZoneCount; ++k) {
        const char high = cursor.Peek(H::kTimeZoneOffset + k * H::kTimeZoneDigits);
        const char low = cursor.Peek(H::kTimeZoneOffset + k * H::kTimeZoneDigits + 1);
        if (!IsDecimal(high) || !IsDecimal(low)) {
            return false;
        }
        const int32_t stored = (high - '0') * 10 + (low - '0');
        // "31" gives 1 and "29" gives -1; "00" is taken as 0 instead of -30.
        hours[k] = stored == 0 ? 0 : stored - H::kHourOffset;  // "00": written by the older forms
    }
    cursor.Skip(H::kSize);

    if (cursor.AtEnd()) {
        return false;
    }
    // The kind byte is taken before the search for a backspace, so its value cannot be mistaken
    // for a separator. The cast keeps bytes from 0x80 up from becoming negative.
    const int32_t fieldKind = static_cast<unsigned char>(cursor.Take());
    const std::string fieldText = cursor.TakeUntilSeparator();
    if (cursor.AtEnd()) {
        return false;  // no operator follows
    }
    cursor.Skip(1);
    if (cursor.AtEnd()) {
        return false;
    }
    const int32_t operatorKind = static_cast<unsigned char>(cursor.Take());
    const std::string operatorText = cursor.TakeUntilSeparator();
    // A boolean test may end the section right after its operator text, so a missing backspace is
    // no error here.
    if (!cursor.AtEnd()) {
        cursor.Skip(1);
    }
    // A boolean operator has no stored value part, so Build then gets this kind with an empty
    // text.
    int32_t valueKind = kValueBoolean;
    std::string valueText;
    if (operatorKind != kOperatorBoolean) {
        if (cursor.AtEnd()) {
            return false;  // the value part is missing
        }
        valueKind = static_cast<unsigned char>(cursor.Take());
        valueText = TakeValueText(cursor, itemKind);
        if (!cursor.AtEnd()) {
            cursor.Skip(1);
        }
    } else if (!cursor.AtEnd()) {
        // A boolean test converted from an older form keeps its value group
        // (a kind byte below 0x20, text, backspace); an item of its own starts
        // with a digit.
        const unsigned char next = static_cast<unsigned char>(cursor.Peek());
        // The old value group is dropped, not kept. Left in place, its kind byte would be read as
        // the start of the next item and fail the parse.
        if (next < 0x20 && next != static_cast<unsigned char>(kExprSeparator)) {
            cursor.Skip(1);
            cursor.TakeUntilSeparator();
            if (!cursor.AtEnd()) {
                cursor.Skip(1);
            }
        }
    }
    if (!tuple.Build(fieldKind, fieldText, operatorKind, operatorText, valueKind, valueText,
                     FilterTimeZone{hours[0], hours[1], hours[2]})) {
        return false;
    }
    tuple.SetFlag(flag);
    tuple.SetFieldId(fieldId);
    return true;
}

// Stray backspaces between items are stepped over.
void SkipSeparators(SectionCursor& cursor)
{
    while (!cursor.AtEnd() && cursor.Peek() == kExprSeparator) {
        cursor.Skip(1);
    }
}

// Clamps to 0..99 so that exactly two characters are written and the fixed offsets behind them do
// not shift: 7 gives "07", 120 gives "99".
void AppendDecimal2(std::string& out, int32_t value)
{
    if (value < 0) value = 0;
    if (value > 99) value = 99;
    out += static_cast<char>('0' + value / 10);
    out += static_cast<char>('0' + value % 10);
}

} // namespace

// Appends to the vectors without clearing them. An element is added before it is parsed, so after
// false the last one may be incomplete; the results count only on true.
bool ParseFilterItemSection(const std::string& expression, int32_t itemKind, std::vector<CUserFilterTuple>& tuples,
                            std::vector<CRecBasedFilterItem>& groups, size_t* errorOffset)
{
    size_t length = 0;
    if (!ReadExprLength(expression, 0, length)) {
        if (errorOffset != nullptr) *errorOffset = 0;
        return false;
    }
    // A section shorter than its length field says is read to the end of the
    // expression (its NUL).
    const size_t available = expression.size() - kExprLengthDigits;
    // The smaller length wins: a field of "0050" with 40 characters behind it ends the section at
    // offset 44. Characters after the counted body are not read.
    SectionCursor cursor(expression, kExprLengthDigits, kExprLengthDigits + (length < available ? length : available));
    for (;;) {
        SkipSeparators(cursor);
        if (cursor.AtEnd()) {
            return true;
        }
        const size_t itemStart = cursor.pos();
        bool ok = true;
        if (itemKind == kItemKindGroups) {
            ok = cursor.Remaining() >= kGroupCountDigits && IsDecimal(cursor.Peek(0)) && IsDecimal(cursor.Peek(1));
            if (ok) {
                const size_t count = static_cast<size_t>((cursor.Peek(0) - '0') * 10 + (cursor.Peek(1) - '0'));
                cursor.Skip(kGroupCountDigits);
                // The reference to the new group's tuples holds through the loop below because
                // groups does not grow again until the next item. A count of "00" leaves an empty
                // group.
                groups.emplace_back();
                std::vector<CUserFilterTuple>& members = groups.back().Tuples();
                members.reserve(count);
                for (size_t i = 0; i < count && ok; ++i) {
                    SkipSeparators(cursor);
                    members.emplace_back();
                    ok = ParseTuple(cursor, itemKind, members.back());
                }
            }
        } else {
            tuples.emplace_back();
            ok = ParseTuple(cursor, itemKind, tuples.back());
        }
        if (!ok) {
            // Counted from the start of the expression. For groups it points at the tuple count,
            // even when a later member of the group failed.
            if (errorOffset != nullptr) *errorOffset = itemStart;
            return false;
        }
    }
}

// Writes no backspace after the tuple: the caller sets separators between tuples. The parts must
// stay in the order in which ParseTuple reads them.
void AppendFilterTuple(std::string& out, const CUserFilterTuple& tuple)
{
    out += tuple.Flag() ? "1000" : "0000";
    char id[16];
    std::snprintf(id, sizeof(id), "%08lx", static_cast<unsigned long>(tuple.FieldId()));
    out.append(id, H::kFieldIdSize);
    const FilterTimeZone& zone = tuple.TimeZone();
    AppendDecimal2(out, zone.bias + H::kHourOffset);
    AppendDecimal2(out, zone.standardBias + H::kHourOffset);
    AppendDecimal2(out, zone.daylightBias + H::kHourOffset);
    out.append(H::kReservedSize, '0');
    out += static_cast<char>(tuple.Field().Kind());
    out += tuple.Field().Text();
    out += kExprSeparator;
    out += static_cast<char>(tuple.Operator().Kind());
    out += tuple.Operator().Text();
    // Mirrors ParseTuple, which expects a value after all operators but the boolean one.
    if (tuple.Operator().Kind() != kOperatorBoolean) {
        out += kExprSeparator;
        out += static_cast<char>(tuple.Value().Kind());
        out += tuple.Value().Text();
    }
}

bool AppendFilterItemSection(std::string& out, int32_t itemKind, const std::vector<CUserFilterTuple>& tuples,
                             const std::vector<CRecBasedFilterItem>& groups)
{
    // Built apart from out, so that a group refused below leaves out as it was.
    std::string items;
    bool first = true;
    auto separate = [&]() {
        if (!first) items += kExprSeparator;
        first = false;
    };
    if (itemKind == kItemKindGroups) {
        for (const CRecBasedFilterItem& group : groups) {
            // The count has two digits; AppendDecimal2 would store 100 as "99", and the count
            // would no longer match the tuples that follow.
            if (group.Tuples().size() > kMaxGroupTuples) {
                return false;
            }
            separate();
            AppendDecimal2(items, static_cast<int32_t>(group.Tuples().size()));
            bool firstMember = true;
            for (const CUserFilterTuple& tuple : group.Tuples()) {
                if (!firstMember) items += kExprSeparator;
                firstMember = false;
                AppendFilterTuple(items, tuple);
            }
        }
    } else {
        for (const CUserFilterTuple& tuple : tuples) {
            separate();
            AppendFilterTuple(items, tuple);
        }
    }
    return AppendExprSection(out, items);
}

} // namespace cu
