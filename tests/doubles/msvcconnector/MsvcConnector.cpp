// A connector library as a team using Microsoft's C++ compiler would build it:
// compiled for the MSVC ABI (clang, --target=i686-pc-windows-msvc) against the
// library's own interface headers, so that its view of the slots cannot drift
// from the DLL's, and linked without any C or C++ runtime. The few runtime
// pieces it needs are here: the entry point, the allocation functions (on the
// process heap, where Microsoft's runtime allocates and frees), the handler
// for a pure virtual call.
//
// Every operation of the handler contract that it receives, and every answer
// of the callbacks it makes into the upgrade information, the settings
// storages and the folders, is written as one line to the trace file
// "msvcconnector.trace" beside the library: the name first, then tab-separated
// key=value fields ("handler=N" numbers the handlers in the order they were
// made; "result=0x........" is an answer). Names without a point are the
// operations the library received; "info.", "source.", "target.", "folder.",
// "replacement.", "sourceFolders." and "targetFolders." name its calls; the
// line "delete[]" is its runtime's delete[] of a default-section buffer, with
// "result=ok" or "result=failed" and the error.
//
// What the handler does:
//   Initialize        asks the information for everything it offers (a
//                     length too small first), keeps both storages;
//   GetOldUserName    the old default-section "Username" (ANSI code page),
//                     second name "MSVC second";
//   UpgradeSettings   asks the old storage who it is, copies "" "Username",
//                     "Sample" "Server" and "Sample" "PollMinutes" (as
//                     "PollSeconds", times 60), tries a missing key and a write
//                     to the old storage, writes and reads back the default
//                     section's "UpgradedBy" = "msvcconnector" and "DataType";
//   UpgradeFolder     reads the folder, writes "MsvcConnector" "Key" = the
//                     folder key into the folder's new folder area, and by key:
//                     "move:NAME" fills the replacement with the folder's
//                     values and NAME (0x00043C1A), "rename:NAME" renames the
//                     folder (0), anything else keeps it (0);
//   TranslateHistoryId "msvc:" + the old id; an id beginning with "stop"
//                     answers 0x80004001 (not implemented).
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/connectors/IConnectorUpgradeHandler.h"
#include "configurationupgrade/connectors/IConnectorUpgradeInfo.h"
#include "configurationupgrade/storage/StorageInterfaces.h"

#include <objbase.h>
#include <windows.h>

