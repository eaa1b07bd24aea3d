/*
 * Loads the localized filter words into three parallel tables, one each for UTF-16, UTF-8 and the
 * ANSI code page, indexed by resource id minus kResFirst. The constructor fills them from the host
 * process; Load then switches to a language library or back to the host. Both go through
 * ReadTexts, which copies the texts, so lookups never touch the module again.
 */
#include "configurationupgrade/steps/CFilterLanguageResources.h"

#include "configurationupgrade/steps/UserFilterFormat.h"
#include "configurationupgrade/support/ModuleInstance.h"
#include "configurationupgrade/support/TextConversion.h"

#include <new>

namespace cu {

namespace {

// Both ends of the id range count, hence the plus one: ids 10 to 12 would need 3 slots.
constexpr size_t kResourceCount = kResLast - kResFirst + 1;
constexpr int kResourceTextCapacity = 512;
constexpr DWORD kModulePathStart = MAX_PATH;
constexpr DWORD kModulePathMax = 32768;

// The lookups return references, so a miss needs an empty string that outlives the call.
const std::wstring kEmptyWide;
const std::string kEmptyText;

std::wstring ModuleDirectory()
{
    HMODULE module = nullptr;
    GetModuleInstance(&module);  // null: the process's executable
    std::wstring path;
    for (DWORD capacity = kModulePathStart; capacity <= kModulePathMax; capacity *= 2) {
        path.assign(capacity, L'\0');
        const DWORD length = ::GetModuleFileNameW(module, &path[0], capacity);
        if (length == 0) {
            return std::wstring();
        }
        // A path that does not fit is cut and the returned length equals the capacity, so only a
        // smaller length proves it complete. Otherwise the buffer doubles: 260, 520, 1040 and so
        // on.
        if (length < capacity) {
            path.resize(length);
            const size_t slash = path.find_last_of(L"\\/");
            return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
        }
    }
    return std::wstring();
}

} // namespace

CFilterLanguageResources::CFilterLanguageResources() { ReadTexts(::GetModuleHandleW(nullptr)); }

std::wstring CFilterLanguageResources::LibraryPath(uint16_t languageId)
{
    const std::wstring directory = ModuleDirectory();
    return directory.empty() ? std::wstring() : LibraryPath(directory, languageId);
}

std::wstring CFilterLanguageResources::LibraryPath(const std::wstring& directory, uint16_t languageId)
{
    std::wstring path = directory;
    if (!path.empty() && path.back() != L'\\' && path.back() != L'/') {
        path += L'\\';
    }
    path += std::to_wstring(languageId);
    path += L"\\cvcoreres.dll";
    return path;
}

bool CFilterLanguageResources::Load(const std::wstring& libraryPath)
{
    // Releasing the earlier library first means a failed load leaves none held, and the result
    // then reports the fallback.
    library_.reset();
    if (!libraryPath.empty()) {
        library_.reset(::LoadLibraryExW(libraryPath.c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
        if (!library_) {
            // Older systems know only the plain data-file load.
            library_.reset(::LoadLibraryExW(libraryPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
        }
    }
    ReadTexts(library_ ? library_.get() : ::GetModuleHandleW(nullptr));
    return library_.valid();
}

void CFilterLanguageResources::ReadTexts(HMODULE module)
{
    try {
        // Every slot is emptied first, so a resource missing from this module cannot keep the text
        // of the previous one.
        wide_.assign(kResourceCount, std::wstring());
        utf8_.assign(kResourceCount, std::string());
        ansi_.assign(kResourceCount, std::string());
        wchar_t buffer[kResourceTextCapacity];
        for (size_t i = 0; i < kResourceCount; ++i) {
            // LoadStringW cuts longer texts to 511 characters plus the terminator.
            const int length = ::LoadStringW(module, static_cast<UINT>(kResFirst + i), buffer, kResourceTextCapacity);
            if (length <= 0) {
                continue;
            }
            wide_[i].assign(buffer, static_cast<size_t>(length));
            utf8_[i] = WideToUtf8(wide_[i]);
            // A text without an ANSI form stays empty there and matches nothing.
            IgnoreResult(WideToCodePage(wide_[i], CP_ACP, ansi_[i]));
        }
    } catch (const std::bad_alloc&) {
        // Without the texts no operator keyword is found; the filters still
        // load and write.
        wide_.clear();
        utf8_.clear();
        ansi_.clear();
    }
}

const std::wstring& CFilterLanguageResources::Wide(unsigned id) const
{
    // The size check also covers a table cleared when memory ran out: every id then yields the
    // empty text.
    return (id >= kResFirst && id - kResFirst < wide_.size()) ? wide_[id - kResFirst] : kEmptyWide;
}

const std::string& CFilterLanguageResources::Utf8(unsigned id) const
{
    return (id >= kResFirst && id - kResFirst < utf8_.size()) ? utf8_[id - kResFirst] : kEmptyText;
}

const std::string& CFilterLanguageResources::Ansi(unsigned id) const
{
    return (id >= kResFirst && id - kResFirst < ansi_.size()) ? ansi_[id - kResFirst] : kEmptyText;
}

} // namespace cu
