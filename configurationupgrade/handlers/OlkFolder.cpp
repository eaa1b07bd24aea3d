/*
 * Holds one Outlook folder and converts it to and from its binary record. AppendRecord and Load
 * must handle the same fields in the same order, because the record carries no field names or
 * version. Save wraps AppendRecord for a single stream write, while Load reads field by field and
 * checks that the stream does not end too early.
 */
#include "configurationupgrade/handlers/OlkFolder.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/storage/StorageStreams.h"
#include "configurationupgrade/support/ByteOrder.h"

#include <cstdlib>
#include <new>

namespace cu {

namespace {

// The entry text is formatted into a buffer of this many bytes (with its NUL).
constexpr size_t kEntryTextBufferSize = 4096;
// Texts are read in pieces, so that a damaged length costs no more memory
// than the stream really holds.
constexpr ULONG kReadPiece = 4096;
constexpr char kEntrySeparator = ';';

void AppendU32(std::string& bytes, uint32_t value)
{
    uint8_t field[4];
    StoreU32(field, value);
    bytes.append(reinterpret_cast<const char*>(field), sizeof(field));
}

// The length comes first and counts bytes without a NUL, which is what Load needs to know how far
// to read.
void AppendText(std::string& bytes, const std::string& text)
{
    AppendU32(bytes, static_cast<uint32_t>(text.size()));
    bytes.append(text);
}

// Reads exactly count bytes into out; false when the stream ends first.
bool ReadExactly(IStream* stream, size_t count, std::string& out)
{
    out.clear();
    char piece[kReadPiece];
    while (out.size() < count) {
        const size_t left = count - out.size();
        // A text of 5000 bytes is asked for as 4096 and then 904, so the request never exceeds the
        // local buffer.
        const ULONG wanted = left < kReadPiece ? static_cast<ULONG>(left) : kReadPiece;
        ULONG read = 0;
        // A read of zero bytes counts as the end; without this test the loop would never finish on
        // a short stream.
        if (Failed(stream->Read(piece, wanted, &read)) || read == 0) {
            return false;
        }
        out.append(piece, read < wanted ? read : wanted);
    }
    return true;
}

bool ReadU32(IStream* stream, uint32_t& value)
{
    uint8_t field[4];
    ULONG read = 0;
    // One to three bytes are a failure too, and value then keeps its former content.
    if (Failed(stream->Read(field, sizeof(field), &read)) || read != sizeof(field)) {
        return false;
    }
    value = LoadU32(field);
    return true;
}

bool ReadI32(IStream* stream, int32_t& value)
{
    uint32_t raw = 0;
    if (!ReadU32(stream, raw)) {
        return false;
    }
    value = static_cast<int32_t>(raw);
    return true;
}

} // namespace

HRESULT OlkFolder::Assign(std::string& field, const char* text)
{
    // A null text leaves the field unchanged.
    if (text == nullptr) {
        return CU_HR_E_INVALIDARG;
    }
    try {
        field.assign(text);
    } catch (const std::bad_alloc&) {
        return CU_HR_E_OUTOFMEMORY;
    }
    return CU_S_OK;
}

std::string OlkFolder::EntryText() const
{
    // The entry identifier "ABC" with number 7 gives "ABC;7".
    std::string text = entryId_ + kEntrySeparator + std::to_string(entryNumber_);
    if (text.size() > kEntryTextBufferSize - 1) {
        text.resize(kEntryTextBufferSize - 1);
    }
    return text;
}

void OlkFolder::AppendRecord(std::string& bytes) const
{
    // With the entry "ABC;7" and the name "Inbox" the record takes 16 + 4 + 5 + 4 + 5 = 34 bytes.
    AppendU32(bytes, static_cast<uint32_t>(folderId_));
    AppendU32(bytes, static_cast<uint32_t>(dataType_));
    AppendU32(bytes, static_cast<uint32_t>(storeHash_));
    AppendU32(bytes, static_cast<uint32_t>(folderType_));
    AppendText(bytes, EntryText());
    AppendText(bytes, name_);
}

HRESULT OlkFolder::Save(IStream* stream) const
{
    if (stream == nullptr) {
        return CU_HR_E_INVALIDARG;
    }
    std::string record;
    // Composed in memory first, so running out of memory leaves the stream untouched.
    try {
        AppendRecord(record);
    } catch (const std::bad_alloc&) {
        return CU_HR_E_OUTOFMEMORY;
    }
    return WriteStreamBytes(stream, record.data(), record.size());
}

HRESULT OlkFolder::Load(IStream* stream)
{
    if (stream == nullptr) {
        return CU_HR_E_INVALIDARG;
    }
    uint32_t entryLength = 0;
    // The tests run from left to right and stop at the first failure, so their order is the order
    // of the fields in the record.
    if (!ReadI32(stream, folderId_) || !ReadI32(stream, dataType_) || !ReadI32(stream, storeHash_) ||
        !ReadI32(stream, folderType_) || !ReadU32(stream, entryLength)) {
        return CU_STG_E_DOCFILECORRUPT;
    }
    try {
        // A length of 0 keeps the present identifier and number, which are "" and -1 in a new
        // folder.
        if (entryLength > 0) {
            std::string entry;
            if (!ReadExactly(stream, entryLength, entry)) {
                return CU_STG_E_DOCFILECORRUPT;
            }
            const size_t separator = entry.find(kEntrySeparator);
            if (separator == std::string::npos) {
                entryId_.swap(entry);
            } else {
                const std::string number = entry.substr(separator + 1);
                // Parsing stops at the first character that is no digit: "AB;3;4" gives the
                // identifier "AB" and the number 3. Text without a leading number gives 0.
                entryNumber_ = static_cast<int32_t>(std::strtol(number.c_str(), nullptr, 10));
                entry.resize(separator);
                entryId_.swap(entry);
            }
        }
        uint32_t nameLength = 0;
        // Read even when the length is 0, which clears the former name.
        if (!ReadU32(stream, nameLength) || !ReadExactly(stream, nameLength, name_)) {
            return CU_STG_E_DOCFILECORRUPT;
        }
    } catch (const std::bad_alloc&) {
        return CU_HR_E_OUTOFMEMORY;
    }
    return CU_S_OK;
}

} // namespace cu
