// The tools are linked large-address-aware: a 32-bit program that loads the
// library on a 64-bit system then has 4 GB of address space instead of 2 GB.
// The flag is a bit of the PE file header's characteristics.
#include "configurationupgrade/support/ByteOrder.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

using namespace cutest;

namespace {

constexpr size_t kPeOffsetField = 0x3C;      // e_lfanew of the DOS header
constexpr size_t kCharacteristicsField = 22; // after "PE\0\0" and five fields of the file header

TEST(LargeAddressAware, EveryToolIsLinkedLargeAddressAware)
{
    for (const wchar_t* tool :
         {L"cvupgrade.exe", L"cvinspect.exe", L"cvproduct.exe", L"cvsample.exe", L"cvbench.exe"}) {
        SCOPED_TRACE(std::string(tool, tool + std::wcslen(tool)));
        const std::vector<uint8_t> image = ReadFileBytes(BuiltBinary(tool));
        ASSERT_GT(image.size(), kPeOffsetField + 4);
        const size_t pe = cu::LoadU32(image.data() + kPeOffsetField);
        ASSERT_GT(image.size(), pe + kCharacteristicsField + 2);
        ASSERT_EQ(0, std::memcmp(image.data() + pe, "PE\0\0", 4));
        const uint16_t characteristics = cu::LoadU16(image.data() + pe + kCharacteristicsField);
        EXPECT_NE(0, characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE);
    }
}

} // namespace
