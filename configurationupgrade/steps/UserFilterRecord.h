// The record codec of the user filter file: recognising the stored forms,
// reading and writing the header of the current (tagged) form, and turning a
// stored record of any form into a record of the current form.
//
// Every read is bounded by the record: a record that is too short or does not
// parse gives false and a log line, never a read outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cu {

// The header fields of a record of the current form.
struct UserFilterRecordHeader {
    uint16_t version = 0;        // 0x404 (8-bit code page texts), 0x405 (UTF-8 texts) or later
    std::string name;            // without trailing blanks
    int16_t tableId = -1;
    int16_t dataTypeValue = -1;
    int16_t fieldListIndex = -1;
    int32_t filterKind = 0;
    int32_t itemKind = 0;
};

// Whether the record starts with the tag; *version receives the version field
// of a tagged record that is long enough to hold one (else 0).
bool IsTaggedFilterRecord(const std::string& record, uint16_t* version);

// The text of record from offset up to its first NUL (or its end); empty when
// offset lies beyond the record.
std::string FilterRecordText(const std::string& record, size_t offset);

// Appends the tag and the version field (six bytes).
void AppendFilterRecordTag(std::string& out, uint16_t version);
// Overwrites the version field of a record of at least six bytes.
void SetFilterRecordVersion(std::string& record, uint16_t version);

// Reads the four decimal digits at offset of text; false when they are not there.
bool ReadExprLength(const std::string& text, size_t offset, size_t& length);
// Appends "%04d" of length (length must not exceed kExprMaxSectionLength).
void AppendExprLength(std::string& out, size_t length);
// Appends a section: "%04d" of its length, then the section. False (nothing
// appended) when it is longer than four digits can state.
bool AppendExprSection(std::string& out, const std::string& section);

// Reads the header of a tagged record of version 0x404 or later: numbers are
// read from exactly their characters (base 16 for table id, data type value and
// field list index, base 10 for the two kinds), as far as they hold digits.
bool ReadFilterRecordHeader(const std::string& record, UserFilterRecordHeader& header);

// The expression text of a tagged record.
std::string FilterRecordExpression(const std::string& record);

// Builds a record of the current form: header (name padded with blanks, cut to
// 64 bytes, no NUL; "%02x" table id; "%02x" data type value; "%04x" field list
// index; "%01d" filter kind; "%01d" item kind), the expression and a NUL. False
// when a number does not fit its field.
bool BuildFilterRecord(const UserFilterRecordHeader& header, const std::string& expression, std::string& record);

// Turns a stored record into a record of the current form: a tagged record of
// version 0x404 or later is taken as it is, any older form goes through ConvertRecord
// (*converted is then set). False, with the line "Error in ConvertRecord [%lx]
// [%lx]" (the first four bytes and the version field), when the record cannot
// be read.
bool DecodeFilterRecord(const std::string& stored, std::string& current, bool* converted);

} // namespace cu
