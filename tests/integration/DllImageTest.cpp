// The image of configurationupgrade.dll: a 32-bit DLL whose export table holds
// exactly the five functions and whose imports are system DLLs only.
#include "tests/support/UpgradeDll.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

using namespace cutest;

namespace {

// The loader maps the image at the address that the HMODULE holds, so the DOS header lies at
// offset 0 and its e_lfanew is the distance from there to the NT headers. The signature is not
// compared here; the test does that before it reads further fields.
const IMAGE_NT_HEADERS32* Headers(HMODULE module)
{
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
}

// The test looks names up in a set written in lower case, while an import table may spell them in
// any case. The lambda takes unsigned char because std::tolower is undefined for negative values
// other than EOF.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

TEST(DllImage, ExportsExactlyTheFiveFunctionsAndImportsSystemDllsOnly)
{
    UpgradeDll dll;
    ASSERT_NE(nullptr, dll.module());
    const auto* base = reinterpret_cast<const BYTE*>(dll.module());
    const IMAGE_NT_HEADERS32* nt = Headers(dll.module());
    ASSERT_EQ(IMAGE_NT_SIGNATURE, nt->Signature);
    EXPECT_EQ(IMAGE_FILE_MACHINE_I386, nt->FileHeader.Machine);
    EXPECT_EQ(IMAGE_NT_OPTIONAL_HDR32_MAGIC, nt->OptionalHeader.Magic);
    EXPECT_NE(0, nt->FileHeader.Characteristics & IMAGE_FILE_DLL);

    const IMAGE_DATA_DIRECTORY& exportEntry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    ASSERT_NE(0u, exportEntry.VirtualAddress);
    // The module is mapped, not read as a raw file, so an RVA plus the base is a usable address
    // with no translation through the section table.
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + exportEntry.VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    std::set<std::string> exported;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        exported.insert(reinterpret_cast<const char*>(base + names[i]));
    }
    // NumberOfFunctions counts the slots of the address table, including exports by ordinal that
    // have no name. Together with the five names below, it rules out a sixth, nameless export.
    EXPECT_EQ(5u, exports->NumberOfFunctions);
    EXPECT_EQ((std::set<std::string>{"ParseOldConfiguration", "SetUpgradeProgress", "UpgradeConfiguration",
                                     "UpgradeInitialize", "UpgradeUninitialize"}),
              exported);

    // This is a list of what is allowed, not of what is required: an entry the DLL does not import
    // does no harm, but an import from outside the list fails the test.
    const std::set<std::string> system = {"advapi32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll",
                                          "oleaut32.dll", "user32.dll",   "shlwapi.dll", "crypt32.dll"};
    const IMAGE_DATA_DIRECTORY& importEntry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    ASSERT_NE(0u, importEntry.VirtualAddress);
    std::vector<std::string> imported;
    // The descriptor array has no stored length; it ends at an entry of zeros, so a Name of 0
    // stops the loop.
    for (const auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + importEntry.VirtualAddress);
         import->Name != 0; ++import) {
        imported.push_back(Lower(reinterpret_cast<const char*>(base + import->Name)));
    }
    // With an empty list the loop below would check nothing and the test would pass.
    EXPECT_FALSE(imported.empty());
    for (const std::string& name : imported) {
        EXPECT_EQ(1u, system.count(name)) << name << " is not a system DLL";
    }
}
