/*
 * Looks up a connector's identifier in an ini-style file, after a staged copy has had the chance
 * to replace that file. ReadInstalledConnectorId picks the file, runs
 * RefreshInstalledConnectorFile on it and parses the GUID only if the refresh did not fail, so a
 * lookup can write to disk as well as read. A non-null out is zeroed before the names are checked,
 * so an early exit leaves the null GUID.
 */
#include "configurationupgrade/connectors/InstalledConnectorLookup.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/storage/StoragePaths.h"
#include "configurationupgrade/support/IniFile.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <string>

namespace cu {

namespace {

constexpr const char* kUnit = "InstalledConnectorLookup";
constexpr const wchar_t* kInstalledConnectorFileName = L"conn_install.cfg";
// Bytes of the registry value naming the staged file.
constexpr DWORD kStagedPathBytes = 520;
// Characters of the "CLSID\{identifier}" key text, terminator included.
constexpr DWORD kClassKeyCapacity = 260;
constexpr const wchar_t* kClassKeyPrefix = L"CLSID\\";

} // namespace

GUID* ReadInstalledConnectorId(GUID* out, const char* connectorName, const char* libraryName, const char* iniPath,
                               HMODULE module)
{
    if (out == nullptr) {
        return nullptr;
    }
    *out = GUID{};
    if (connectorName == nullptr || libraryName == nullptr) {
        return out;
    }
    std::string file;
    if (iniPath != nullptr) {
        file = iniPath;
    } else {
        wchar_t name[MAX_PATH + 1] = {};
        const DWORD length = ::GetModuleFileNameW(module, name, MAX_PATH);
        // 0 means the call failed and MAX_PATH means the path was cut off, so 259 characters is
        // the longest path accepted.
        if (length == 0 || length >= MAX_PATH) {
            return out;
        }
        file = WideToUtf8(DirectoryOf(std::wstring(name, length)) + kInstalledConnectorFileName);
    }
    if (RefreshInstalledConnectorFile(connectorName, libraryName, file.c_str()) >= 0) {
        ReadGuidFromIni(out, connectorName, libraryName, file.c_str());
    }
    return out;
}

HRESULT RefreshInstalledConnectorFile(const char* connectorName, const char* libraryName, const char* targetPath)
{
    UniqueRegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kStagedConnectorFileKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
        return 1;
    }
    // The staged file's path; the value need not be terminated in the registry.
    wchar_t staged[kStagedPathBytes / sizeof(wchar_t) + 1] = {};
    DWORD type = 0;
    // The buffer holds 520 / 2 + 1 = 261 characters but only 520 bytes are offered, so the last
    // character stays zero and ends an unterminated value. A longer value makes the query fail.
    DWORD size = kStagedPathBytes;
    const LONG queried = ::RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(staged), &size);
    if (queried != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ) || staged[0] == L'\0') {
        return 0;
    }
    const std::wstring stagedPath = staged;
    const std::wstring target = Utf8ToWide(targetPath);

    // Is the connector that the staged file names registered already?
    wchar_t classKey[kClassKeyCapacity] = {};
    // The prefix takes 6 characters, which leaves 254 for the identifier and its terminator. If
    // the staged file lacks the entry, the key becomes "CLSID\INVALID GUID KEY", and the connector
    // counts as not registered unless such a key exists.
    const size_t prefixLength = std::wstring(kClassKeyPrefix).size();
    std::wstring(kClassKeyPrefix).copy(classKey, prefixLength);
    ::GetPrivateProfileStringW(Utf8ToWide(connectorName).c_str(), Utf8ToWide(libraryName).c_str(),
                               L"INVALID GUID KEY", classKey + prefixLength,
                               static_cast<DWORD>(kClassKeyCapacity - prefixLength), stagedPath.c_str());
    UniqueRegKey registeredClass;
    if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, classKey, 0, KEY_READ, registeredClass.put()) == ERROR_SUCCESS) {
        registeredClass.reset();
        ::CopyFileW(stagedPath.c_str(), target.c_str(), FALSE);
        return 1;
    }
    // Copying a file onto itself fails, and would be reported as an error below although the
    // target is already in place.
    if (stagedPath == target) {
        return 1;
    }
    if (!::CopyFileW(stagedPath.c_str(), target.c_str(), FALSE)) {
        return TkSSLog_Error_S(kUnit, __LINE__, targetPath != nullptr ? targetPath : "", CU_HR_E_FAIL);
    }
    return 0;
}

} // namespace cu
