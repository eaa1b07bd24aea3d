/*
 * Checks Win32 error conversion to HRESULT, including zero.
 */
#include "configurationupgrade/ResultCodes.h"

#include <gtest/gtest.h>

TEST(ResultCodes, Win32ErrorsConvert)
{
    // Code 5 goes in the low word, under failure bit and facility 7.
    EXPECT_EQ(static_cast<HRESULT>(0x80070005UL), cu::ResultFromWin32(5));
    EXPECT_EQ(0, cu::ResultFromWin32(0));
}
