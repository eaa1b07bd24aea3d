/*
 * Explains a failed upgrade call by examining the disk and the registry afterwards. ExplainFailure
 * picks the examination from the result code: old configuration, product installation, or the
 * system's own message for a Windows error. The checks run from the outside in and stop at the
 * first one that fails, so the text names the outermost cause. An empty string means that no cause
 * was found, for instance because the checks all pass by the time they run.
 */
#include "tools/cvupgrade/FailureCauses.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "tools/cvinspect/CInspectWorkspace.h"
#include "tools/cvinspect/InspectMessages.h"
#include "tools/cvinspect/ProfileFileReport.h"
#include "tools/cvinspect/TableFileReport.h"

#include <objbase.h>

#include <vector>

namespace cu {
namespace tools {

namespace {

using inspect::CInspectValue;

// False both for a missing path and for an existing file, so callers report the two alike.
bool IsDirectory(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsFile(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The common signature of the inspector's readers, which lets ReadCopy serve both file kinds. The
// returned string is empty on success.
typedef std::string (*FileReader)(const std::wstring&, CInspectValue&, std::vector<std::string>&);

// Reads a copy of path with one of the inspector's readers; "" when it reads,
// else why not. content receives what was read.
std::string ReadCopy(const std::wstring& path, FileReader reader, CInspectValue& content)
{
    // The workspace has to live until the reader returns, since the copy is made in it. The reader
    // opens that copy, not the original path.
    inspect::CInspectWorkspace workspace;
    DWORD error = workspace.Create();
    std::wstring copy;
    if (error == 0) {
        error = workspace.CopyIn(path, L"copy", &copy);
    }
    if (error != 0) {
        return inspect::Win32Message(error);
    }
    // The reader requires a place for its notes; they are dropped here because only the failure
    // text counts.
    std::vector<std::string> notes;
    return reader(copy, content, notes);
}

// Which of the checks of an old configuration fails: its directory, the
// profile's configuration directory, tables.itb (present, readable, with
// records), cvsync.psf (present, its header readable).
std::string ExplainOldConfiguration(const UpgradeRequest& request)
{
    const std::string oldText = WideToUtf8(request.oldDirectory);
    if (!IsDirectory(request.oldDirectory)) {
        return "--old " + oldText + ": directory missing";
    }
    const std::wstring configuration = request.oldDirectory + L"\\" + request.oldProfile + L".CFG";
    const std::string configurationText = WideToUtf8(configuration);
    if (!IsDirectory(configuration)) {
        return "--old-profile " + WideToUtf8(request.oldProfile) + ": profile missing (no directory " +
               configurationText + ")";
    }
    const std::wstring tables = configuration + L"\\tables.itb";
    if (!IsFile(tables)) {
        return configurationText + "\\tables.itb missing or unusable: the file does not exist";
    }
    CInspectValue content = CInspectValue::Object();
    std::string why = ReadCopy(tables, inspect::ReadTableFile, content);
    if (why.empty()) {
        const CInspectValue* dataFile = content.Find("dataFile");
        // A table file can be readable and still hold nothing, which counts as unusable too. If
        // the report has no dataFile entry, this check is passed over.
        if (dataFile != nullptr && dataFile->IntegerOf("records") <= 0) why = "it holds no records";
    }
    if (!why.empty()) {
        return configurationText + "\\tables.itb missing or unusable: " + why;
    }
    const std::wstring profiles = configuration + L"\\cvsync.psf";
    if (!IsFile(profiles)) {
        return configurationText + "\\cvsync.psf unusable: the file does not exist";
    }
    // Starts from a fresh object so that the table file's entries do not mix with those of the
    // profile file.
    content = CInspectValue::Object();
    why = ReadCopy(profiles, inspect::ReadProfileFile, content);
    if (!why.empty()) {
        return configurationText + "\\cvsync.psf unusable: " + why;
    }
    return std::string();
}

// The product's registration, then the files of its directory that the
// library loads first.
std::string ExplainProduct(const GUID& product)
{
    const std::string id = GuidText(product);
    std::wstring directory;
    if (!RegisteredProductPath(product, directory)) {
        return "product " + id + " is not registered (HKCR\\CLSID\\" + id + "\\ProductPath)";
    }
    if (!IsDirectory(directory)) {
        return "product " + id + ": its directory " + WideToUtf8(directory) + " is missing";
    }
    // The first missing file ends the search, so cvsyncEx.dll is named even when both are absent.
    for (const wchar_t* file : {L"cvsyncEx.dll", L"configurationupgrade.xml"}) {
        const std::wstring path = directory + L"\\" + file;
        if (!IsFile(path)) return "product " + id + ": " + WideToUtf8(path) + " is missing";
    }
    return std::string();
}

} // namespace

std::string GuidText(const GUID& id)
{
    // The braced form of a GUID takes 38 characters and a terminator, so 40 is enough.
    wchar_t text[40] = {};
    ::StringFromGUID2(id, text, 40);
    return WideToUtf8(text);
}

bool RegisteredProductPath(const GUID& product, std::wstring& path)
{
    const std::wstring key = L"CLSID\\" + Utf8ToWide(GuidText(product));
    UniqueRegKey handle;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, handle.put()) != ERROR_SUCCESS) {
        return false;
    }
    DWORD type = 0;
    DWORD size = 0;
    // The first query asks only for type and size. Values that are not strings, or are shorter
    // than one character, count as not registered.
    if (::RegQueryValueExW(handle.get(), L"ProductPath", nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size < sizeof(wchar_t)) {
        return false;
    }
    // The size is in bytes, and registry strings may be stored without a terminator. The extra
    // zeroed element supplies one: 10 bytes give 5 characters plus 1.
    std::vector<wchar_t> value(size / sizeof(wchar_t) + 1, L'\0');
    if (::RegQueryValueExW(handle.get(), L"ProductPath", nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                           &size) != ERROR_SUCCESS) {
        return false;
    }
    // Trailing separators are cut so that callers can append "\\" and a file name: "C:\Product\"
    // becomes "C:\Product". A value made only of separators ends up empty and is reported as not
    // registered.
    path = value.data();
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return !path.empty();
}

std::string ExplainFailure(HRESULT hr, const UpgradeRequest& request)
{
    switch (hr) {
    case CU_E_OLD_CONFIGURATION: return ExplainOldConfiguration(request);
    // These three codes share one examination, which checks the registration first and then the
    // installed files.
    case CU_E_INVALID_ARGUMENT:
    case CU_E_PRODUCT_NOT_REGISTERED:
    case CU_E_DESCRIPTION_NOT_LOADED: return ExplainProduct(request.product);
    default: break;
    }
    // Matches failure codes of the Win32 facility, whose low 16 bits carry the system error:
    // 0x80070005 holds error 5.
    if ((static_cast<unsigned long>(hr) & 0xFFFF0000UL) == 0x80070000UL) {
        return inspect::SystemText(static_cast<DWORD>(hr));
    }
    return std::string();
}

} // namespace tools
} // namespace cu
