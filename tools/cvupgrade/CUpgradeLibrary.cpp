/*
 * Binds the upgrade DLL at run time and reads file versions. Load opens the module and resolves
 * its five exports into the public function pointers, which may be called only after Load has
 * returned 0 and while this object holds the module. FileVersionOf needs no loaded library, as it
 * works from the path.
 */
#include "tools/cvupgrade/CUpgradeLibrary.h"

#include <cstdio>
#include <vector>

namespace cu {
namespace tools {

namespace {

template <typename T>
T Export(HMODULE module, const char* name)
{
    return reinterpret_cast<T>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

} // namespace

DWORD CUpgradeLibrary::Load(const std::wstring& path)
{
    module_.reset(::LoadLibraryW(path.c_str()));
    // The error code is fetched straight away, because a later system call could overwrite it.
    if (!module_) {
        return ::GetLastError();
    }
    initialize = Export<InitializeFn>(module_.get(), "UpgradeInitialize");
    setProgress = Export<SetProgressFn>(module_.get(), "SetUpgradeProgress");
    parse = Export<ParseFn>(module_.get(), "ParseOldConfiguration");
    upgrade = Export<UpgradeFn>(module_.get(), "UpgradeConfiguration");
    uninitialize = Export<UninitializeFn>(module_.get(), "UpgradeUninitialize");
    // All five or nothing: a DLL lacking even one export is released and reported as unusable.
    if (!initialize || !setProgress || !parse || !upgrade || !uninitialize) {
        module_.reset();
        return ERROR_PROC_NOT_FOUND;
    }
    return 0;
}

std::string FileVersionOf(const std::wstring& path)
{
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) {
        return std::string();
    }
    std::vector<unsigned char> block(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
        return std::string();
    }
    // VerQueryValueW returns a pointer into block, so the text must be built before block goes out
    // of scope.
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) || info == nullptr ||
        length < sizeof(VS_FIXEDFILEINFO)) {
        return std::string();
    }
    char text[64];
    // Each 32-bit half holds two numbers, the high word first: 0x00010002 in dwFileVersionMS gives
    // "1.2". Four 16-bit numbers need at most 23 characters, well within the buffer.
    std::snprintf(text, sizeof(text), "%lu.%lu.%lu.%lu", static_cast<unsigned long>(HIWORD(info->dwFileVersionMS)),
                  static_cast<unsigned long>(LOWORD(info->dwFileVersionMS)),
                  static_cast<unsigned long>(HIWORD(info->dwFileVersionLS)),
                  static_cast<unsigned long>(LOWORD(info->dwFileVersionLS)));
    return text;
}

} // namespace tools
} // namespace cu
