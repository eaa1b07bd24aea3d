// The exported functions run in-process (from the static library) so that the
// upgrade context can be inspected, and the interface helpers.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/UpgradeContext.h"
#include "configurationupgrade/UpgradeExports.h"
#include "configurationupgrade/UpgradeHelpers.h"
#include "configurationupgrade/support/IniFile.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/support/RegisteredProduct.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace cu;
using namespace cutest;

namespace {

// Holds two elements per callback call, the code and then the detail, so one report of (2003, 0)
// is read back as {2003, 0}. The callback has no user-data parameter, which is why the list is
// global; a test that compares it has to clear it first.
std::vector<uint32_t> g_progress;
void __cdecl RecordProgress(uint32_t code, uint32_t detail)
{
    g_progress.push_back(code);
    g_progress.push_back(detail);
}

const GUID kProduct = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

// The reset language is 1033, not 0, so a zeroed context would not pass. ASSERT_EQ in the loop
// returns from this helper at the first id that is not 0, skipping the remaining checks here,
// while the calling test carries on.
void ExpectResetState(const UpgradeContext& context)
{
    EXPECT_TRUE(IsEqualGUID(GUID{}, context.productId));
    EXPECT_EQ(0u, context.componentCount);
    for (uint32_t id : context.componentIds) {
        ASSERT_EQ(0u, id);
    }
    EXPECT_EQ(1033, context.languageId);
    EXPECT_TRUE(context.workingDirectory.empty());
    EXPECT_TRUE(context.workingName.empty());
    EXPECT_EQ(nullptr, context.progressCallback);
}

} // namespace

TEST(UpgradeInterface, InitializeRefusesBadArgumentsWithoutTouchingTheContext)
{
    // The context is shared by the whole process and outlives a test. This first check therefore
    // depends on every test that fills it ending with UpgradeUninitialize.
    UpgradeContext& context = GetUpgradeContext();
    ExpectResetState(context);
    const uint32_t ids[2] = {1, 2};
    // An id of 200 is accepted further down and 256 is refused here. The 257 entries below all
    // hold 1, an id that passes the check elsewhere, so only their count can be the reason for
    // refusal.
    const uint32_t tooLarge[1] = {256};
    std::vector<uint32_t> tooMany(257, 1);
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, ::UpgradeInitialize(nullptr, 2, ids, 1031));
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, ::UpgradeInitialize(&kProduct, 2, nullptr, 1031));
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, ::UpgradeInitialize(&kProduct, 0, ids, 1031));
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, ::UpgradeInitialize(&kProduct, 1, tooLarge, 1031));
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, ::UpgradeInitialize(&kProduct, 257, tooMany.data(), 1031));
    // The result code alone would not prove an early refusal, because a failure in the engine
    // answers CU_E_INVALID_ARGUMENT as well. That later failure leaves languageId at 1031, so
    // finding 1033 here shows that the arguments were turned down before anything was stored.
    ExpectResetState(context);
}

