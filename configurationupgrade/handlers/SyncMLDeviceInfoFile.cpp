#include "configurationupgrade/handlers/SyncMLDeviceInfoFile.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/ByteOrder.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <cstdio>
#include <new>
#include <vector>

namespace cu {

namespace {

constexpr const char* kUnit = "SyncDevInf";
constexpr char kSeparator = '\x1F';
constexpr size_t kLengthSize = 4;
// The new length counts the body and the u32 zero that closes it.
constexpr size_t kClosingZeroSize = 4;
// Old files are small; a length beyond this is damage, read only what the file holds.
constexpr DWORD kMaxFileSize = 16u * 1024u * 1024u;

constexpr const char* kTransportKey = "_TransportID";
constexpr const char* kOtherTransportKey = "_OtherTransportID";
constexpr const char* kPrivateDataKey = "PrivateData";
constexpr const char* kNewPrivateDataKey = "_PrivateData";

// Reads the fields of a body text, never past its end.
class BodyReader {
public:
    explicit BodyReader(const std::string& body) : body_(body) {}

    bool AtEnd() const { return position_ >= body_.size(); }
    size_t position() const { return position_; }

    // The bytes up to the next separator; the separator is consumed.
    std::string ReadText()
    {
        const size_t end = body_.find(kSeparator, position_);
        const size_t stop = end == std::string::npos ? body_.size() : end;
        std::string text = body_.substr(position_, stop - position_);
        position_ = end == std::string::npos ? body_.size() : end + 1;
        return text;
    }

    // Hexadecimal digits (either case; none reads as 0) or "-" for -1, and
    // the separator after them.
    int32_t ReadNumber()
    {
        if (position_ < body_.size() && body_[position_] == '-') {
            ++position_;
            SkipSeparator();
            return -1;
        }
        uint32_t value = 0;
        while (position_ < body_.size()) {
            const int digit = HexDigitValue(body_[position_]);
            if (digit < 0) {
                break;
            }
            value = (value << 4) | static_cast<uint32_t>(digit);
            ++position_;
        }
        SkipSeparator();
        return static_cast<int32_t>(value);
    }

private:

    void SkipSeparator()
    {
        if (position_ < body_.size() && body_[position_] == kSeparator) {
            ++position_;
        }
    }

    const std::string& body_;
    size_t position_ = 0;
};

// Writes the fields of a body text: a non-empty field is preceded by a
// separator unless the body is still empty; an empty field is a lone separator.
class BodyWriter {
public:
    void WriteText(const std::string& text)
    {
        if (text.empty()) {
            body_ += kSeparator;
            return;
        }
        if (!body_.empty()) {
            body_ += kSeparator;
        }
        body_ += text;
    }

    // Lower-case hexadecimal without leading zeros; 0 is the empty field,
    // -1 is "-".
    void WriteNumber(int32_t value)
    {
        if (value == -1) {
            WriteText("-");
            return;
        }
        if (value == 0) {
            WriteText(std::string());
            return;
        }
        char digits[16];
        std::snprintf(digits, sizeof digits, "%lx", static_cast<unsigned long>(static_cast<uint32_t>(value)));
        WriteText(digits);
    }

