// Stored layout of the user filter file (FILTERS.CV) and of the filter
// expressions: record offsets, versions, expression characters, node kinds,
// language resource ids and the codes and bounds of the filter code. Every
// filter unit takes these values from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cu {

// Source unit of the filter code's log lines.
constexpr const char* kUserFilterLogSource = "UserFilt";

// ---------------------------------------------------------------------------
// Filter record, untagged form (the oldest one: no tag at offset 0).
namespace UntaggedFilterRecord {
constexpr size_t kNameOffset = 0;
constexpr size_t kNameSize = 64;
constexpr size_t kTableIdOffset = 64;      // 3 decimal digits
constexpr size_t kTableIdSize = 3;
constexpr size_t kDataTypeOffset = 67;     // 3 decimal digits
constexpr size_t kDataTypeSize = 3;
constexpr size_t kItemKindOffset = 70;     // 1 character, taken over as it is
constexpr size_t kExpressionOffset = 71;   // expression in the 401 form
} // namespace UntaggedFilterRecord

// Filter record, tagged form (record versions 0x401 to 0x405).
namespace TaggedFilterRecord {
constexpr size_t kTagOffset = 0;           // u32 kFilterRecordTag
constexpr size_t kVersionOffset = 4;       // u16 record version
constexpr size_t kNameOffset = 6;          // 64 bytes, padded with blanks, no NUL
constexpr size_t kNameSize = 64;
constexpr size_t kTableIdOffset = 70;      // "%02x"
constexpr size_t kTableIdSize = 2;
constexpr size_t kDataTypeOffset = 72;     // "%02x"
constexpr size_t kDataTypeSize = 2;
constexpr size_t kFieldListOffset = 74;    // "%04x"
constexpr size_t kFieldListSize = 4;
constexpr size_t kFilterKindOffset = 78;   // "%01d"
constexpr size_t kItemKindOffset = 79;     // "%01d"
constexpr size_t kExpressionOffset = 80;   // expression text, NUL-terminated
constexpr size_t kHeaderSize = 80;
} // namespace TaggedFilterRecord

constexpr uint32_t kFilterRecordTag = 0xF00BAA99UL;  // bytes 99 AA 0B F0
constexpr uint16_t kFilterVersion401 = 0x401;
constexpr uint16_t kFilterVersion402 = 0x402;
constexpr uint16_t kFilterVersion403 = 0x403;
constexpr uint16_t kFilterVersion404 = 0x404;  // current form, texts in the system's 8-bit code page
constexpr uint16_t kFilterVersion405 = 0x405;  // current form, texts in UTF-8

// Field list index of records converted from the untagged form ("ffff").
constexpr int16_t kNoFieldListIndex = -1;
// A new filter file has room for this many records.
constexpr long kFilterFileRecordCapacity = 32767;

// Item kinds (how the tuples of a filter combine).
constexpr int32_t kItemKindAll = 0;     // every tuple must hold (AND)
constexpr int32_t kItemKindAny = 1;     // any tuple (OR)
constexpr int32_t kItemKindGroups = 2;  // groups of tuples (OR of AND groups)

// ---------------------------------------------------------------------------
// Expression texts.
constexpr char kExprSeparator = '\x08';        // backspace: ends a group, separates items and tokens
constexpr char kExprOldSeparator = ';';        // what the 403 form used inside the 404 form's separators
constexpr size_t kExprLengthDigits = 4;        // "%04d" section length
constexpr size_t kExprMaxSectionLength = 9999; // the most that four digits can state
constexpr size_t kExpr402ItemPrefix = 4;       // "0000" in front of every item of the 402 form
constexpr size_t kExpr403ItemPadding = 20;     // twenty "0" after the first four characters (403 form)
constexpr size_t kExprGroupsPerItem = 3;       // code, text, backspace: three times per item

// The fixed part in front of every tuple of the 404 form.
namespace FilterTupleHead {
constexpr size_t kFlagOffset = 0;        // "1000" or "0000": only the first character counts
constexpr size_t kFlagSize = 4;
constexpr size_t kFieldIdOffset = 4;     // "%08lx"
constexpr size_t kFieldIdSize = 8;
constexpr size_t kTimeZoneOffset = 12;   // three times "%02d" of hours + 30
constexpr size_t kTimeZoneDigits = 2;
constexpr size_t kTimeZoneCount = 3;
constexpr size_t kReservedOffset = 18;   // "000000"
constexpr size_t kReservedSize = 6;
constexpr size_t kSize = 24;
constexpr int32_t kHourOffset = 30;      // stored hours are hours + 30
} // namespace FilterTupleHead