TEST(UpgradeInterface, InitializeFillsTheContextClearsTheCallbackAndUninitializeResetsIt)
{
    RegisteredProduct product;
    ASSERT_TRUE(product.Install(L"recordingengine.dll", L"cvsyncEx.dll"));
    // Gives the engine a progress report to make during initialisation. Without it, the empty
    // g_progress below would say nothing about the callback having been cleared.
    WriteFileText(product.directory() + L"\\engine-answers.ini", "[Answers]\r\nProgress=1,2\r\n");
    UpgradeContext& context = GetUpgradeContext();
    g_progress.clear();
    // Registered before initialisation on purpose: UpgradeInitialize drops the callback, so a
    // caller has to set it again after each initialisation, as done further down.
    EXPECT_EQ(CU_S_OK, ::SetUpgradeProgress(&RecordProgress));

    const uint32_t ids[3] = {4, 200, 7};
    EXPECT_EQ(CU_S_OK, ::UpgradeInitialize(&product.id(), 3, ids, 1031));
    EXPECT_TRUE(IsEqualGUID(product.id(), context.productId));
    EXPECT_EQ(3u, context.componentCount);
    EXPECT_EQ(200u, context.componentIds[1]);
    EXPECT_EQ(1031, context.languageId);
    EXPECT_EQ(nullptr, context.progressCallback);
    EXPECT_TRUE(g_progress.empty()); // the engine's progress reached no callback
    EXPECT_EQ(std::wstring(L"CVDATA"), context.workingName);
    // This has to be a copy. A reference would follow the context to the second directory, and the
    // comparison of the two would fail.
    const std::wstring first = context.workingDirectory;
    EXPECT_TRUE(DirectoryExists(first + L"\\CVDATA.CFG"));

    // A second initialisation reserves a fresh directory and removes the first.
    EXPECT_EQ(CU_S_OK, ::UpgradeInitialize(&product.id(), 3, ids, 1031));
    const std::wstring second = context.workingDirectory;
    EXPECT_NE(first, second);
    EXPECT_FALSE(DirectoryExists(first));
    EXPECT_TRUE(DirectoryExists(second));

    EXPECT_EQ(CU_S_OK, ::SetUpgradeProgress(&RecordProgress));
    EXPECT_EQ(&RecordProgress, context.progressCallback);
    EXPECT_EQ(CU_S_OK, ReportProgress(2003, 0));
    // Both initialisations ran without reaching the callback, so the list cleared at the start
    // holds exactly this one report.
    EXPECT_EQ((std::vector<uint32_t>{2003, 0}), g_progress);

    EXPECT_EQ(CU_S_OK, ::UpgradeUninitialize());
    EXPECT_FALSE(DirectoryExists(second));
    ExpectResetState(context);
    // Uninitialising a reset context removes nothing and resets again.
    EXPECT_EQ(CU_S_OK, ::UpgradeUninitialize());
    ExpectResetState(context);
}

TEST(UpgradeInterface, InitializeWithoutARegisteredProductAnswersTheEngineFailure)
{
    const uint32_t ids[1] = {1};
    // Well formed but not registered, so the call gets past the argument checks and fails only
    // once the product is needed.
    const GUID unregistered = {0x0BADF00D, 9, 9, {9, 9, 9, 9, 9, 9, 9, 9}};
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, ::UpgradeInitialize(&unregistered, 1, ids, 1031));
    UpgradeContext& context = GetUpgradeContext();
    // 1031 instead of the reset value 1033 shows that the context is filled before the failure. A
    // caller therefore still has to uninitialise after a failed initialisation.
    EXPECT_EQ(1031, context.languageId); // the context stays filled
    EXPECT_EQ(std::wstring(L"CVDATA"), context.workingName);
    EXPECT_FALSE(DirectoryExists(context.workingDirectory));
    EXPECT_EQ(CU_S_OK, ::UpgradeUninitialize());
    ExpectResetState(context);
}

TEST(UpgradeInterface, ReportProgressWithoutCallbackDoesNothing)
{
    // Null is a valid argument and leaves no callback set; reporting then still answers success.
    EXPECT_EQ(CU_S_OK, ::SetUpgradeProgress(nullptr));
    EXPECT_EQ(CU_S_OK, ReportProgress(2000, 0));
}

TEST(UpgradeHelpers, ConvertToUtf8NegotiatesItsSize)
{
    const char latin1[] = "Gr\xfc\xdf"; // "Grüß" in code page 1252: 4 bytes, 6 in UTF-8
    uint32_t size = 0;
    EXPECT_EQ(CU_S_OK, ConvertToUtf8(latin1, nullptr, &size, 1252));
    // The size includes the terminator: G and r take one byte each, the two other letters two
    // bytes each, and the zero byte makes 7.
    EXPECT_EQ(7u, size);

    char out[16];
    std::memset(out, 'x', sizeof(out));
    // Six bytes would hold the text but not its terminator. The call must refuse, answer the
    // needed 7 in size and write nothing, which the 'x' fill makes visible.
    size = 6;
    EXPECT_EQ(CU_E_BUFFER_TOO_SMALL, ConvertToUtf8(latin1, out, &size, 1252));
    EXPECT_EQ(7u, size);
    EXPECT_EQ('x', out[0]);

    // Size is both input and output, so the capacity has to be set again before each call;
    // afterwards it holds the 7 bytes used, not the 16 offered.
    size = sizeof(out);
    EXPECT_EQ(CU_S_OK, ConvertToUtf8(latin1, out, &size, 1252));
    EXPECT_EQ(7u, size);
    EXPECT_STREQ("Gr\xc3\xbc\xc3\x9f", out);

    EXPECT_EQ(CU_E_INVALID_ARGUMENT, ConvertToUtf8(nullptr, out, &size, 1252));
    EXPECT_EQ(CU_E_INVALID_ARGUMENT, ConvertToUtf8(latin1, out, nullptr, 1252));
}