    const std::string& body() const { return body_; }

private:
    std::string body_;
};

// The number fields before the property count: A1..A9 of the old body.
constexpr int kOldNumberCount = 9;
// The new body receives the inserted -1 after the sixth number and drops the ninth.
constexpr int kInsertAfter = 6;
constexpr int kDroppedNumber = 9;
constexpr int32_t kInsertedNumber = -1;

typedef std::map<std::string, std::string> PropertyMap;

PropertyMap ReadProperties(BodyReader& reader, int32_t count)
{
    PropertyMap properties;
    // The count of characters still to come; the loop also ends at the end of
    // the body and wherever a property consumes nothing, whatever the count says.
    int64_t remaining = count;
    while (remaining > 0 && !reader.AtEnd()) {
        const size_t start = reader.position();
        const int32_t keyLength = reader.ReadNumber();
        const std::string key = keyLength != 0 ? reader.ReadText() : std::string();
        const int32_t valueLength = reader.ReadNumber();
        const std::string value = valueLength != 0 ? reader.ReadText() : std::string();
        // A property cut short by the end of the body, or one that consumed
        // nothing, is not one the file holds.
        if (reader.position() == start || (keyLength != 0 && key.empty()) || (valueLength != 0 && value.empty())) {
            break;
        }
        properties.insert(PropertyMap::value_type(key, value));  // a later duplicate keeps the first value
        remaining -= static_cast<int64_t>(key.size() + value.size());
    }
    return properties;
}

void TransformProperties(PropertyMap& properties)
{
    const PropertyMap::iterator transport = properties.find(kTransportKey);
    if (transport != properties.end()) {
        // A TCP device speaks HTTP over TCP; every other transport is OBEX
        // over that physical transport.
        const std::string physical = transport->second;
        transport->second = physical == "TCP" ? "HTTP" : "OBEX";
        properties[kOtherTransportKey] = physical;
    }
    const PropertyMap::const_iterator privateData = properties.find(kPrivateDataKey);
    if (privateData != properties.end()) {
        properties[kNewPrivateDataKey] = privateData->second;
    }
}

// The body text of the file's bytes: up to the first NUL, at most the stored length.
bool ReadOldBody(const wchar_t* path, std::string& body)
{
    UniqueFile file(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return false;
    }
    const DWORD fileSize = ::GetFileSize(file.get(), nullptr);
    if (fileSize == INVALID_FILE_SIZE || fileSize > kMaxFileSize) {
        return false;
    }
    std::vector<uint8_t> bytes(fileSize);
    DWORD read = 0;
    if (fileSize != 0 && (!::ReadFile(file.get(), bytes.data(), fileSize, &read, nullptr) || read != fileSize)) {
        return false;
    }
    ByteView view(bytes.data(), bytes.size());
    uint32_t length = 0;
    if (!view.U32(0, length)) {
        return false;
    }
    // A length beyond the file reads what the file holds; the rest is zero.
    const size_t available = bytes.size() - kLengthSize;
    const size_t bodySize = length < available ? length : available;
    const char* text = reinterpret_cast<const char*>(bytes.data() + kLengthSize);
    size_t end = 0;
    while (end < bodySize && text[end] != '\0') {
        ++end;
    }
    body.assign(text, end);
    return true;
}

bool WriteNewFile(const std::wstring& path, const std::string& body)
{
    std::vector<uint8_t> bytes(kLengthSize + body.size() + kClosingZeroSize, 0);
    StoreU32(bytes.data(), static_cast<uint32_t>(body.size() + kClosingZeroSize));
    std::copy(body.begin(), body.end(), bytes.begin() + kLengthSize);
    // CREATE_NEW: a file that appeared meanwhile is another conversion's.
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return false;
    }
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    return ok && written == bytes.size();
}

} // namespace

std::string ConvertDeviceInfoBody(const std::string& oldBody)
{
    BodyReader reader(oldBody);
    BodyWriter writer;
    writer.WriteText(reader.ReadText());
    for (int number = 1; number <= kOldNumberCount; ++number) {
        const int32_t value = reader.ReadNumber();
        if (number == kDroppedNumber) {
            continue;
        }
        writer.WriteNumber(value);
        if (number == kInsertAfter) {
            writer.WriteNumber(kInsertedNumber);
        }
    }
    const int32_t count = reader.ReadNumber();
    PropertyMap properties = ReadProperties(reader, count);
    TransformProperties(properties);

    uint64_t characters = 0;
    for (const PropertyMap::value_type& property : properties) {
        characters += property.first.size() + property.second.size();
    }
    writer.WriteNumber(static_cast<int32_t>(characters));
    for (const PropertyMap::value_type& property : properties) {
        writer.WriteNumber(static_cast<int32_t>(property.first.size()));
        writer.WriteText(property.first);
        writer.WriteNumber(static_cast<int32_t>(property.second.size()));
        writer.WriteText(property.second);
    }
    return writer.body();
}

HRESULT ConvertDeviceInfoFile(const wchar_t* path)
{
    if (path == nullptr) {
        return CU_S_OK;
    }
    try {
        static const wchar_t kOldExtension[] = L".ipr";
        const size_t extensionLength = sizeof kOldExtension / sizeof kOldExtension[0] - 1;
        std::wstring target(path);
        if (target.size() >= extensionLength &&
            target.compare(target.size() - extensionLength, extensionLength, kOldExtension) == 0) {
            target.resize(target.size() - extensionLength);
        }
        if (target == path || ::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
            return CU_S_OK;
        }
        std::string oldBody;
        if (!ReadOldBody(path, oldBody)) {
            TkSSLog_Trace1(kUnit, __LINE__, "the device information file cannot be read");
            return CU_S_OK;
        }
        if (!WriteNewFile(target, ConvertDeviceInfoBody(oldBody))) {
            TkSSLog_Trace1(kUnit, __LINE__, "the new device information file cannot be written");
        }
    } catch (const std::bad_alloc&) {
        TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
    }
    return CU_S_OK;
}

} // namespace cu
