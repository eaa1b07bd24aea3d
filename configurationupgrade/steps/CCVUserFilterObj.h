// One user filter: its header values, its conditions (tuples, or groups of
// tuples for item kind 2), and the operations that read it from and write it
// to the user filter file.
//
// The file is reached only through IUserFilterFileAccess; it is opened for each
// operation and closed at its end. Reading a record of an older form converts
// it and stores the converted record back under the same record number, so a
// caller that must leave a file unchanged works on a copy of it.
//
// Texts (name, field, operator and value texts) are kept as stored: UTF-8 when
// the UTF-8 flag is set (record version 0x405), else in the system's 8-bit
// code page (0x404 and older).
#pragma once

#include "configurationupgrade/steps/CFilterLanguageResources.h"
#include "configurationupgrade/steps/CRecBasedFilterItem.h"
#include "configurationupgrade/steps/CUserFilterTuple.h"
#include "configurationupgrade/steps/IUserFilterRecordFile.h"
#include "configurationupgrade/support/ByteOrder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cu {

class CCVUserFilterObj {
public:
    // files: how the filter file is reached (not owned; null: every file
    // operation fails). resources: the localized words for the query section
    // (not owned; null: no operator keyword is found).
    explicit CCVUserFilterObj(IUserFilterFileAccess* files = nullptr,
                              const CFilterLanguageResources* resources = nullptr);
    virtual ~CCVUserFilterObj() = default;
    CCVUserFilterObj(const CCVUserFilterObj&) = delete;
    CCVUserFilterObj& operator=(const CCVUserFilterObj&) = delete;

    // The filter file to use (UTF-8 path).
    [[nodiscard]] bool SetPath(const std::string& path);

    // The filters of the file whose header has this table id, data type value
    // and filter kind, in record order: names (without trailing blanks) and
    // record numbers. Answers their count; 0 when the file cannot be opened.
    // A record that cannot be read is logged and left out.
    long EnumerateFilters(int16_t tableId, int16_t dataTypeValue, std::vector<std::string>& names,
                          std::vector<long>& recordNumbers, int32_t filterKind);

    // The header of every filter of the file, in record order, read in one
    // pass (EnumerateFilters answers those of them that match): for a caller
    // that asks for the filters of several tables of one file. Answers their
    // count; 0 when the file cannot be opened.
    struct Heading {
        long recordNumber = -1;
        int16_t tableId = -1;
        int16_t dataTypeValue = -1;
        int32_t filterKind = 0;
        std::string name;
    };
    long EnumerateAllFilters(std::vector<Heading>& headings);

    // Clears the object and loads record recordNumber of the file at path.
    // False (object cleared) when the record is missing, unreadable or its
    // expression does not parse.
    [[nodiscard]] bool LoadFilter(long recordNumber, const std::string& path);

    // Writes the object as a record of the current form (version 0x405 when
    // the UTF-8 flag is set, else 0x404) under its record number, or under a
    // free record number when it has none. Creates a missing file (room for
    // 32767 records). newFieldList, the field list of the filter's table, is
    // not needed to build the record: the tuples carry their field ids.
    [[nodiscard]] bool WriteFilter(int16_t tableId, int16_t dataTypeValue, int16_t fieldListIndex,
                                   ByteView newFieldList, const std::string& name, int32_t filterKind);
    // Whether the last WriteFilter failed at the file (not opened, created,
    // written or closed: a full volume, say) rather than at a record that does
    // not fit its form.
    bool FileWriteFailed() const { return fileWriteFailed_; }

    // Clears the lists and deletes the object's record from the file; the
    // record number becomes -1. An object without a record only clears.
    [[nodiscard]] bool DeleteFilter();

    // Empties both lists.
    void ClearItems();

    // Converts every text (name, field, operator and value texts) from the
    // system's 8-bit code page to UTF-8 and sets the UTF-8 flag; nothing to do
    // for an object that is UTF-8 already. False when a text does not convert
    // (the object is then unchanged).
    [[nodiscard]] bool ConvertTextsToUtf8();

    // The expression in the 404 form (item section and query section, or
    // "0000" for a filter without conditions). False when it cannot be stated
    // (see AppendFilterItemSection and CUserFilterQueryBuilder).
    [[nodiscard]] bool BuildExpression(std::string& expression) const;

    // Values held by the owner.
    std::vector<CUserFilterTuple>& Tuples() { return tuples_; }
    const std::vector<CUserFilterTuple>& Tuples() const { return tuples_; }
    std::vector<CRecBasedFilterItem>& Groups() { return groups_; }
    const std::vector<CRecBasedFilterItem>& Groups() const { return groups_; }
    int32_t ItemKind() const { return itemKind_; }
    void SetItemKind(int32_t kind) { itemKind_ = kind; }
    bool IsUtf8() const { return utf8_; }
    void SetUtf8(bool utf8) { utf8_ = utf8; }

    long RecordNumber() const { return recordNumber_; }
    const std::string& Path() const { return path_; }
    const std::string& Name() const { return name_; }
    int16_t TableId() const { return tableId_; }
    int16_t DataTypeValue() const { return dataTypeValue_; }
    int16_t FieldListIndex() const { return fieldListIndex_; }
    int32_t FilterKind() const { return filterKind_; }

private:
    // Reads record n of an open file in the current form, storing a converted
    // record back when the file is writable.
    [[nodiscard]] bool ReadCurrentRecord(IUserFilterRecordFile& file, long n, bool writable, std::string& record);
    [[nodiscard]] bool OpenForReading(std::unique_ptr<IUserFilterRecordFile>& file, bool& writable);
    [[nodiscard]] bool OpenForWriting(std::unique_ptr<IUserFilterRecordFile>& file);
    [[nodiscard]] bool WriteRecord(int16_t tableId, int16_t dataTypeValue, int16_t fieldListIndex,
                                   const std::string& name, int32_t filterKind);
    void Reset();

    IUserFilterFileAccess* files_;
    const CFilterLanguageResources* resources_;
    bool utf8_ = false;
    long recordNumber_ = -1;
    bool fileWriteFailed_ = false;
    std::string path_;
    std::string name_;
    int16_t tableId_ = -1;
    int16_t dataTypeValue_ = -1;
    int16_t fieldListIndex_ = -1;
    int32_t filterKind_ = 0;
    int32_t itemKind_ = 0;
    std::vector<CUserFilterTuple> tuples_;
    std::vector<CRecBasedFilterItem> groups_;
};

} // namespace cu