namespace {

// The runtime's pieces -------------------------------------------------------

wchar_t g_tracePath[MAX_PATH + 32] = {};
unsigned g_handlers = 0;

// A tag for the allocations that may fail: new (kNoThrow) T answers null.
struct NoThrowTag {};
constexpr NoThrowTag kNoThrow{};

size_t TextLength(const char* text)
{
    size_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return length;
}

bool StartsWith(const char* text, const char* prefix)
{
    for (; *prefix != '\0'; ++prefix, ++text) {
        if (*text != *prefix) {
            return false;
        }
    }
    return true;
}

bool SameId(const GUID& a, const GUID& b)
{
    const unsigned char* x = reinterpret_cast<const unsigned char*>(&a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(&b);
    for (size_t i = 0; i < sizeof(GUID); ++i) {
        if (x[i] != y[i]) {
            return false;
        }
    }
    return true;
}

// {00000000-0000-0000-C000-000000000046}
constexpr GUID kIUnknownId = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The trace -------------------------------------------------------------------

// One line of the trace, built in place and appended to the file by Write.
class Line {
public:
    Line(const char* name, unsigned handler)
    {
        Append(name);
        if (handler != 0) {
            Unsigned("handler", handler);
        }
    }

    Line& Text(const char* key, const char* value)
    {
        Key(key);
        Append(value != nullptr ? value : "<null>");
        return *this;
    }
    Line& Wide(const char* key, const wchar_t* value)
    {
        Key(key);
        if (value == nullptr) {
            Append("<null>");
            return *this;
        }
        const int room = static_cast<int>(sizeof(text_) - 1 - length_);
        const int written = ::WideCharToMultiByte(CP_UTF8, 0, value, -1, text_ + length_, room, nullptr, nullptr);
        // written counts the terminator; a text that does not fit is left out.
        length_ += written > 0 ? static_cast<size_t>(written - 1) : 0;
        text_[length_] = '\0';
        return *this;
    }
    Line& Result(HRESULT hr) { return Hex("result", static_cast<uint32_t>(hr)); }
    Line& Hex(const char* key, uint32_t value)
    {
        Key(key);
        char digits[11] = {'0', 'x'};
        for (int i = 0; i < 8; ++i) {
            digits[2 + i] = "0123456789ABCDEF"[(value >> (28 - 4 * i)) & 0xF];
        }
        digits[10] = '\0';
        Append(digits);
        return *this;
    }
    Line& Unsigned(const char* key, uint32_t value)
    {
        Key(key);
        AppendDecimal(value);
        return *this;
    }
    Line& Signed(const char* key, int32_t value)
    {
        Key(key);
        if (value < 0) {
            Append("-");
            AppendDecimal(0u - static_cast<uint32_t>(value));
        } else {
            AppendDecimal(static_cast<uint32_t>(value));
        }
        return *this;
    }
    Line& Id(const char* key, const GUID& id)
    {
        wchar_t text[40] = {};
        if (::StringFromGUID2(id, text, 40) == 0) {
            return Text(key, "<bad>");
        }
        return Wide(key, text);
    }
    Line& Given(const char* key, const void* pointer) { return Text(key, pointer != nullptr ? "given" : "null"); }
    Line& YesNo(const char* key, bool value) { return Text(key, value ? "yes" : "no"); }

    // Appends the line to the trace file (opened and closed for each line,
    // so that what was written stays when the process ends at any point).
    void Write()
    {
        Append("\n");
        const HANDLE file = ::CreateFileW(g_tracePath, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return;
        }
        DWORD written = 0;
        // A line that cannot be written is missing from the trace, which the tests see.
        ::WriteFile(file, text_, static_cast<DWORD>(length_), &written, nullptr);
        ::CloseHandle(file);
    }

private:
    void Key(const char* key)
    {
        Append("\t");
        Append(key);
        Append("=");
    }
    void Append(const char* text)
    {
        for (; *text != '\0' && length_ + 1 < sizeof(text_); ++text) {
            text_[length_++] = *text;
        }
        text_[length_] = '\0';
    }
    void AppendDecimal(uint32_t value)
    {
        char digits[11];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        char text[11];
        for (int i = 0; i < count; ++i) {
            text[i] = digits[count - 1 - i];
        }
        text[count] = '\0';
        Append(text);
    }

    char text_[1024] = {};
    size_t length_ = 0;
};

} // namespace

// Microsoft's runtime allocates from the process heap and its delete and
// delete[] free there: so do these. delete[] writes what HeapFree answered.
void* operator new(size_t size, NoThrowTag) noexcept
{
    return ::HeapAlloc(::GetProcessHeap(), 0, size == 0 ? 1 : size);
}
void operator delete(void* block) noexcept
{
    if (block != nullptr) {
        ::HeapFree(::GetProcessHeap(), 0, block);
    }
}
void operator delete(void* block, size_t) noexcept { operator delete(block); }
void operator delete[](void* block) noexcept
{
    if (block == nullptr) {
        return;
    }
    const BOOL freed = ::HeapFree(::GetProcessHeap(), 0, block);
    const DWORD error = freed ? 0 : ::GetLastError();
    Line line("delete[]", 0);
    line.Text("result", freed ? "ok" : "failed");
    if (!freed) {
        line.Unsigned("error", error);
    }
    line.Write();
}
void operator delete[](void* block, size_t) noexcept { operator delete[](block); }

extern "C" {

// The compiler's calls for filling and copying memory blocks.
void* __cdecl memset(void* target, int value, size_t count)
{
    unsigned char* bytes = static_cast<unsigned char*>(target);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<unsigned char>(value);
    }
    return target;
}

void* __cdecl memcpy(void* target, const void* source, size_t count)
{
    unsigned char* to = static_cast<unsigned char*>(target);
    const unsigned char* from = static_cast<const unsigned char*>(source);
    for (size_t i = 0; i < count; ++i) {
        to[i] = from[i];
    }
    return target;
}

// A call through an abstract slot: cannot happen; ends the process loudly.
int __cdecl _purecall()
{
    ::ExitProcess(3);
    return 0;
}

BOOL WINAPI _DllMainCRTStartup(HINSTANCE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        const DWORD length = ::GetModuleFileNameW(module, g_tracePath, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) {
            return FALSE;
        }
        DWORD slash = length;
        while (slash > 0 && g_tracePath[slash - 1] != L'\\') {
            --slash;
        }
        const wchar_t name[] = L"msvcconnector.trace";
        for (DWORD i = 0; i < sizeof(name) / sizeof(name[0]); ++i) {
            g_tracePath[slash + i] = name[i];
        }
    }
    return TRUE;
}

} // extern "C"

