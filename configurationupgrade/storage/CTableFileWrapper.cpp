/*
 * Looks up system records in a table file by name, by identifier or as the main system. Open fills
 * table_, which the lookups then read and Close closes. Records are read whole into a local
 * vector, from which text fields are extracted or the raw bytes are handed out. HandOut holds the
 * size negotiation that the name and identifier lookups share.
 */
#include "configurationupgrade/storage/CTableFileWrapper.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/legacy/TableFileLayout.h"
#include "configurationupgrade/support/ByteOrder.h"
#include "configurationupgrade/support/TextConversion.h"

#include <objbase.h>

#include <cstring>
#include <new>
#include <vector>

namespace cu {

namespace S = SystemRecordLayout;

namespace {

// Highest system number the name lookup visits.
constexpr int kLastSystemNumber = 255;

// A NUL-terminated text of a record field, as far as the record reaches.
std::string RecordText(const std::vector<uint8_t>& record, size_t offset, size_t fieldSize)
{
    if (offset >= record.size()) {
        return std::string();
    }
    // Limits the read to the bytes the record really has: a 20-byte field at offset 10 of an
    // 18-byte record is read as 8 bytes.
    const size_t available = record.size() - offset;
    std::string text;
    ByteView(record).Text(offset, fieldSize < available ? fieldSize : available, text);
    return text;
}

// Case-insensitive comparison of two UTF-8 names by the platform's locale rules.
bool SameName(const std::string& a, const char* b)
{
    const std::wstring wideA = Utf8ToWide(a);
    const std::wstring wideB = Utf8ToWide(b);
    return ::CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, wideA.c_str(), static_cast<int>(wideA.size()),
                            wideB.c_str(), static_cast<int>(wideB.size())) == CSTR_EQUAL;
}

// Reads system record n whole into record: 0, CU_E_OUT_OF_MEMORY or CU_E_TABLE_FILE.
HRESULT ReadWholeRecord(TableFile& table, int n, std::vector<uint8_t>& record)
{
    const uint32_t length = GetRecordLength(table, n);
    if (length == 0) {
        return CU_E_TABLE_FILE;
    }
    try {
        record.assign(length, 0);
    } catch (const std::bad_alloc&) {
        return CU_E_OUT_OF_MEMORY;
    }
    return ReadTableRecord(table, n, record.data(), length) == DF_OK ? CU_S_OK : CU_E_TABLE_FILE;
}

// Hands a record out through the size negotiation of the lookups.
HRESULT HandOut(const std::vector<uint8_t>& record, uint32_t* size, void* buffer)
{
    const uint32_t length = static_cast<uint32_t>(record.size());
    // The size is checked even when buffer is null, so a name lookup with *size of 0 and no buffer
    // answers CU_E_BUFFER_TOO_SMALL and the needed length.
    if (*size < length) {
        *size = length;
        return CU_E_BUFFER_TOO_SMALL;
    }
    if (buffer != nullptr) {
        std::memcpy(buffer, record.data(), length);
    }
    *size = length;
    return CU_S_OK;
}

} // namespace

HRESULT CTableFileWrapper::Open(const wchar_t* path)
{
    path_ = path != nullptr ? path : L"";
    if (path == nullptr) {
        table_ = TableFile();
        return CU_E_TABLE_FILE;
    }
    return OpenTableFile(WideToUtf8(path_).c_str(), table_, TF_MODE_READ) == DF_OK ? CU_S_OK : CU_E_TABLE_FILE;
}

HRESULT CTableFileWrapper::GetSystemRecordByName(const char* name, uint32_t* size, void* buffer)
{
    if (buffer != nullptr && size == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    if (name == nullptr) {
        return CU_E_TABLE_FILE;
    }
    // Counting down the used records ends the scan once the last one was seen, instead of trying
    // every number up to 255.
    int remaining = GetUsedRecordCount(table_);
    std::vector<uint8_t> record;
    for (int n = 0; n <= kLastSystemNumber && remaining > 0; ++n) {
        if (!IsRecordPresent(table_, n)) {
            continue;
        }
        // Counted before the read, so a record that cannot be read still uses up its share and the
        // scan can stop early.
        --remaining;
        const HRESULT hr = ReadWholeRecord(table_, n, record);
        // Lack of memory ends the lookup, since skipping the record could report an existing name
        // as missing. Other read failures just move on to the next record.
        if (hr == CU_E_OUT_OF_MEMORY) {
            return hr;
        }
        if (Failed(hr) || !SameName(RecordText(record, S::kName, S::kNameSize), name)) {
            continue;
        }
        return size == nullptr ? CU_S_OK : HandOut(record, size, buffer);
    }
    return CU_E_TABLE_FILE;
}

HRESULT CTableFileWrapper::GetSystemRecordById(const GUID& id, uint32_t* size, void* buffer)
{
    if (size == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    // The brace form takes 38 characters and a terminator, so 40 is enough.
    wchar_t text[40] = {};
    if (::StringFromGUID2(id, text, 40) == 0) {
        return CU_E_TABLE_FILE;
    }
    int16_t number = 0;
    if (FindSystemRecord(table_, WideToUtf8(text).c_str(), &number) != DF_OK) {
        return CU_E_TABLE_FILE;
    }
    const uint32_t length = GetRecordLength(table_, number);
    if (length == 0) {
        return CU_E_TABLE_FILE;
    }
    // A pure size query succeeds here with the length and does not read the record, unlike the
    // name lookup, where a too small *size is an error even without a buffer.
    if (buffer == nullptr) {
        *size = length;
        return CU_S_OK;
    }
    std::vector<uint8_t> record;
    const HRESULT hr = ReadWholeRecord(table_, number, record);
    return Failed(hr) ? hr : HandOut(record, size, buffer);
}

HRESULT CTableFileWrapper::GetMainSystemId(GUID* out)
{
    if (out == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    const int number = GetMainSystemNumber(table_);
    // Success here does not mean that *out was set, so the caller has to give it a known value
    // beforehand.
    if (GetRecordLength(table_, number) == 0) {
        return CU_S_OK;
    }
    std::vector<uint8_t> record;
    const HRESULT hr = ReadWholeRecord(table_, number, record);
    if (Failed(hr)) {
        return hr;
    }
    std::string text = RecordText(record, S::kFirstId, S::kIdSize);
    if (text.empty()) {
        text = RecordText(record, S::kSecondId, S::kIdSize);
    }
    // A text that does not parse leaves *out as the parser leaves it.
    const std::wstring wide = Utf8ToWide(text);
    ::IIDFromString(wide.c_str(), out);
    return CU_S_OK;
}

HRESULT CTableFileWrapper::Close()
{
    return CloseTableFile(table_) == DF_OK ? CU_S_OK : CU_E_TABLE_FILE;
}

} // namespace cu
