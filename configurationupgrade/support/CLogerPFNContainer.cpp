/*
 * Locates the product's logger library and redirects a table of function pointers to its exports.
 * The constructor fills the table with built-in functions; BindLogger then asks FindLoggerLibrary
 * for a path, loads the library and lets TakeExports overwrite the fields whose exports exist. The
 * atomic bound flag is set last and marks the table as complete, while bindLock_ keeps BindLogger
 * and Unbind from changing it at the same time. Unbind restores the built-in pointers before it
 * unloads the library.
 */
#include "configurationupgrade/support/CLogerPFNContainer.h"

#include "configurationupgrade/support/ErrorLog.h"
#include "configurationupgrade/support/ModuleInstance.h"

#include <cwchar>
#include <cwctype>

namespace cu {

namespace {

constexpr wchar_t kProductConfigurationFile[] = L"conn_install.cfg";
constexpr wchar_t kCustomerSection[] = L"Customer Identification";
constexpr wchar_t kProductGuidKey[] = L"ProductGUID";
constexpr wchar_t kClassIdKeyPrefix[] = L"CLSID\\";
constexpr wchar_t kProductPathValue[] = L"ProductPath";
// "ProductPath" is read into a text of at most 261 characters including the
// terminator.
constexpr size_t kProductPathValueCapacity = kLoggerPathCapacity + 1;

// A class identifier in its registry form "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}".
// Anything else is refused, so that the configuration file cannot steer the
// lookup to another registry key.
bool IsBracedGuid(const std::wstring& text)
{
    // Each # stands for one hexadecimal digit of either case; braces and hyphens must match
    // exactly. The pattern is 38 characters long, and the length test ahead of the loop keeps both
    // indexes in range.
    static const wchar_t kPattern[] = L"{########-####-####-####-############}";
    if (text.size() != std::wcslen(kPattern)) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const bool matches = kPattern[i] == L'#' ? std::iswxdigit(text[i]) != 0 : text[i] == kPattern[i];
        if (!matches) {
            return false;
        }
    }
    return true;
}

// Leaves field as it was when the module lacks the export, so an older or smaller library still
// gives a usable table: missing operations keep their built-in function, or stay null where there
// is none.
template <typename Function>
void TakeExport(HMODULE module, const char* name, Function& field)
{
    const FARPROC address = ::GetProcAddress(module, name);
    if (address != nullptr) {
        field = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
    }
}

} // namespace

CLogerPFNContainer::CLogerPFNContainer() noexcept : bound(0), ownModule(nullptr) { SetBuiltInValues(); }

CLogerPFNContainer::~CLogerPFNContainer() { Unbind(); }

void CLogerPFNContainer::SetBuiltInValues() noexcept
{
    pfnTkSSLog_Error = builtin::TkSSLog_Error;
    pfnTkSSLog_Error_L = builtin::TkSSLog_Error_L;
    pfnTkSSLog_Error_S = builtin::TkSSLog_Error_S;
    pfnTkSSLog_Error_SL = builtin::TkSSLog_Error_SL;
    pfnTkSSLog_ErrorLogDelete = builtin::TkSSLog_ErrorLogDelete;
    pfnTkSSLog_MusicalBackups = builtin::TkSSLog_MusicalBackups;
    pfnTkSSLog_Trace0 = builtin::TkSSLog_Trace0;
    pfnTkSSLog_Trace00 = builtin::TkSSLog_Trace00;
    pfnTkSSLog_Trace1 = builtin::TkSSLog_Trace1;
    pfnTkSSLog_BackupLogFile = builtin::TkSSLog_BackupLogFile;
    pfnTkSSLog_SetProfileID = builtin::TkSSLog_SetProfileID;
    pfnTkSSLog_GetProfileID = builtin::TkSSLog_GetProfileID;
    pfnTkSSLog_SetLogFileName = builtin::TkSSLog_SetLogFileName;
    pfnTkSSLog_SetLogFilePath = builtin::TkSSLog_SetLogFilePath;
    pfnTkSSLog_GetLogFilePath = builtin::TkSSLog_GetLogFilePath;
    // The options file operations have no built-in value: the entry points use
    // the built-in code while these stay empty.
    pfnTkSSLog_GetConfigFile = nullptr;
    pfnTkSSLog_SetConfigFile = nullptr;
    pfnTkSSLog_SetConfigFileWithPath = nullptr;
    pfnTkSSLog_GetConfigInt = nullptr;
    pfnTkSSLog_SetConfigInt = nullptr;
    pfnTkSSLog_GetConfigString = nullptr;
    pfnTkSSLog_SetConfigString = nullptr;
}