constexpr size_t kGroupCountDigits = 2;   // "%02d" tuple count of a group
constexpr size_t kMaxGroupTuples = 99;

// Bounds of the texts of a tuple (bytes).
constexpr size_t kFilterNodeTextMax = 256;    // any node's text
constexpr size_t kFilterFieldTextMax = 64;    // "[" + field name + "]"
constexpr size_t kFilterOperatorTextMax = 64; // localized operator name
constexpr size_t kFilterValueTextMax = 256;

// ---------------------------------------------------------------------------
// Node kinds.
constexpr int32_t kFilterNodeTuple = 5;   // a tuple's own kind (the kind of its query term)

// Operator kinds.
constexpr int32_t kOperatorComparison = 17;
constexpr int32_t kOperatorRelativeDate = 18;
constexpr int32_t kOperatorRelativeTime = 19;
constexpr int32_t kOperatorTextTest = 20;
constexpr int32_t kOperatorBoolean = 22;  // stored without a value part
constexpr int32_t kOperatorRange = 23;

// Value kinds used by the rendering.
constexpr int32_t kValueDate = 7;
constexpr int32_t kValueDateOrToday = 9;
constexpr int32_t kValueTime = 10;
constexpr int32_t kValueTimeOrNow = 12;
constexpr int32_t kValueText = 13;
constexpr int32_t kValueBoolean = 14;
constexpr int32_t kValueBoolean2 = 15;

// Query token type bytes.
constexpr char kTokenOpen = '\x01';
constexpr char kTokenClose = '\x02';
constexpr char kTokenOr = '\x03';
constexpr char kTokenAnd = '\x04';
constexpr char kTokenTerm = '\x05';

// ---------------------------------------------------------------------------
// Language resource ids (texts of the language resource library).
constexpr unsigned kResFirst = 0xCF0C;
constexpr unsigned kResLast = 0xCF32;
constexpr unsigned kResTextStartsWith = 0xCF0C;
constexpr unsigned kResTextContains = 0xCF0D;
constexpr unsigned kResTextNotContains = 0xCF0E;
constexpr unsigned kResTextEquals = 0xCF0F;
constexpr unsigned kResTextNotEquals = 0xCF10;
constexpr unsigned kResIsEmpty = 0xCF11;
constexpr unsigned kResIsNotEmpty = 0xCF12;
constexpr unsigned kResTrue = 0xCF13;
constexpr unsigned kResFalse = 0xCF14;
constexpr unsigned kResDateEquals = 0xCF15;
constexpr unsigned kResDateNotEquals = 0xCF16;
constexpr unsigned kResAfter = 0xCF17;
constexpr unsigned kResBefore = 0xCF18;
constexpr unsigned kResOnOrAfter = 0xCF19;
constexpr unsigned kResOnOrBefore = 0xCF1A;
constexpr unsigned kResNoOperator = 0xCF1B;
constexpr unsigned kResLastDays = 0xCF1C;
constexpr unsigned kResNextDays = 0xCF1D;
constexpr unsigned kResTimeEquals = 0xCF1E;
constexpr unsigned kResTimeNotEquals = 0xCF1F;
constexpr unsigned kResLastHours = 0xCF20;
constexpr unsigned kResNextHours = 0xCF21;
constexpr unsigned kResNumberEquals = 0xCF22;
constexpr unsigned kResNumberAtMost = 0xCF23;
constexpr unsigned kResNumberAtLeast = 0xCF24;
constexpr unsigned kResNumberNotEquals = 0xCF25;
constexpr unsigned kResNumberLess = 0xCF26;
constexpr unsigned kResNumberGreater = 0xCF27;
constexpr unsigned kResAnd = 0xCF28;
constexpr unsigned kResOr = 0xCF29;
constexpr unsigned kResToday = 0xCF2B;
constexpr unsigned kResNow = 0xCF2C;
constexpr unsigned kResInList = 0xCF2F;
constexpr unsigned kResNotInList = 0xCF30;
constexpr unsigned kResSizeEquals = 0xCF31;
constexpr unsigned kResSizeNotEquals = 0xCF32;

// ---------------------------------------------------------------------------
// Codes of the filter code (plain numbers of the legacy-file code).
constexpr long kUserFilterNoMemory = 0x3AA0;     // no memory for a record read
constexpr long kUserFilterBadRecord = 0x3AA1;    // a record or expression that does not parse

} // namespace cu
