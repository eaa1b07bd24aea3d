// Which connector library names stay inside the product directory.
#include "configurationupgrade/connectors/ConnectorLibraryPath.h"

#include <gtest/gtest.h>

#include <string>

TEST(ConnectorLibraryPathTest, NamesInsideAndOutside)
{
    struct Case {
        const wchar_t* product;
        const wchar_t* name;
        const wchar_t* expected;  // null: refused
    };
    const Case cases[] = {
        {L"C:\\Product", L"lib.dll", L"C:\\Product\\lib.dll"},
        {L"C:\\Product\\", L"lib.dll", L"C:\\Product\\lib.dll"},
        {L"C:\\Product", L"Connectors\\lib.dll", L"C:\\Product\\Connectors\\lib.dll"},
        {L"C:\\Product", L"Connectors/lib.dll", L"C:\\Product\\Connectors\\lib.dll"},
        {L"C:\\Product", L".\\lib.dll", L"C:\\Product\\lib.dll"},
        {L"C:\\Product", L"Connectors\\..\\lib.dll", L"C:\\Product\\lib.dll"},
        {L"C:\\Product", L"a\\b\\..\\..\\lib.dll", L"C:\\Product\\lib.dll"},
        // Climbing out, visibly or once normalised.
        {L"C:\\Product", L"..\\lib.dll", nullptr},
        {L"C:\\Product", L"..\\Product\\lib.dll", nullptr},
        {L"C:\\Product", L"..\\ProductX\\lib.dll", nullptr},
        {L"C:\\Product", L"Connectors\\..\\..\\lib.dll", nullptr},
        {L"C:\\Product", L"a/../../lib.dll", nullptr},
        {L"C:\\Product", L"...\\lib.dll", nullptr},
        {L"C:\\Product", L".. \\lib.dll", nullptr},
        {L"C:\\Product", L"a\\. .\\lib.dll", nullptr},
        // Absolute: drive, drive-relative, rooted, UNC, device paths.
        {L"C:\\Product", L"C:\\Windows\\lib.dll", nullptr},
        {L"C:\\Product", L"C:lib.dll", nullptr},
        {L"C:\\Product", L"\\Windows\\lib.dll", nullptr},
        {L"C:\\Product", L"/Windows/lib.dll", nullptr},
        {L"C:\\Product", L"\\\\server\\share\\lib.dll", nullptr},
        {L"C:\\Product", L"\\\\?\\C:\\Product\\lib.dll", nullptr},
        {L"C:\\Product", L"\\\\.\\pipe\\lib", nullptr},
        // Streams, and names that name no file.
        {L"C:\\Product", L"lib.dll:stream", nullptr},
        {L"C:\\Product", L"", nullptr},
        {L"C:\\Product", L".", nullptr},
        {L"C:\\Product", L"Connectors\\", nullptr},
        {L"C:\\Product", L"Connectors\\..", nullptr},
        // Without a product directory nothing is inside it.
        {L"", L"lib.dll", nullptr},
    };
    for (const Case& c : cases) {
        // Narrows the wide name one character at a time for the trace text. That loses nothing
        // because the names in the table are plain ASCII; a name outside that range would need a
        // real conversion.
        SCOPED_TRACE(::testing::Message() << '"' << std::string(c.name, c.name + std::wcslen(c.name)) << '"');
        // Set afresh for each case, so a refusal that still wrote to the path fails the last
        // check, and no path carries over from the case before.
        std::wstring path = L"untouched";
        const bool accepted = cu::ResolveConnectorLibraryPath(c.product, c.name, path);
        EXPECT_EQ(c.expected != nullptr, accepted);
        EXPECT_EQ(c.expected != nullptr ? std::wstring(c.expected) : std::wstring(L"untouched"), path);
    }
}
