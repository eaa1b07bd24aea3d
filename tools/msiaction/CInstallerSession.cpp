/*
 * Turns requests on an installation handle into calls of the Windows Installer API. Properties and
 * formatted texts come back as strings through one shared loop that negotiates the buffer size;
 * log lines, action data and progress go out as short-lived records through one sending method. A
 * message whose record cannot be created is dropped without an error. The only state kept besides
 * the handle is whether the installer has been told that the action moves the progress bar itself.
 */
#include "tools/msiaction/CInstallerSession.h"

#include "configurationupgrade/support/TextConversion.h"

#include <vector>

namespace cu {
namespace msiaction {

namespace {

// Owns a record handle of the installer.
class UniqueRecord {
public:
    // The handle is 0 when the installer cannot create the record, so users test get() first. A
    // record of 0 fields still has field 0, the format text.
    explicit UniqueRecord(unsigned int fields) : record_(::MsiCreateRecord(fields)) {}
    ~UniqueRecord()
    {
        if (record_ != 0) {
            ::MsiCloseHandle(record_);
        }
    }
    // A copy would close the same handle a second time.
    UniqueRecord(const UniqueRecord&) = delete;
    UniqueRecord& operator=(const UniqueRecord&) = delete;
    MSIHANDLE get() const { return record_; }

private:
    MSIHANDLE record_;
};

// A text that the installer hands out by size negotiation: read (buffer,
// length in characters, in and out) answers ERROR_MORE_DATA with the length
// needed when the buffer is too small. Empty on any other failure.
template <typename Read>
std::wstring ReadText(const Read& read)
{
    std::vector<wchar_t> buffer(MAX_PATH, L'\0');
    // Bounded, because the text may grow between two calls; after the third refusal the result is
    // empty.
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD length = static_cast<DWORD>(buffer.size());
        const UINT status = read(buffer.data(), &length);
        if (status == ERROR_SUCCESS) {
            return std::wstring(buffer.data(), length);
        }
        if (status != ERROR_MORE_DATA) {
            break;
        }
        // The length reported leaves out the terminator. A text of 300 characters is refused by
        // the first buffer of 260, comes back with 300 and is read into 301.
        buffer.assign(length + 1, L'\0');
    }
    return std::wstring();
}

} // namespace

std::wstring EscapeFormattedText(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (const wchar_t c : text) {
        // Works character by character, so "[a]" becomes "[\[]a[\]]" and the brackets it adds are
        // not escaped again.
        if (c == L'[' || c == L']' || c == L'{' || c == L'}') {
            out += L"[\\";
            out += c;
            out += L']';
        } else {
            out += c;
        }
    }
    return out;
}

std::wstring CInstallerSession::Property(const wchar_t* name) const
{
    return ReadText(
        [this, name](wchar_t* buffer, DWORD* length) { return ::MsiGetPropertyW(install_, name, buffer, length); });
}

bool CInstallerSession::SetProperty(const wchar_t* name, const std::wstring& value)
{
    return ::MsiSetPropertyW(install_, name, value.c_str()) == ERROR_SUCCESS;
}

std::wstring CInstallerSession::Format(const std::wstring& formatted) const
{
    UniqueRecord record(0);
    // The text goes in unescaped, since resolving its brackets is the purpose here.
    if (record.get() == 0 || ::MsiRecordSetStringW(record.get(), 0, formatted.c_str()) != ERROR_SUCCESS) {
        return std::wstring();
    }
    return ReadText([this, &record](wchar_t* buffer, DWORD* length) {
        return ::MsiFormatRecordW(install_, record.get(), buffer, length);
    });
}

void CInstallerSession::Message(INSTALLMESSAGE kind, MSIHANDLE record)
{
    // The answer says which button a user pressed; these messages offer none.
    ::MsiProcessMessage(install_, kind, record);
}

void CInstallerSession::Info(const std::string& text)
{
    UniqueRecord record(0);
    // Two escapes in this order: control characters first, then the installer's own brackets and
    // braces on the finished line.
    const std::wstring line = Utf8ToWide(kLogLinePrefix + EscapeLineText(text));
    if (record.get() != 0 && ::MsiRecordSetStringW(record.get(), 0, EscapeFormattedText(line).c_str()) == 0) {
        Message(INSTALLMESSAGE_INFO, record.get());
    }
}

void CInstallerSession::ActionData(const std::string& text)
{
    UniqueRecord record(1);
    const std::wstring line = Utf8ToWide(EscapeLineText(text));
    if (record.get() != 0 && ::MsiRecordSetStringW(record.get(), 1, EscapeFormattedText(line).c_str()) == 0) {
        Message(INSTALLMESSAGE_ACTIONDATA, record.get());
    }
}

void CInstallerSession::ReserveProgressTicks(int ticks)
{
    // Field 1 selects the kind of progress message: 3 adds the ticks in field 2 to the expected
    // total, 2 (in AdvanceProgress) moves the bar by them.
    UniqueRecord record(2);
    if (record.get() != 0) {
        ::MsiRecordSetInteger(record.get(), 1, 3);
        ::MsiRecordSetInteger(record.get(), 2, ticks);
        Message(INSTALLMESSAGE_PROGRESS, record.get());
    }
}

void CInstallerSession::AdvanceProgress(int ticks)
{
    if (!progressStarted_) {
        // Action information: the action moves the bar with explicit
        // increments, not per action data message.
        UniqueRecord info(3);
        if (info.get() != 0) {
            ::MsiRecordSetInteger(info.get(), 1, 1);
            ::MsiRecordSetInteger(info.get(), 2, 0);
            ::MsiRecordSetInteger(info.get(), 3, 0);
            Message(INSTALLMESSAGE_PROGRESS, info.get());
        }
        // Set even when the record could not be made, so the announcement is tried once per
        // session object.
        progressStarted_ = true;
    }
    // A call with 0 ticks therefore only makes the announcement.
    if (ticks <= 0) {
        return;
    }
    UniqueRecord record(2);
    if (record.get() != 0) {
        ::MsiRecordSetInteger(record.get(), 1, 2);
        ::MsiRecordSetInteger(record.get(), 2, ticks);
        Message(INSTALLMESSAGE_PROGRESS, record.get());
    }
}

} // namespace msiaction
} // namespace cu