namespace {

using cu::IConnectorUpgradeHandler;
using cu::IConnectorUpgradeInfo;
using cu::IDataStorage2;
using cu::IFolder;
using cu::IFolderDataStorageMap;
using cu::IUserDataStorage2;

constexpr uint32_t kLocationLength = MAX_PATH;
constexpr uint32_t kUserNameLength = 1024;
constexpr uint32_t kHistoryIdLength = 512;

// A text that a callback handed out, freed by Free when it goes.
template <void (*Free)(char*)>
class OwnedText {
public:
    OwnedText() = default;
    ~OwnedText() { Free(data_); }
    OwnedText(const OwnedText&) = delete;
    OwnedText& operator=(const OwnedText&) = delete;
    char** put() { return &data_; }
    const char* get() const { return data_; }

private:
    char* data_ = nullptr;
};

void FreeTaskMemory(char* text) { ::CoTaskMemFree(text); }
// As Microsoft's runtime deletes an array.
void DeleteArray(char* text) { delete[] text; }

// COM task memory (GetValue, GetFolderName).
using TaskText = OwnedText<FreeTaskMemory>;
// A default-section buffer (GetDefaultValue).
using DefaultText = OwnedText<DeleteArray>;

class Handler : public IConnectorUpgradeHandler {
public:
    explicit Handler(unsigned number) : number_(number) {}
    virtual ~Handler() { ReleaseStorages(); }
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;

    HRESULT Initialize(IConnectorUpgradeInfo* info) override
    {
        Line("Initialize", number_).Given("info", info).Write();
        if (info == nullptr) {
            return cu::CU_E_INVALID_ARGUMENT;
        }
        info_ = info;
        HRESULT hr = info->GetDataType(&dataType_, &subType_);
        Line("info.GetDataType", number_)
            .Result(hr)
            .Signed("dataType", static_cast<int32_t>(dataType_))
            .Signed("subType", static_cast<int32_t>(subType_))
            .Write();
        if (FAILED(hr)) {
            return cu::CU_E_HANDLER_DATA_TYPE;
        }
        uint32_t unused = 0;
        Line("info.GetDataType", number_).Text("dataType", "null").Result(info->GetDataType(nullptr, &unused)).Write();

        uint16_t language = 0;
        hr = info->GetLanguage(&language);
        Line("info.GetLanguage", number_).Result(hr).Unsigned("language", language).Write();

        GUID targetId = {};
        GUID sourceId = {};
        hr = info->GetConnectorIds(&targetId, &sourceId);
        Line("info.GetConnectorIds", number_).Result(hr).Id("target", targetId).Id("source", sourceId).Write();
        GUID onlyTarget = {};
        hr = info->GetConnectorIds(&onlyTarget, nullptr);
        Line("info.GetConnectorIds", number_)
            .Text("source", "null")
            .Result(hr)
            .YesNo("sameTarget", SameId(onlyTarget, targetId))
            .Write();

        ProfileSide(info, true);
        return ProfileSide(info, false);
    }

    HRESULT Uninitialize() override
    {
        Line("Uninitialize", number_).Write();
        ReleaseStorages();
        info_ = nullptr;
        return cu::CU_S_OK;
    }

    HRESULT GetOldUserName(wchar_t** userName, wchar_t** secondName) override
    {
        Line("GetOldUserName", number_).Given("userName", userName).Given("secondName", secondName).Write();
        if (userName == nullptr || secondName == nullptr) {
            return E_POINTER;
        }
        userName_[0] = L'\0';
        *userName = userName_;
        *secondName = secondName_;
        if (source_ == nullptr) {
            return cu::CU_S_OK;
        }
        DefaultText value;
        uint32_t size = 0;
        const HRESULT hr = source_->GetDefaultValue("Username", value.put(), &size);
        Line("source.GetDefaultValue", number_)
            .Text("key", "Username")
            .Result(hr)
            .Text("value", value.get())
            .Unsigned("size", size)
            .Write();
        if (SUCCEEDED(hr) &&
            ::MultiByteToWideChar(CP_THREAD_ACP, 0, value.get(), -1, userName_, kUserNameLength) == 0) {
            userName_[0] = L'\0';
        }
        return hr;
    }