// Expects the fields to hold their built-in values already, since it replaces only what the module
// exports. The module must stay loaded for as long as these pointers are in the table.
void CLogerPFNContainer::TakeExports(HMODULE module) noexcept
{
    TakeExport(module, "TkSSLog_Error", pfnTkSSLog_Error);
    TakeExport(module, "TkSSLog_Error_L", pfnTkSSLog_Error_L);
    TakeExport(module, "TkSSLog_Error_S", pfnTkSSLog_Error_S);
    TakeExport(module, "TkSSLog_Error_SL", pfnTkSSLog_Error_SL);
    TakeExport(module, "TkSSLog_ErrorLogDelete", pfnTkSSLog_ErrorLogDelete);
    TakeExport(module, "TkSSLog_MusicalBackups", pfnTkSSLog_MusicalBackups);
    TakeExport(module, "TkSSLog_Trace0", pfnTkSSLog_Trace0);
    TakeExport(module, "TkSSLog_Trace00", pfnTkSSLog_Trace00);
    TakeExport(module, "TkSSLog_Trace1", pfnTkSSLog_Trace1);
    TakeExport(module, "TkSSLog_SetLogFileName", pfnTkSSLog_SetLogFileName);
    TakeExport(module, "TkSSLog_SetLogFilePath", pfnTkSSLog_SetLogFilePath);
    TakeExport(module, "TkSSLog_GetLogFilePath", pfnTkSSLog_GetLogFilePath);
    TakeExport(module, "TkSSLog_BackupLogFile", pfnTkSSLog_BackupLogFile);
    TakeExport(module, "TkSSLog_SetProfileID", pfnTkSSLog_SetProfileID);
    TakeExport(module, "TkSSLog_GetProfileID", pfnTkSSLog_GetProfileID);
    TakeExport(module, "TkSSLog_GetConfigFile", pfnTkSSLog_GetConfigFile);
    TakeExport(module, "TkSSLog_SetConfigFile", pfnTkSSLog_SetConfigFile);
    TakeExport(module, "TkSSLog_SetConfigFileWithPath", pfnTkSSLog_SetConfigFileWithPath);
    TakeExport(module, "TkSSLog_GetConfigInt", pfnTkSSLog_GetConfigInt);
    TakeExport(module, "TkSSLog_SetConfigInt", pfnTkSSLog_SetConfigInt);
    TakeExport(module, "TkSSLog_GetConfigString", pfnTkSSLog_GetConfigString);
    TakeExport(module, "TkSSLog_SetConfigString", pfnTkSSLog_SetConfigString);
}

