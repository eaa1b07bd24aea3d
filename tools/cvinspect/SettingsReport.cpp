/*
 * Reads three kinds of settings file into report values, with one function for each kind and no
 * state shared between them. Storages and runtime settings are loaded whole by a library object,
 * which is then walked in its own order. INI files are asked for their section names and then for
 * the lines of each section, through a buffer that grows until the answer fits. A failure returns
 * its text at once and leaves in content the members set up to then.
 */
#include "tools/cvinspect/SettingsReport.h"

#include "configurationupgrade/storage/CConfigRuntimeSettingsManager.h"
#include "configurationupgrade/storage/CDataStorage.h"
#include "configurationupgrade/storage/StoragePaths.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tools/cvinspect/InspectMessages.h"

#include <wrl/client.h>

#include <new>
#include <vector>

namespace cu {
namespace inspect {

namespace {

using Value = CInspectValue;

// The most characters an INI read may take: beyond it a file is not a
// settings file that the product wrote.
constexpr DWORD kIniReadLimit = 16u * 1024u * 1024u;

// A private instance of the runtime settings store: the process-wide one is
// for the upgrade, and a reader must start empty for every file.
class RuntimeSettingsFile : public CConfigRuntimeSettingsManager {
public:
    RuntimeSettingsFile() = default;
};

// A multi-string ("a\0b\0\0") read by an INI service that answers size - 2
// when the buffer is too small.
template <typename Read>
bool ReadMultiString(Read read, std::vector<std::wstring>& out)
{
    // The size grows by four from 4096 and reaches the limit exactly after six steps (4096 * 4^6 =
    // 16777216). A buffer of the full limit is thus still tried before the function gives up.
    DWORD size = 4096;
    std::vector<wchar_t> buffer;
    for (;;) {
        buffer.assign(size, L'\0');
        const DWORD length = read(buffer.data(), size);
        // An answer of size - 2 means cut off, so just a shorter one is accepted: with 4096, a
        // length of 4093 passes and 4094 reads again. A text that happens to fit exactly costs one
        // more call and loses nothing.
        if (length + 2 < size) {
            buffer.resize(length);
            break;
        }
        if (size >= kIniReadLimit) {
            return false;
        }
        size *= 4;
    }
    size_t start = 0;
    // Runs one step past the last character so that the end closes a string as a null does; the
    // end test comes first and guards buffer[i]. "a\0b" gives "a" at i = 1 and "b" at i = 3. Empty
    // strings between or after nulls are skipped.
    for (size_t i = 0; i <= buffer.size(); ++i) {
        if (i == buffer.size() || buffer[i] == L'\0') {
            if (i > start) out.emplace_back(buffer.data() + start, i - start);
            start = i + 1;
        }
    }
    return true;
}

} // namespace

std::string ReadDataStorageFile(const std::wstring& path, CInspectValue& content)
{
    // The nothrow form answers null when memory runs out, which the next line turns into a text
    // like the other failures.
    Microsoft::WRL::ComPtr<CDataStorage> storage(new (std::nothrow) CDataStorage());
    if (!storage) {
        return "out of memory";
    }
    const HRESULT hr = storage->Load(WideToUtf8(path).c_str(), false, true);
    if (FAILED(hr)) {
        return "not a settings storage: " + ResultMessage(hr);
    }
    Value& sections = content.Set("sections", Value::Array());
    for (const auto& section : storage->GetValues()) {
        Value s = Value::Object();
        s.Set("name", Value::Text(DisplayText(section.first)));
        Value& values = s.Set("values", Value::Array());
        for (const auto& entry : section.second) {
            Value e = Value::Object();
            e.Set("key", Value::Text(DisplayText(entry.first)));
            // KeyValueText gets the stored key and not its display form, because the key decides
            // whether the value is masked.
            e.Set("value", KeyValueText(entry.first, entry.second));
            values.Append(std::move(e));
        }
        sections.Append(std::move(s));
    }
    return std::string();
}

std::string ReadIniFile(const std::wstring& path, CInspectValue& content)
{
    std::vector<std::wstring> names;
    // path must be a full path: the profile functions look for a bare file name in the Windows
    // directory. A file without sections answers length 0 and leads to an empty "sections" array.
    const bool namesRead = ReadMultiString(
        [&](wchar_t* buffer, DWORD size) { return ::GetPrivateProfileSectionNamesW(buffer, size, path.c_str()); },
        names);
    if (!namesRead) {
        return "too large for a settings file";
    }
    Value& sections = content.Set("sections", Value::Array());
    for (const std::wstring& name : names) {
        // New for each section, because ReadMultiString appends to what the vector holds.
        std::vector<std::wstring> lines;
        if (!ReadMultiString(
                [&](wchar_t* buffer, DWORD size) {
                    return ::GetPrivateProfileSectionW(name.c_str(), buffer, size, path.c_str());
                },
                lines)) {
            return "too large for a settings file";
        }
        Value s = Value::Object();
        s.Set("name", Value::Text(WideToUtf8(name)));
        Value& entries = s.Set("entries", Value::Array());
        for (const std::wstring& line : lines) {
            Value e = Value::Object();
            // The first equals sign divides the line, so "a=b=c" has the key "a" and the value
            // "b=c", and "a=" has an empty value, which differs from the null of a line without
            // the sign.
            const size_t equals = line.find(L'=');
            if (equals == std::wstring::npos) {
                e.Set("key", Value::Text(WideToUtf8(line)));
                e.Set("value", Value());
            } else {
                const std::string key = WideToUtf8(line.substr(0, equals));
                e.Set("key", Value::Text(key));
                e.Set("value", KeyValueText(key, WideToUtf8(line.substr(equals + 1))));
            }
            entries.Append(std::move(e));
        }
        sections.Append(std::move(s));
    }
    return std::string();
}

std::string ReadRuntimeSettingsFile(const std::wstring& path, CInspectValue& content)
{
    RuntimeSettingsFile settings;
    // DirectoryOf leaves the closing backslash on, which is taken off below:
    // "C:\work\Settings.cfg" gives "C:\work" and "Settings.cfg". An empty directory is passed on
    // as it is, since size() - 1 would wrap around.
    const std::wstring directory = DirectoryOf(path);
    const std::wstring name = FileNameOf(path);
    // Load joins directory and name with a backslash of its own.
    const std::wstring bare = directory.empty() ? directory : directory.substr(0, directory.size() - 1);
    const HRESULT hr = settings.Load(bare.c_str(), name.c_str());
    if (FAILED(hr)) {
        return "not a runtime settings file: " + ResultMessage(hr);
    }
    Value& globals = content.Set("globals", Value::Array());
    // Keys of this file are numbers and not names, so KeyValueText, which judges a key by its
    // name, has no part here.
    for (const auto& pair : settings.Globals()) {
        Value g = Value::Object();
        g.Set("key", Value::Integer(pair.first));
        g.Set("value", Value::Integer(pair.second));
        globals.Append(std::move(g));
    }
    Value& sections = content.Set("sections", Value::Array());
    for (const auto& section : settings.Sections()) {
        Value s = Value::Object();
        s.Set("number", Value::Integer(section.first));
        Value& values = s.Set("values", Value::Array());
        for (const auto& pair : section.second) {
            Value v = Value::Object();
            v.Set("key", Value::Integer(pair.first));
            v.Set("value", Value::Integer(pair.second));
            values.Append(std::move(v));
        }
        sections.Append(std::move(s));
    }
    Value& strings = content.Set("strings", Value::Array());
    for (const auto& entry : settings.Strings()) {
        Value s = Value::Object();
        s.Set("key", Value::Integer(entry.first));
        // These texts are wide, unlike those of CDataStorage, and are converted on the way into
        // the report.
        s.Set("text", Value::Text(WideToUtf8(entry.second)));
        strings.Append(std::move(s));
    }
    return std::string();
}

} // namespace inspect
} // namespace cu