TEST(UpgradeHelpers, ReadGuidFromIniAnswersTheNullGuidForAnythingUnusable)
{
    TempDirectory dir;
    const std::string ini = WideToUtf8(dir / L"conn_install.cfg");
    WriteFileText(dir / L"conn_install.cfg",
                  "[Connectors]\r\nGood={12345678-1234-5678-0102-030405060708}\r\nBare=12345678-1234-5678-0102-030405060708\r\n"
                  "Broken={not a guid}\r\n");
    // The text under Good spells kProduct, whose last eight bytes 1 to 8 appear as
    // 0102-030405060708.
    GUID id{};
    ReadGuidFromIni(&id, "Connectors", "Good", ini.c_str());
    EXPECT_TRUE(IsEqualGUID(kProduct, id));
    for (const char* key : {"Bare", "Broken", "Missing"}) {
        SCOPED_TRACE(key);
        // Preset to a real GUID, so that a call which merely left the output alone would be
        // noticed. Bare shows that the braces are required.
        id = kProduct;
        ReadGuidFromIni(&id, "Connectors", key, ini.c_str());
        EXPECT_TRUE(IsEqualGUID(GUID{}, id));
    }
    id = kProduct;
    ReadGuidFromIni(&id, "Connectors", "Good", nullptr);
    EXPECT_TRUE(IsEqualGUID(GUID{}, id));
    id = kProduct;
    ReadGuidFromIni(&id, "Connectors", "Good", WideToUtf8(dir / L"missing.cfg").c_str());
    EXPECT_TRUE(IsEqualGUID(GUID{}, id));
}

TEST(UpgradeHelpers, IniHelpersKeepUtf8TextsInAUtf16File)
{
    TempDirectory dir;
    const std::string file = WideToUtf8(dir / L"options.ini");
    EXPECT_TRUE(WriteIniStringUtf8("Sekti\xc3\xb6n", "Schl\xc3\xbcssel", "W\xc3\xa9rt \xe2\x82\xac", file.c_str()));
    const std::vector<uint8_t> bytes = ReadFileBytes(dir / L"options.ini");
    ASSERT_GE(bytes.size(), 2u);
    // FF FE is the byte order mark of UTF-16 little endian, although names and value were passed
    // in as UTF-8.
    EXPECT_EQ(0xFF, bytes[0]);
    EXPECT_EQ(0xFE, bytes[1]);

    char out[64];
    // The result counts UTF-8 bytes without the terminator: W 1, the accented e 2, r and t 2, the
    // space 1 and the euro sign 3 make 9.
    EXPECT_EQ(9u, ReadIniStringUtf8("Sekti\xc3\xb6n", "Schl\xc3\xbcssel", "", out, sizeof(out), file.c_str()));
    EXPECT_STREQ("W\xc3\xa9rt \xe2\x82\xac", out);
    // Cut within the buffer and always terminated.
    char small[5];
    // Five bytes leave room for four of text: W, the two-byte e and r. The cut falls between two
    // characters here.
    EXPECT_EQ(4u, ReadIniStringUtf8("Sekti\xc3\xb6n", "Schl\xc3\xbcssel", "", small, sizeof(small), file.c_str()));
    EXPECT_EQ('\0', small[4]);
    // Nothing read: empty text and 0 (also with a default of "").
    EXPECT_EQ(0u, ReadIniStringUtf8("Sekti\xc3\xb6n", "missing", "", out, sizeof(out), file.c_str()));
    EXPECT_STREQ("", out);
    EXPECT_EQ(3u, ReadIniStringUtf8("Sekti\xc3\xb6n", "missing", "def", out, sizeof(out), file.c_str()));
}