    HRESULT UpgradeSettings() override
    {
        Line("UpgradeSettings", number_).Write();
        if (source_ == nullptr || target_ == nullptr) {
            return cu::CU_E_NO_SETTINGS_STORAGE;
        }
        AskIdentity();

        CopyValue("", "Username");
        CopyValue("Sample", "Server");
        int32_t minutes = 0;
        HRESULT hr = source_->GetInt("Sample", "PollMinutes", &minutes);
        Line("source.GetInt", number_)
            .Text("section", "Sample")
            .Text("key", "PollMinutes")
            .Result(hr)
            .Signed("value", minutes)
            .Write();
        if (SUCCEEDED(hr)) {
            hr = target_->SetInt("Sample", "PollSeconds", minutes * 60);
            Line("target.SetInt", number_)
                .Text("section", "Sample")
                .Text("key", "PollSeconds")
                .Signed("value", minutes * 60)
                .Result(hr)
                .Write();
        }
        {
            TaskText missing;
            uint32_t size = 0;
            hr = source_->GetValue("Sample", "Missing", missing.put(), &size);
            Line("source.GetValue", number_)
                .Text("section", "Sample")
                .Text("key", "Missing")
                .Result(hr)
                .Given("value", missing.get())
                .Write();
        }
        // The old configuration is only read: its storage refuses a change.
        hr = source_->SetValue("Sample", "Server", "changed", 8);
        Line("source.SetValue", number_).Text("section", "Sample").Text("key", "Server").Result(hr).Write();

        hr = target_->SetDefaultValue("UpgradedBy", "msvcconnector", 14);
        Line("target.SetDefaultValue", number_).Text("key", "UpgradedBy").Result(hr).Write();
        {
            DefaultText value;
            uint32_t size = 0;
            hr = target_->GetDefaultValue("UpgradedBy", value.put(), &size);
            Line("target.GetDefaultValue", number_)
                .Text("key", "UpgradedBy")
                .Result(hr)
                .Text("value", value.get())
                .Unsigned("size", size)
                .Write();
        }
        hr = target_->SetDefaultInt("DataType", static_cast<int32_t>(dataType_));
        Line("target.SetDefaultInt", number_).Text("key", "DataType").Result(hr).Write();
        int32_t stored = -1;
        hr = target_->GetDefaultInt("DataType", &stored);
        Line("target.GetDefaultInt", number_).Text("key", "DataType").Result(hr).Signed("value", stored).Write();
        return cu::CU_S_OK;
    }

    HRESULT UpgradeFolder(IFolder* folder, const char* folderKey, IFolderDataStorageMap* sourceFolders,
                          IFolder* replacement, IFolderDataStorageMap* targetFolders) override
    {
        Line("UpgradeFolder", number_)
            .Text("key", folderKey)
            .Given("folder", folder)
            .Given("sourceFolders", sourceFolders)
            .Given("replacement", replacement)
            .Given("targetFolders", targetFolders)
            .YesNo("twoFolders", folder != replacement)
            .Write();
        if (folder == nullptr || folderKey == nullptr) {
            return cu::CU_S_OK;
        }
        uint32_t id = 0, data = 0, value = 0, nameSize = 0;
        uint8_t flag = 0;
        TaskText name;
        HRESULT hr = folder->GetFolderId(&id);
        if (SUCCEEDED(hr))
            hr = folder->GetFolderFlag(&flag);
        if (SUCCEEDED(hr))
            hr = folder->GetFolderName(name.put(), &nameSize);
        if (SUCCEEDED(hr))
            hr = folder->GetFolderData(&data);
        if (SUCCEEDED(hr))
            hr = folder->GetFolderValue(&value);
        Line("folder.Get", number_)
            .Result(hr)
            .Unsigned("id", id)
            .Unsigned("flag", flag)
            .Text("name", name.get())
            .Unsigned("nameSize", nameSize)
            .Unsigned("data", data)
            .Unsigned("value", value)
            .Write();
        Line("folder.Reserved1", number_).Result(folder->Reserved1(nullptr)).Write();
        if (FAILED(hr)) {
            return hr;
        }
        if (targetFolders != nullptr) {
            WriteFolderArea(targetFolders, id, folderKey);
        }
        if (sourceFolders != nullptr) {
            IDataStorage2* area = nullptr;
            hr = sourceFolders->GetFolderStorage(id, &area);
            Line("sourceFolders.GetFolderStorage", number_).Unsigned("folder", id).Result(hr).Write();
            if (area != nullptr) {
                area->Release();
            }
        }
        if (StartsWith(folderKey, "move:")) {
            if (replacement == nullptr) {
                return cu::CU_E_INVALID_ARGUMENT;
            }
            hr = replacement->SetFolderId(id);
            if (SUCCEEDED(hr))
                hr = replacement->SetFolderFlag(flag);
            if (SUCCEEDED(hr))
                hr = replacement->SetFolderData(data);
            if (SUCCEEDED(hr))
                hr = replacement->SetFolderValue(value);
            if (SUCCEEDED(hr))
                hr = replacement->SetFolderName(0, folderKey + 5);
            Line("replacement.Set", number_).Result(hr).Text("name", folderKey + 5).Write();
            return FAILED(hr) ? hr : cu::CU_S_USE_REPLACEMENT_FOLDER;
        }
        if (StartsWith(folderKey, "rename:")) {
            hr = folder->SetFolderName(0, folderKey + 7);
            Line("folder.SetFolderName", number_).Result(hr).Text("name", folderKey + 7).Write();
            return hr;
        }
        return cu::CU_S_OK;
    }

