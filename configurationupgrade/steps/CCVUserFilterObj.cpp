/*
 * Loads, lists, writes, deletes and re-encodes user filters held as numbered records in a filter
 * file. Reads go through OpenForReading and ReadCurrentRecord, which brings a stored record to the
 * current form before its header and expression are parsed into the object's lists. Writes take
 * the opposite path: BuildExpression turns the lists into text, BuildFilterRecord adds the header,
 * and OpenForWriting supplies the file. The record number ties the two together: a successful load
 * or write sets it, and a later write or delete acts on that record. The path must be set before
 * the file is used, by SetPath or LoadFilter.
 */
#include "configurationupgrade/steps/CCVUserFilterObj.h"

#include "configurationupgrade/steps/CUserFilterQueryBuilder.h"
#include "configurationupgrade/steps/UserFilterFormat.h"
#include "configurationupgrade/steps/UserFilterItems.h"
#include "configurationupgrade/steps/UserFilterRecord.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"

#include <windows.h>

#include <new>
#include <utility>

namespace cu {

namespace {

// The caller passes its own __LINE__, so the log shows where the failure arose and not this
// helper.
void LogText(long line, const char* text, long code) { TkSSLog_Error_S(kUserFilterLogSource, line, text, code); }

void LogWithPath(long line, const char* prefix, const std::string& path, long code)
{
    const std::string text = prefix + path;
    TkSSLog_Error_S(kUserFilterLogSource, line, text.c_str(), code);
}

// CP_ACP is the ANSI code page of the running system, so the result is right only where that
// matches the code page the text was written in.
bool ToUtf8(const std::string& text, std::string& out) { return CodePageToUtf8(text, CP_ACP, out); }

// A copy of tuple with its three texts in UTF-8.
bool TupleToUtf8(const CUserFilterTuple& tuple, CUserFilterTuple& out)
{
    // All three texts are converted before out is touched, so a failed conversion leaves out as it
    // was.
    std::string field, op, value;
    if (!ToUtf8(tuple.Field().Text(), field) || !ToUtf8(tuple.Operator().Text(), op) ||
        !ToUtf8(tuple.Value().Text(), value)) {
        return false;
    }
    // The whole tuple is copied first so that whatever it holds besides the three texts is carried
    // over; the setters then replace only the texts.
    out = tuple;
    out.SetFieldText(field);
    out.SetOperatorText(op);
    out.SetValueText(value);
    return true;
}

} // namespace

// Both pointers are kept and used by later calls, so what they point to must outlive this object.
CCVUserFilterObj::CCVUserFilterObj(IUserFilterFileAccess* files, const CFilterLanguageResources* resources)
    : files_(files), resources_(resources)
{
}

bool CCVUserFilterObj::SetPath(const std::string& path)
{
    // Copying the string can run out of memory; that becomes a false result here instead of an
    // exception, and the earlier path stays in place.
    try {
        path_ = path;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void CCVUserFilterObj::ClearItems()
{
    tuples_.clear();
    groups_.clear();
}

// Returns the object to the state of one without a record, but leaves path_ alone. LoadFilter
// relies on this: a caller may pass it the object's own Path().
void CCVUserFilterObj::Reset()
{
    ClearItems();
    utf8_ = false;
    recordNumber_ = -1;
    name_.clear();
    tableId_ = -1;
    dataTypeValue_ = -1;
    fieldListIndex_ = -1;
    filterKind_ = 0;
    itemKind_ = 0;
}

// Gives the record in the form the header parser expects. False means the record could not be read
// or decoded; a failure to store a converted record back does not make the read fail.
bool CCVUserFilterObj::ReadCurrentRecord(IUserFilterRecordFile& file, long n, bool writable, std::string& record)
{
    std::string stored;
    const long read = file.ReadRecord(n, stored);
    if (read == kUserFilterNoMemory) {
        TkSSLog_Error(kUserFilterLogSource, __LINE__, 0, kUserFilterNoMemory);
        return false;
    }
    if (read != 0) {
        TkSSLog_Error_SL(kUserFilterLogSource, __LINE__, "Error reading filter record", n, read);
        return false;
    }
    bool converted = false;
    if (!DecodeFilterRecord(stored, record, &converted)) {
        return false;
    }
    // Only a record whose form was changed is written back, so reading a file that is already in
    // the current form writes nothing to it.
    if (converted && writable) {
        const long written = file.WriteRecord(n, record);
        if (written != 0) {
            // The converted form is used all the same; the stored record stays
            // as it was.
            TkSSLog_Error_SL(kUserFilterLogSource, __LINE__, "Error storing converted filter record", n, written);
        }
    }
    return true;
}

long CCVUserFilterObj::EnumerateFilters(int16_t tableId, int16_t dataTypeValue, std::vector<std::string>& names,
                                        std::vector<long>& recordNumbers, int32_t filterKind)
{
    names.clear();
    recordNumbers.clear();
    std::vector<Heading> headings;
    // The count is not needed here: when the file cannot be opened, headings stays empty and the
    // loop below finds nothing.
    EnumerateAllFilters(headings);
    try {
        for (Heading& heading : headings) {
            if (heading.tableId == tableId && heading.dataTypeValue == dataTypeValue &&
                heading.filterKind == filterKind) {
                names.push_back(std::move(heading.name));
                recordNumbers.push_back(heading.recordNumber);
            }
        }
    } catch (const std::bad_alloc&) {
        // Memory can run out between the two push_back calls, leaving one name more than there are
        // numbers. Clearing both keeps names[i] and recordNumbers[i] a pair.
        LogText(__LINE__, "Memory allocation error", kUserFilterNoMemory);
        names.clear();
        recordNumbers.clear();
    }
    return static_cast<long>(recordNumbers.size());
}

long CCVUserFilterObj::EnumerateAllFilters(std::vector<Heading>& headings)
{
    headings.clear();
    if (files_ == nullptr || path_.empty()) {
        return 0;
    }
    std::unique_ptr<IUserFilterRecordFile> file;
    bool writable = false;
    if (!OpenForReading(file, writable)) {
        return 0;
    }
    try {
        std::string record;
        UserFilterRecordHeader header;
        const long count = file->RecordCount();
        for (long n = 0; n < count; ++n) {
            // An unreadable record is logged by the read and skipped, so that
            // the filters after it are still found.
            if (!file->IsRecordPresent(n) || !ReadCurrentRecord(*file, n, writable, record) ||
                !ReadFilterRecordHeader(record, header)) {
                continue;
            }
            // The record number is stored because it differs from the position in the list once
            // there are gaps: with records 0 and 2 present, headings[1] has recordNumber 2.
            Heading heading;
            heading.recordNumber = n;
            heading.tableId = header.tableId;
            heading.dataTypeValue = header.dataTypeValue;
            heading.filterKind = header.filterKind;
            heading.name = header.name;
            headings.push_back(std::move(heading));
        }
    } catch (const std::bad_alloc&) {
        LogText(__LINE__, "Memory allocation error", kUserFilterNoMemory);
        headings.clear();
    }
    // Placed after the catch so that the file is closed when memory runs out as well.
    file->Close();
    return static_cast<long>(headings.size());
}

// Clears first and fills in the header values only after the expression has parsed, so a filter
// that is refused leaves no record number behind, and a later write would take a free record
// instead of overwriting the refused one.
bool CCVUserFilterObj::LoadFilter(long recordNumber, const std::string& path)
{
    Reset();
    if (!SetPath(path) || files_ == nullptr || path_.empty()) {
        return false;
    }
    std::unique_ptr<IUserFilterRecordFile> file;
    bool writable = false;
    if (!OpenForReading(file, writable)) {
        return false;
    }
    bool ok = false;
    try {
        std::string record;
        UserFilterRecordHeader header;
        // The order of the tests matters: the range is checked before the file is asked about the
        // record, and the record is read only when it is present.
        if (recordNumber >= 0 && recordNumber < file->RecordCount() && file->IsRecordPresent(recordNumber) &&
            ReadCurrentRecord(*file, recordNumber, writable, record)) {
            // The item kind decides how the expression is parsed and which list is filled, so a
            // kind outside the known range is refused before parsing.
            if (!ReadFilterRecordHeader(record, header) || header.itemKind < kItemKindAll ||
                header.itemKind > kItemKindGroups) {
                TkSSLog_Error_SL(kUserFilterLogSource, __LINE__, "Error in filter record header", recordNumber,
                                 kUserFilterBadRecord);
            } else {
                size_t errorOffset = 0;
                // The parser fills tuples_ and groups_ directly, so a failure may leave them
                // partly filled; the ClearItems call at the end removes such remains.
                if (ParseFilterItemSection(FilterRecordExpression(record), header.itemKind, tuples_, groups_,
                                           &errorOffset)) {
                    utf8_ = header.version == kFilterVersion405;
                    name_ = header.name;
                    tableId_ = header.tableId;
                    dataTypeValue_ = header.dataTypeValue;
                    fieldListIndex_ = header.fieldListIndex;
                    filterKind_ = header.filterKind;
                    itemKind_ = header.itemKind;
                    recordNumber_ = recordNumber;
                    ok = true;
                } else {
                    // The last value logged is the offset at which parsing stopped, not a result
                    // code.
                    TkSSLog_Error_SL(kUserFilterLogSource, __LINE__, "Error in filter expression", recordNumber,
                                     static_cast<long>(errorOffset));
                }
            }
        }
    } catch (const std::bad_alloc&) {
        LogText(__LINE__, "Memory allocation error", kUserFilterNoMemory);
    }
    file->Close();
    if (!ok) {
        ClearItems();
    }
    return ok;
}

bool CCVUserFilterObj::OpenForReading(std::unique_ptr<IUserFilterRecordFile>& file, bool& writable)
{
    // Reading stores converted records back, so the file is opened for writing
    // where it can be; a file that cannot be written is still read, and its
    // converted records then stay in memory only.
    writable = files_->Open(path_, true, file) == 0 && file;
    // The second open, without write access, is tried only when the first did not yield a file;
    // writable is then false, which keeps ReadCurrentRecord from writing.
    return writable || (files_->Open(path_, false, file) == 0 && file);
}

bool CCVUserFilterObj::OpenForWriting(std::unique_ptr<IUserFilterRecordFile>& file)
{
    if (files_->Open(path_, true, file) == 0 && file) {
        return true;
    }
    // Only a missing file is created: a file that exists but cannot be opened
    // (in use, damaged) keeps its filters.
    if (files_->Exists(path_)) {
        LogWithPath(__LINE__, "Error opening file ", path_, kUserFilterBadRecord);
        return false;
    }
    const long created = files_->Create(path_, kFilterFileRecordCapacity);
    if (created != 0) {
        LogWithPath(__LINE__, "Error creating file ", path_, created);
        return false;
    }
    // Create only makes the file, so it has to be opened afterwards like an existing one.
    const long opened = files_->Open(path_, true, file);
    if (opened != 0 || !file) {
        LogWithPath(__LINE__, "Error opening file ", path_, opened);
        return false;
    }
    return true;
}

bool CCVUserFilterObj::BuildExpression(std::string& expression) const
{
    expression.clear();
    // Only the list that belongs to the item kind counts. With kind 2, an empty groups_ gives
    // "0000" even if tuples_ has entries.
    const bool empty = itemKind_ == kItemKindGroups ? groups_.empty() : tuples_.empty();
    if (empty) {
        AppendExprLength(expression, 0);
        return true;
    }
    // The builder is given the UTF-8 flag because the texts in the lists are in the encoding that
    // flag states. The item section comes first, and the query section is appended only if it
    // succeeded.
    const CUserFilterQueryBuilder query(resources_, utf8_);
    return AppendFilterItemSection(expression, itemKind_, tuples_, groups_) &&
           query.AppendQuerySection(expression, itemKind_, tuples_, groups_);
}

bool CCVUserFilterObj::WriteRecord(int16_t tableId, int16_t dataTypeValue, int16_t fieldListIndex,
                                   const std::string& name, int32_t filterKind)
{
    // Cleared at the start, so that failures to build the record or to find a free number, which
    // return without setting it, are told apart from failures at the file.
    fileWriteFailed_ = false;
    UserFilterRecordHeader header;
    header.version = utf8_ ? kFilterVersion405 : kFilterVersion404;
    header.name = name;
    header.tableId = tableId;
    header.dataTypeValue = dataTypeValue;
    header.fieldListIndex = fieldListIndex;
    header.filterKind = filterKind;
    header.itemKind = itemKind_;
    std::string expression;
    std::string record;
    // Expression and record are complete before the file is opened, so a filter that does not fit
    // its form neither creates a file nor changes one.
    if (!BuildExpression(expression)) {
        LogText(__LINE__, "Filter expression too long", kUserFilterBadRecord);
        return false;
    }
    if (!BuildFilterRecord(header, expression, record)) {
        LogText(__LINE__, "Filter header out of range", kUserFilterBadRecord);
        return false;
    }

    std::unique_ptr<IUserFilterRecordFile> file;
    if (!OpenForWriting(file)) {
        fileWriteFailed_ = true;
        return false;
    }
    // A filter that was loaded or written before goes back under its own number and replaces that
    // record; only one with a negative number looks for a free record.
    long number = recordNumber_;
    if (number < 0) {
        number = file->FindFreeRecord();
        if (number < 0) {
            file->Close();
            LogWithPath(__LINE__, "No free record in ", path_, kUserFilterBadRecord);
            return false;
        }
    }
    const long written = file->WriteRecord(number, record);
    // The result of closing counts as part of the write, since data may reach the disk only then.
    // When both fail, the write's code is logged.
    const long closed = file->Close();
    if (written != 0 || closed != 0) {
        TkSSLog_Error_SL(kUserFilterLogSource, __LINE__, "Error writing filter record", number,
                         written != 0 ? written : closed);
        fileWriteFailed_ = true;
        return false;
    }
    // The object takes over the new values only after the file has been written and closed, so a
    // failed write leaves its number and header values as they were.
    recordNumber_ = number;
    name_ = CutFilterText(name, TaggedFilterRecord::kNameSize);
    // Trailing blanks are dropped to match how names are given when filters are read. For "Open  "
    // the last non-blank is at index 3, so the length becomes 4; a name of blanks only becomes
    // empty.
    const size_t last = name_.find_last_not_of(' ');
    name_.resize(last == std::string::npos ? 0 : last + 1);
    tableId_ = tableId;
    dataTypeValue_ = dataTypeValue;
    fieldListIndex_ = fieldListIndex;
    filterKind_ = filterKind;
    return true;
}

bool CCVUserFilterObj::WriteFilter(int16_t tableId, int16_t dataTypeValue, int16_t fieldListIndex,
                                   ByteView /*newFieldList*/, const std::string& name, int32_t filterKind)
{
    if (files_ == nullptr || path_.empty()) {
        return false;
    }
    try {
        return WriteRecord(tableId, dataTypeValue, fieldListIndex, name, filterKind);
    } catch (const std::bad_alloc&) {
        LogText(__LINE__, "Memory allocation error", kUserFilterNoMemory);
        return false;
    }
}

// The lists are emptied first, so the conditions are gone from memory even when the file cannot be
// opened or the deletion fails.
bool CCVUserFilterObj::DeleteFilter()
{
    ClearItems();
    if (recordNumber_ < 0) {
        return true;
    }
    if (files_ == nullptr || path_.empty()) {
        return false;
    }
    std::unique_ptr<IUserFilterRecordFile> file;
    const long opened = files_->Open(path_, true, file);
    if (opened != 0 || !file) {
        LogWithPath(__LINE__, "Error opening file ", path_, opened);
        return false;
    }
    bool keyDeleted = false;
    const long deleted = file->DeleteRecord(recordNumber_, &keyDeleted);
    const long closed = file->Close();
    if (deleted != 0) {
        LogText(__LINE__, keyDeleted ? "Error deleting record." : "Error deleting key.", deleted);
        // If the key is still there, the number is kept and a later call can try the deletion
        // again.
        if (keyDeleted) {
            recordNumber_ = -1;  // the number no longer refers to the record
        }
        return false;
    }
    // The record is deleted at this point, so the number is dropped even if closing failed; the
    // result still reports that failure.
    recordNumber_ = -1;
    return closed == 0;
}

bool CCVUserFilterObj::ConvertTextsToUtf8()
{
    if (utf8_) {
        return true;
    }
    try {
        std::string name;
        if (!ToUtf8(name_, name)) {
            return false;
        }
        // The converted tuples and groups are built in separate lists and swapped in at the end. A
        // text that does not convert, or a lack of memory, therefore leaves no mix of encodings
        // under one flag.
        std::vector<CUserFilterTuple> tuples(tuples_.size());
        for (size_t i = 0; i < tuples_.size(); ++i) {
            if (!TupleToUtf8(tuples_[i], tuples[i])) return false;
        }
        std::vector<CRecBasedFilterItem> groups(groups_.size());
        for (size_t g = 0; g < groups_.size(); ++g) {
            const std::vector<CUserFilterTuple>& from = groups_[g].Tuples();
            std::vector<CUserFilterTuple>& to = groups[g].Tuples();
            to.resize(from.size());
            for (size_t i = 0; i < from.size(); ++i) {
                if (!TupleToUtf8(from[i], to[i])) return false;
            }
        }
        // The name is cut again because UTF-8 can need more bytes: a letter such as ä takes one
        // byte in a Western code page but two in UTF-8, so a name that fitted the header field may
        // no longer fit.
        name_ = CutFilterText(name, TaggedFilterRecord::kNameSize);
        tuples_.swap(tuples);
        groups_.swap(groups);
        utf8_ = true;
        return true;
    } catch (const std::bad_alloc&) {
        LogText(__LINE__, "Memory allocation error", kUserFilterNoMemory);
        return false;
    }
}

} // namespace cu
