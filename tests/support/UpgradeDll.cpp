/*
 * Loads the library and looks up its exports by name, so that tests call it as a foreign program
 * would. A failed load or a missing export leaves null pointers, which loaded() reports, so ask it
 * before the first call. The pointers are valid only while the object lives, because the
 * destructor frees the library.
 */
#include "tests/support/UpgradeDll.h"

#include "tests/support/TestFiles.h"

namespace cutest {

namespace {
template <typename T>
T Resolve(HMODULE module, const char* name)
{
    // Going through void* avoids compiler warnings about casts between unlike function types.
    return module == nullptr ? nullptr : reinterpret_cast<T>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}
} // namespace

UpgradeDll::UpgradeDll() : UpgradeDll(ExecutableDirectory() + L"\\configurationupgrade.dll") {}

UpgradeDll::UpgradeDll(const std::wstring& path)
{
    module_ = ::LoadLibraryW(path.c_str());
    UpgradeInitialize = Resolve<InitializeFn>(module_, "UpgradeInitialize");
    SetUpgradeProgress = Resolve<SetProgressFn>(module_, "SetUpgradeProgress");
    ParseOldConfiguration = Resolve<ParseFn>(module_, "ParseOldConfiguration");
    UpgradeConfiguration = Resolve<UpgradeFn>(module_, "UpgradeConfiguration");
    UpgradeUninitialize = Resolve<UninitializeFn>(module_, "UpgradeUninitialize");
}

UpgradeDll::~UpgradeDll()
{
    if (module_ != nullptr) {
        ::FreeLibrary(module_);
    }
}

bool UpgradeDll::loaded() const
{
    return UpgradeInitialize != nullptr && SetUpgradeProgress != nullptr && ParseOldConfiguration != nullptr &&
           UpgradeConfiguration != nullptr && UpgradeUninitialize != nullptr;
}

} // namespace cutest
