#include "configurationupgrade/support/UpgradeRecord.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <cstdio>
#include <cstring>

namespace cu {

namespace {

struct KindWord {
    UpgradeRecordKind kind;
    const char* word;
};

constexpr KindWord kKindWords[] = {
    {UpgradeRecordKind::Started, "started"},   {UpgradeRecordKind::Old, "old"},
    {UpgradeRecordKind::New, "new"},           {UpgradeRecordKind::Created, "created"},
    {UpgradeRecordKind::Replaced, "replaced"}, {UpgradeRecordKind::SetAside, "setaside"},
    {UpgradeRecordKind::Holder, "holder"},     {UpgradeRecordKind::Warning, "warning"},
    {UpgradeRecordKind::Complete, "complete"},
};

const char* WordOf(UpgradeRecordKind kind)
{
    for (const KindWord& entry : kKindWords) {
        if (entry.kind == kind) {
            return entry.word;
        }
    }
    return nullptr;
}

UpgradeRecordKind KindOf(const std::string& word)
{
    for (const KindWord& entry : kKindWords) {
        if (word == entry.word) {
            return entry.kind;
        }
    }
    return UpgradeRecordKind::Unknown;
}

std::string Escape(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == '%' || byte == 0x7F) {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

std::string Unescape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
            HexDigitValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::string> SplitFields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(Unescape(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

UpgradeRecordEntry ParseLine(const std::string& line)
{
    const std::vector<std::string> fields = SplitFields(line);
    UpgradeRecordEntry entry;
    entry.kind = KindOf(fields[0]);
    auto field = [&](size_t i) { return i < fields.size() ? fields[i] : std::string(); };
    switch (entry.kind) {
    case UpgradeRecordKind::Started:
        entry.text = field(1);
        entry.processId = static_cast<uint32_t>(std::strtoul(field(2).c_str(), nullptr, 10));
        break;
    case UpgradeRecordKind::Old:
    case UpgradeRecordKind::New:
    case UpgradeRecordKind::Created:
    case UpgradeRecordKind::Replaced:
    case UpgradeRecordKind::SetAside:
    case UpgradeRecordKind::Holder:
        entry.path = Utf8ToWide(field(1));
        entry.other = Utf8ToWide(field(2));
        break;
    case UpgradeRecordKind::Warning:
    case UpgradeRecordKind::Complete:
        entry.text = field(1);
        break;
    case UpgradeRecordKind::Unknown:
        entry.text = fields[0];
        break;
    }
    return entry;
}

std::wstring JoinName(const std::wstring& directory, const std::wstring& name)
{
    if (directory.empty() || directory.back() == L'\\' || directory.back() == L'/') {
        return directory + name;
    }
    return directory + L"\\" + name;
}

bool IsLink(const std::wstring& file)
{
    const DWORD attributes = ::GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

HRESULT LastError() { return ResultFromWin32(static_cast<long>(::GetLastError())); }

} // namespace

std::wstring UpgradeJournalPath(const std::wstring& directory, const std::wstring& profile)
{
    return JoinName(directory, profile + kUpgradeJournalSuffix);
}

std::wstring UpgradeRecordPath(const std::wstring& directory, const std::wstring& profile)
{
    return JoinName(directory, profile + L".CFG\\" + kUpgradeRecordFileName);
}

std::vector<std::string> UpgradeRecord::Warnings() const
{
    std::vector<std::string> warnings;
    for (const UpgradeRecordEntry& entry : entries) {
        if (entry.kind == UpgradeRecordKind::Warning) {
            warnings.push_back(entry.text);
        }
    }
    return warnings;
}

HRESULT ReadUpgradeRecord(const std::wstring& file, UpgradeRecord& out)
{
    out = UpgradeRecord();
    if (IsLink(file)) {
        return ResultFromWin32(ERROR_INVALID_DATA);
    }
    UniqueFile handle(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) {
        return LastError();
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle.get(), &size)) {
        return LastError();
    }
    if (size.QuadPart > kUpgradeRecordMaxBytes) {
        return ResultFromWin32(ERROR_INVALID_DATA);
    }
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty() && (!::ReadFile(handle.get(), &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                           read != bytes.size())) {
        return Failed(LastError()) ? LastError() : ResultFromWin32(ERROR_READ_FAULT);
    }
    size_t start = 0;
    bool first = true;
    for (;;) {
        const size_t end = bytes.find('\n', start);
        if (end == std::string::npos) {
            break; // a line without its LF was cut short
        }
        const std::string line = bytes.substr(start, end - start);
        const size_t lineStart = start;
        start = end + 1;
        if (first) {
            if (line != kUpgradeRecordHeader) {
                return ResultFromWin32(ERROR_INVALID_DATA);
            }
            first = false;
            continue;
        }
        if (line.empty()) {
            continue;
        }
        UpgradeRecordEntry entry = ParseLine(line);
        entry.offset = static_cast<uint32_t>(lineStart);
        if (entry.kind == UpgradeRecordKind::Complete) {
            out.complete = true;
        }
        out.entries.push_back(std::move(entry));
    }
    if (first) {
        return ResultFromWin32(ERROR_INVALID_DATA);
    }
    return CU_S_OK;
}

std::string FormatUpgradeRecordLine(const UpgradeRecordEntry& entry)
{
    std::string line;
    const char* word = WordOf(entry.kind);
    line = word != nullptr ? word : Escape(entry.text);
    auto add = [&line](const std::string& field) {
        line += '\t';
        line += Escape(field);
    };
    switch (entry.kind) {
    case UpgradeRecordKind::Started:
        add(entry.text);
        add(std::to_string(entry.processId));
        break;
    case UpgradeRecordKind::Old:
    case UpgradeRecordKind::New:
    case UpgradeRecordKind::Created:
    case UpgradeRecordKind::Holder:
        add(WideToUtf8(entry.path));
        break;
    case UpgradeRecordKind::Replaced:
    case UpgradeRecordKind::SetAside:
        add(WideToUtf8(entry.path));
        add(WideToUtf8(entry.other));
        break;
    case UpgradeRecordKind::Warning:
    case UpgradeRecordKind::Complete:
        add(entry.text);
        break;
    case UpgradeRecordKind::Unknown:
        break;
    }
    line += '\n';
    return line;
}

HRESULT CUpgradeRecordWriter::Create(const std::wstring& file)
{
    Close();
    // Made before the file, so that nothing between the file's creation and
    // its first line can fail for want of memory and leave it behind.
    std::string header = kUpgradeRecordHeader;
    header += '\n';
    // CREATE_NEW fails on any entry of that name, a link included: nothing is
    // written through one.
    file_.reset(::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file_) {
        return LastError();
    }
    const HRESULT hr = WriteText(header);
    if (Failed(hr)) {
        Close();
        ::DeleteFileW(file.c_str());
    }
    return hr;
}

HRESULT CUpgradeRecordWriter::OpenForAppend(const std::wstring& file)
{
    Close();
    UpgradeRecord existing;
    HRESULT hr = ReadUpgradeRecord(file, existing);
    if (Failed(hr)) {
        return hr;
    }
    UniqueFile handle(::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) {
        return LastError();
    }
    // A line cut short by a stopped writer is cut off, so that it is never
    // read as an entry (its path may be cut too) and the next entry starts
    // right after the last whole line.
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle.get(), &size) || size.QuadPart > kUpgradeRecordMaxBytes) {
        return Failed(LastError()) ? LastError() : ResultFromWin32(ERROR_INVALID_DATA);
    }
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!bytes.empty() && (!::ReadFile(handle.get(), &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                           read != bytes.size())) {
        return ResultFromWin32(ERROR_READ_FAULT);
    }
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(bytes.rfind('\n') + 1);
    if (!::SetFilePointerEx(handle.get(), end, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle.get())) {
        return LastError();
    }
    file_ = std::move(handle);
    return CU_S_OK;
}

HRESULT CUpgradeRecordWriter::Append(const UpgradeRecordEntry& entry)
{
    if (!file_) {
        return CU_E_INVALID_ARGUMENT;
    }
    return WriteText(FormatUpgradeRecordLine(entry));
}

HRESULT CUpgradeRecordWriter::Truncate(uint32_t size)
{
    if (!file_) {
        return CU_E_INVALID_ARGUMENT;
    }
    LARGE_INTEGER end{};
    end.QuadPart = size;
    if (!::SetFilePointerEx(file_.get(), end, nullptr, FILE_BEGIN) || !::SetEndOfFile(file_.get())) {
        return LastError();
    }
    return CU_S_OK;
}

HRESULT CUpgradeRecordWriter::WriteText(const std::string& text)
{
    DWORD written = 0;
    if (!::WriteFile(file_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
        return LastError();
    }
    if (written != text.size()) {
        return ResultFromWin32(ERROR_WRITE_FAULT);
    }
    return CU_S_OK;
}

UpgradeRecordEntry RecordStarted(const std::string& time, uint32_t processId)
{
    UpgradeRecordEntry entry;
    entry.kind = UpgradeRecordKind::Started;
    entry.text = time;
    entry.processId = processId;
    return entry;
}

UpgradeRecordEntry RecordPath(UpgradeRecordKind kind, const std::wstring& path, const std::wstring& other)
{
    UpgradeRecordEntry entry;
    entry.kind = kind;
    entry.path = path;
    entry.other = other;
    return entry;
}

UpgradeRecordEntry RecordWarning(const std::string& text)
{
    UpgradeRecordEntry entry;
    entry.kind = UpgradeRecordKind::Warning;
    entry.text = text;
    return entry;
}

UpgradeRecordEntry RecordComplete(const std::string& time)
{
    UpgradeRecordEntry entry;
    entry.kind = UpgradeRecordKind::Complete;
    entry.text = time;
    return entry;
}

std::string UpgradeRecordTimeNow()
{
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    char text[32] = {};
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    return text;
}

} // namespace cu