void CLogerPFNContainer::BindLogger()
{
    // Once bound, a call costs one atomic read and no lock. The test is repeated under the lock
    // because another thread may have finished binding in the meantime.
    if (IsBound()) {
        return;
    }
    std::lock_guard<std::mutex> lock(bindLock_);
    if (IsBound()) {
        return;
    }
    HMODULE own = nullptr;
    GetModuleInstance(&own);
    ownModule = own;
    if (own != nullptr && !library) {
        std::wstring libraryPath;
        if (FindLoggerLibrary(own, libraryPath)) {
            // With this flag Windows looks for the library's own dependencies in the library's
            // directory instead of the directory of the running program.
            library.reset(::LoadLibraryExW(libraryPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
        }
    }
    if (!library) {
        // Not bound: the next logging call looks again.
        return;
    }
    TakeExports(library.get());
    // This must follow TakeExports: the release store pairs with the acquire load in IsBound, so a
    // thread that sees 1 also sees the replaced pointers.
    bound.store(1, std::memory_order_release);
}

// Goes from the module's directory to the configuration file, from there to a class identifier,
// and through its registry key to the product directory. libraryPath is set only at the very end,
// so it is empty after each failure.
bool CLogerPFNContainer::FindLoggerLibrary(HMODULE ownModule, std::wstring& libraryPath)
{
    libraryPath.clear();
    wchar_t moduleName[kLoggerPathCapacity] = {};
    const DWORD length = ::GetModuleFileNameW(ownModule, moduleName, static_cast<DWORD>(kLoggerPathCapacity));
    // A result equal to the buffer size means that the name was cut off, and a cut path would lead
    // to the wrong directory.
    if (length == 0 || length >= kLoggerPathCapacity) {
        return false;
    }
    std::wstring directory(moduleName, length);
    const size_t directoryEnd = directory.find_last_of(L"\\/:");
    directory = directoryEnd == std::wstring::npos ? std::wstring() : directory.substr(0, directoryEnd + 1);
    const std::wstring configuration = directory + kProductConfigurationFile;
    if (configuration.size() >= kLoggerPathCapacity) {
        return false;
    }

    wchar_t productGuid[kLoggerPathCapacity] = {};
    ::GetPrivateProfileStringW(kCustomerSection, kProductGuidKey, L"", productGuid,
                               static_cast<DWORD>(kLoggerPathCapacity), configuration.c_str());
    if (!IsBracedGuid(productGuid)) {
        return false;
    }

    UniqueRegKey key;
    const std::wstring keyName = std::wstring(kClassIdKeyPrefix) + productGuid;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
        return false;
    }
    // One character more than the value may take, so that a terminator always fits.
    wchar_t productPath[kProductPathValueCapacity + 1] = {};
    DWORD type = 0;
    // The size is in bytes: 261 characters make 522. A longer value makes the query fail instead
    // of being shortened.
    DWORD bytes = static_cast<DWORD>(kProductPathValueCapacity * sizeof(wchar_t));
    if (::RegQueryValueExW(key.get(), kProductPathValue, nullptr, &type, reinterpret_cast<BYTE*>(productPath),
                           &bytes) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return false;
    }
    // Registry strings may be stored without a terminator. A value of 20 bytes gets one at index
    // 10, and the largest, 522 bytes, at index 261, the last element of the array.
    productPath[bytes / sizeof(wchar_t)] = L'\0';
    const std::wstring product(productPath);
    // The library name has 12 characters including its leading backslash, so with the terminator a
    // product path of at most 247 fits.
    if (product.empty() || product.size() + std::wcslen(kLoggerLibraryName) + 1 > kLoggerPathCapacity) {
        return false;
    }
    libraryPath = product + kLoggerLibraryName;
    return true;
}

void CLogerPFNContainer::Unbind() noexcept
{
    std::lock_guard<std::mutex> lock(bindLock_);
    bound.store(0, std::memory_order_release);
    // The pointers must leave the library before reset unloads it, or a later logging call would
    // jump into unmapped code. The lock does not hold back threads already calling through the
    // table, so none may be logging at this point.
    SetBuiltInValues();
    library.reset();
    ownModule = nullptr;
}

CLogerPFNContainer& GetLoggerContainer()
{
    // Built on the first call, which C++ makes thread-safe, and destroyed at exit, where the
    // destructor unbinds.
    static CLogerPFNContainer container;
    return container;
}

} // namespace cu