    HRESULT TranslateHistoryId(const char* oldId, char** newId) override
    {
        Line("TranslateHistoryId", number_).Text("oldId", oldId).Given("newId", newId).Write();
        if (oldId == nullptr || newId == nullptr) {
            return E_POINTER;
        }
        if (StartsWith(oldId, "stop")) {
            return cu::CU_HR_E_NOTIMPL;
        }
        const char prefix[] = "msvc:";
        const size_t prefixLength = sizeof(prefix) - 1;
        const size_t length = TextLength(oldId);
        if (prefixLength + length + 1 > kHistoryIdLength) {
            return E_FAIL;
        }
        memcpy(historyId_, prefix, prefixLength);
        memcpy(historyId_ + prefixLength, oldId, length + 1);
        *newId = historyId_;
        return cu::CU_S_OK;
    }

    HRESULT Release() override
    {
        Line("Release", number_).Write();
        delete this;
        return cu::CU_S_OK;
    }

private:
    // Asks one side of the information for its location, first with lengths
    // too small, then with buffers of 260 characters and for its storage.
    HRESULT ProfileSide(IConnectorUpgradeInfo* info, bool source)
    {
        typedef HRESULT (IConnectorUpgradeInfo::*Query)(wchar_t*, uint32_t*, wchar_t*, uint32_t*, IUserDataStorage2**);
        const Query query =
            source ? &IConnectorUpgradeInfo::GetSourceProfile : &IConnectorUpgradeInfo::GetTargetProfile;
        const char* name = source ? "info.GetSourceProfile" : "info.GetTargetProfile";
        wchar_t directory[kLocationLength] = {};
        wchar_t profile[kLocationLength] = {};
        uint32_t directoryLength = 1;
        uint32_t profileLength = 1;
        HRESULT hr = (info->*query)(directory, &directoryLength, profile, &profileLength, nullptr);
        Line(name, number_)
            .Text("lengths", "1")
            .Result(hr)
            .Unsigned("directoryLength", directoryLength)
            .Unsigned("profileLength", profileLength)
            .Write();
        directoryLength = kLocationLength;
        profileLength = kLocationLength;
        IUserDataStorage2*& storage = source ? source_ : target_;
        hr = (info->*query)(directory, &directoryLength, profile, &profileLength, &storage);
        Line(name, number_)
            .Result(hr)
            .Wide("directory", directory)
            .Wide("profile", profile)
            .Given("storage", storage)
            .Write();
        if (!source && FAILED(hr)) {
            return cu::CU_E_NO_SETTINGS_STORAGE;
        }
        return cu::CU_S_OK;
    }

    // What the old storage answers about itself.
    void AskIdentity()
    {
        void* face = nullptr;
        HRESULT hr = source_->QueryInterface(cu::IID_IUserDataStorage2, &face);
        Line("source.QueryInterface", number_)
            .Text("interface", "IUserDataStorage2")
            .Result(hr)
            .YesNo("same", face == static_cast<void*>(source_))
            .Write();
        if (face != nullptr) {
            static_cast<IUnknown*>(face)->Release();
        }
        face = reinterpret_cast<void*>(1);
        hr = source_->QueryInterface(cu::IID_IFolderDataStorage, &face);
        Line("source.QueryInterface", number_)
            .Text("interface", "IFolderDataStorage")
            .Result(hr)
            .Given("out", face)
            .Write();
        void* first = nullptr;
        void* second = nullptr;
        const HRESULT firstResult = source_->QueryInterface(kIUnknownId, &first);
        const HRESULT secondResult = source_->QueryInterface(kIUnknownId, &second);
        Line("source.QueryInterface", number_)
            .Text("interface", "IUnknown")
            .Result(FAILED(firstResult) ? firstResult : secondResult)
            .YesNo("same", first != nullptr && first == second)
            .Write();
        if (first != nullptr)
            static_cast<IUnknown*>(first)->Release();
        if (second != nullptr)
            static_cast<IUnknown*>(second)->Release();
        const ULONG added = source_->AddRef();
        const ULONG released = source_->Release();
        Line("source.AddRef", number_).Unsigned("addRef", added).Unsigned("release", released).Write();
    }

    // section/key from the old storage into the new one.
    void CopyValue(const char* section, const char* key)
    {
        TaskText value;
        uint32_t size = 0;
        HRESULT hr = source_->GetValue(section, key, value.put(), &size);
        Line("source.GetValue", number_)
            .Text("section", section)
            .Text("key", key)
            .Result(hr)
            .Text("value", value.get())
            .Unsigned("size", size)
            .Write();
        if (FAILED(hr)) {
            return;
        }
        hr = target_->SetValue(section, key, value.get(), size);
        Line("target.SetValue", number_).Text("section", section).Text("key", key).Result(hr).Write();
    }

    void WriteFolderArea(IFolderDataStorageMap* folders, uint32_t id, const char* folderKey)
    {
        void* map = nullptr;
        HRESULT hr = folders->QueryInterface(cu::IID_IFolderDataStorageMap, &map);
        Line("targetFolders.QueryInterface", number_)
            .Result(hr)
            .YesNo("same", map == static_cast<void*>(folders))
            .Write();
        if (map != nullptr) {
            static_cast<IUnknown*>(map)->Release();
        }
        IDataStorage2* area = nullptr;
        hr = folders->GetFolderStorage(id, &area);
        Line("targetFolders.GetFolderStorage", number_)
            .Unsigned("folder", id)
            .Result(hr)
            .Given("storage", area)
            .Write();
        if (area == nullptr) {
            return;
        }
        hr = area->SetValue("MsvcConnector", "Key", folderKey, static_cast<uint32_t>(TextLength(folderKey) + 1));
        Line("targetFolders.SetValue", number_).Unsigned("folder", id).Result(hr).Write();
        area->Release();
    }

    void ReleaseStorages()
    {
        if (source_ != nullptr) {
            source_->Release();
            source_ = nullptr;
        }
        if (target_ != nullptr) {
            target_->Release();
            target_ = nullptr;
        }
    }

    const unsigned number_;
    IConnectorUpgradeInfo* info_ = nullptr; // not owned
    uint32_t dataType_ = 0;
    uint32_t subType_ = 0;
    IUserDataStorage2* source_ = nullptr; // one reference each, or null
    IUserDataStorage2* target_ = nullptr;
    wchar_t userName_[kUserNameLength] = {};
    wchar_t secondName_[12] = {L'M', L'S', L'V', L'C', L' ', L's', L'e', L'c', L'o', L'n', L'd', L'\0'};
    char historyId_[kHistoryIdLength] = {};
};

} // namespace

extern "C" __declspec(dllexport) HRESULT
    __cdecl GetConnectorUpgradeHandler(const GUID* connectorId, IConnectorUpgradeHandler** out)
{
    const unsigned number = ++g_handlers;
    Line line("GetConnectorUpgradeHandler", number);
    if (connectorId != nullptr) {
        line.Id("connector", *connectorId);
    }
    line.Given("out", out).Write();
    if (connectorId == nullptr || out == nullptr) {
        return cu::CU_HR_E_INVALIDARG;
    }
    *out = new (kNoThrow) Handler(number);
    return *out != nullptr ? cu::CU_S_OK : cu::CU_E_OUT_OF_MEMORY;
}
