// The data storage: the exact bytes of the value stream, loading in normal,
// compatibility and read-only mode, write-through saving, compaction, the
// caller's root storage and the failure codes; and value streams from damaged
// files of an old installation.
#include "configurationupgrade/storage/CDataStorage.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/IniFile.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/SilentFaults.h"
#include "configurationupgrade/support/SupportTestHooks.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/support/StorageFixtures.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <wrl/client.h>

#include <cstring>

using Microsoft::WRL::ComPtr;
using cu::CDataStorage;

namespace {

// Traced field by field: version text, 1 section, section index 0 with a 7-byte name "Options",
// then a record for section 0 with a 13-byte key and a 3-byte value. Names, keys and values carry
// their length in front, and each field ends with a comma, the last one included: 64 bytes in all.
constexpr char kExample[] = "CDataStorage Version 1.0,1,0,7,Options,0,13,PilotUserName,3,Bob,";
// The header alone: 25 bytes of version text with its comma, then the section count 0 and a comma.
constexpr char kEmpty[] = "CDataStorage Version 1.0,0,";

// ComPtr's constructor from a raw pointer adds a reference, so the returned handle keeps the new
// object alive and releases it at the end of the test's scope.
ComPtr<CDataStorage> NewStorage() { return ComPtr<CDataStorage>(new CDataStorage()); }

// GetDefaultValue's answer, checking its size and that it is a block of the
// process heap (where Microsoft's runtime, whose delete[] a connector library
// may free it with, gives it back).
std::string DefaultValueOf(const ComPtr<CDataStorage>& storage, const char* key, HRESULT* result = nullptr)
{
    // Starts at an address that is not null, so the check on failure proves that the call itself
    // stored null and did not merely leave the variable alone.
    char* data = reinterpret_cast<char*>(1);
    uint32_t size = 0;
    const HRESULT hr = storage->GetDefaultValue(key, &data, &size);
    if (result != nullptr) *result = hr;
    if (FAILED(hr)) {
        EXPECT_EQ(nullptr, data);
        return "<missing>";
    }
    // The text is copied before the block is freed. The reported size counts the terminating zero,
    // so "hello" must come back with size 6.
    std::string text = data;
    EXPECT_TRUE(::HeapFree(::GetProcessHeap(), 0, data)) << "not a block of the process heap: " << ::GetLastError();
    EXPECT_EQ(text.size() + 1, size);
    return text;
}

std::string ValueOf(const ComPtr<CDataStorage>& storage, const char* section, const char* key,
                    HRESULT* result = nullptr)
{
    // Goes through the shared fixture helper. A key that cannot be read comes back as the text
    // "<missing>", which keeps it apart from a stored empty value; the code itself arrives through
    // result.
    return cutest::StorageValue(storage.Get(), section, key, result);
}

// GoogleTest builds a new fixture object for each test, so every test works in its own temporary
// directory and file names such as a.cfg can be reused. Path gives UTF-8 because Load takes narrow
// strings, while the file helpers take the wide path.
class DataStorageTest : public ::testing::Test {
protected:
    std::string Path(const std::wstring& relative) const { return cu::WideToUtf8(dir_ / relative); }
    cutest::TempDirectory dir_;
};

} // namespace

// A compound file limits element names to 31 characters, and a class identifier has 32 hexadecimal
// digits, so the last digit has no room. Changing the name would leave the streams of existing
// files unfound.
TEST_F(DataStorageTest, StreamNameIsTheFirst31DigitsOfTheClassIdentifier)
{
    EXPECT_EQ(std::wstring(L"121063047EB94A04B2725F3104F6497"), cu::DataStorageStreamName);
    EXPECT_EQ(31u, std::wcslen(cu::DataStorageStreamName));
}

TEST_F(DataStorageTest, SavesTheExampleStreamByteForByteAsTheOnlyElement)
{
    auto storage = NewStorage();
    // The two flags are compatibility mode and read-only. With both false, a missing file is
    // created.
    ASSERT_EQ(S_OK, storage->Load(Path(L"a.cfg").c_str(), false, false));
    // The size 4 counts the terminating zero, yet the stream records length 3. No explicit save
    // follows: SetValue has written the file by the time it returns.
    ASSERT_EQ(S_OK, storage->SetValue("Options", "PilotUserName", "Bob", 4));

    cutest::CompoundFileEntry root;
    std::string error;
    // The file is read back by the test's own compound file reader, so the check does not lean on
    // the storage class that wrote it.
    ASSERT_TRUE(cutest::ReadCompoundFileAt(dir_ / L"a.cfg", root, error)) << error;
    ASSERT_EQ(1u, root.children.size());
    EXPECT_EQ(std::wstring(cu::DataStorageStreamName), root.children[0].name);
    EXPECT_EQ(cutest::CompoundFileEntry::Stream, root.children[0].type);
    const std::string stream(root.children[0].data.begin(), root.children[0].data.end());
    EXPECT_EQ(std::string(kExample), stream);
    EXPECT_EQ(64u, stream.size());
}

TEST_F(DataStorageTest, EmptyStorageIs27BytesAndReadsBackEmpty)
{
    // Formats without any file, which separates the text format from the compound file around it.
    EXPECT_EQ(std::string(kEmpty), CDataStorage::FormatValueStream({}));
    EXPECT_EQ(27u, std::strlen(kEmpty));
    ASSERT_TRUE(cutest::WriteValueStreamFile(dir_ / L"e.cfg", kEmpty));
    auto storage = NewStorage();
    ASSERT_EQ(S_OK, storage->Load(Path(L"e.cfg").c_str(), false, true));
    EXPECT_TRUE(storage->GetValues().empty());
}

// Commas inside names and values need no escaping because the reader takes as many bytes as the
// length says. For "sec,tion" it takes 8 bytes and then steps over one separator.
TEST_F(DataStorageTest, RoundTripKeepsCommasEmptyValuesCaseAndOrder)
{
    {
        auto storage = NewStorage();
        ASSERT_EQ(S_OK, storage->Load(Path(L"r.cfg").c_str(), false, false));
        // The size argument is 0 here and in most calls below; the full text is stored all the
        // same.
        EXPECT_EQ(S_OK, storage->SetValue("Options", "list", "a,b,,c,", 0));
        // Differs from the section above in case alone and must stay a section of its own.
        EXPECT_EQ(S_OK, storage->SetValue("options", "empty", "", 0));
        EXPECT_EQ(S_OK, storage->SetValue("sec,tion", "k,ey", ",", 0));
        // A second write to the same section and key replaces the value, so the stream below holds
        // one "list" record.
        EXPECT_EQ(S_OK, storage->SetValue("Options", "list", "replaced,", 0));
        // Section and key may both be empty. The section is declared as "0,0,," (index 0, length
        // 0, no bytes) and sorts first, so its record leads the records although it was written
        // last.
        EXPECT_EQ(S_OK, storage->SetValue("", "", "default", 0));
    }
    // Byte order: "" < "Options" < "options" < "sec,tion".
    EXPECT_EQ(std::string("CDataStorage Version 1.0,4,0,0,,1,7,Options,2,7,options,3,8,sec,tion,"
                          "0,0,,7,default,1,4,list,9,replaced,,2,5,empty,0,,3,4,k,ey,1,,,"),
              cutest::ValueStreamOf(dir_ / L"r.cfg"));
    // A second object, loaded read-only, proves that the values come from the file and not from
    // the first object's memory.
    auto reread = NewStorage();
    ASSERT_EQ(S_OK, reread->Load(Path(L"r.cfg").c_str(), false, true));
    EXPECT_EQ("replaced,", ValueOf(reread, "Options", "list"));
    EXPECT_EQ("", ValueOf(reread, "options", "empty"));
    EXPECT_EQ(",", ValueOf(reread, "sec,tion", "k,ey"));
    EXPECT_EQ("default", ValueOf(reread, "", ""));
    HRESULT hr = S_OK;
    // The key "empty" lies under "options"; looking under "Options" must fail, since names are
    // compared with their case.
    EXPECT_EQ("<missing>", ValueOf(reread, "Options", "empty", &hr));
    EXPECT_EQ(cu::CU_STG_E_FILENOTFOUND, hr);
}

// Streams of an old installation: what each one reads as. Records before a
// damaged one stay; nothing is read outside the stream.
TEST_F(DataStorageTest, DamagedStreamsKeepTheRecordsBeforeTheDamage)
{
    // endsAtRecord is the expected return of ParseValueStream: true when the stream ends on a
    // record boundary, false when reading stopped inside a record or the header.
    struct Case {
        const char* name;
        std::string stream;
        CDataStorage::Values expected;
        bool endsAtRecord;
    };
    const CDataStorage::Values bob = {{"Options", {{"PilotUserName", "Bob"}}}};
    // Three rules meet here. A number without digits or with a minus sign reads as 0. A length
    // beyond the remaining bytes ends the reading: for "99,short," the record of m is dropped and
    // k stays. A record with an undeclared index is still read to its end: in "5,1,k,1,y," the 5
    // is unknown, y is discarded and reading goes on correctly at m.
    const std::vector<Case> cases = {
        {"example", kExample, bob, true},
        {"other version text", "Version 9,1,0,7,Options,0,13,PilotUserName,3,Bob,", bob, true},
        {"undeclared index dropped",
         "v,1,0,1,A,0,1,k,1,x,5,1,k,1,y,0,1,m,2,zz,", {{"A", {{"k", "x"}, {"m", "zz"}}}}, true},
        {"index declared twice keeps first name",
         "v,2,0,1,A,0,1,B,0,1,k,1,x,", {{"A", {{"k", "x"}}}}, true},
        {"later record replaces value", "v,1,0,1,A,0,1,k,1,x,0,1,k,1,y,", {{"A", {{"k", "y"}}}}, true},
        {"value length past the end", "v,1,0,1,A,0,1,k,1,x,0,1,m,99,short,", {{"A", {{"k", "x"}}}}, false},
        {"key length past the end", "v,1,0,1,A,0,1,k,1,x,0,2147483647,k", {{"A", {{"k", "x"}}}}, false},
        {"huge length number", "v,1,0,1,A,0,1,k,1,x,0,99999999999999999999,k", {{"A", {{"k", "x"}}}}, false},
        {"cut inside a number", "v,1,0,1,A,0,1,k,1,x,0,1", {{"A", {{"k", "x"}}}}, false},
        {"cut after the value, separator missing", "v,1,0,1,A,0,1,k,1,x", {{"A", {{"k", "x"}}}}, true},
        {"index without digits is 0", "v,1,,1,A,,1,k,1,x,", {{"A", {{"k", "x"}}}}, true},
        {"section count without digits is 0", "v,zz,0,1,k,1,x,", {}, true},
        {"lengths without digits are 0", "v,1,0,y,,0,,,,,", {{"", {{"", ""}}}}, true},
        {"negative length reads as 0", "v,1,0,-4,,0,1,k,1,x,", {{"", {{"k", "x"}}}}, true},
        {"negative section count", "v,-3,0,1,k,1,x,", {}, true},
        {"huge section count", "v,4000000000,0,1,A,", {}, true},
        {"separator byte not looked at", "v,1,0,1,AX0,1,kY1,xZ", {{"A", {{"k", "x"}}}}, true},
        {"no comma at all", "CDataStorage Version 1.0", {}, false},
        {"empty stream", "", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled beforehand to prove that the parser discards what the caller's map held, even for
        // an empty stream.
        CDataStorage::Values values = {{"stale", {{"k", "v"}}}};
        EXPECT_EQ(c.endsAtRecord, CDataStorage::ParseValueStream(c.stream, values));
        EXPECT_EQ(c.expected, values);
    }
}

// Every byte of a valid stream flipped in turn, and the stream cut at every
// length: each load returns, and the file stays as it was.
TEST_F(DataStorageTest, MutatedStreamsLoadWithoutTouchingTheFile)
{
    // Two sections and three values: Options has PilotUserName "Bob" and Mode "12", Sync has Count
    // "7". Keys and values of different lengths give the mutations below one-digit and two-digit
    // length numbers to hit.
    const std::string valid = "CDataStorage Version 1.0,2,0,7,Options,1,4,Sync,0,13,PilotUserName,3,Bob,"
                              "0,4,Mode,2,12,1,5,Count,1,7,";
    CDataStorage::Values expected;
    // The reference comes from the parser itself, so the check on the section count guards against
    // comparing with an empty result.
    ASSERT_TRUE(CDataStorage::ParseValueStream(valid, expected));
    ASSERT_EQ(2u, expected.size());
    std::vector<std::string> variants;
    // Inverting all eight bits turns digits and commas into bytes that are neither, which upsets
    // lengths, indexes and separators in turn.
    for (size_t i = 0; i < valid.size(); ++i) {
        std::string flipped = valid;
        flipped[i] = static_cast<char>(~flipped[i]);
        variants.push_back(flipped);
    }
    // The cuts are appended after the flipped variants. Variant v is therefore a flip of byte v
    // below valid.size(), and from there on a cut to v - valid.size() bytes; the check in the loop
    // below relies on this order.
    for (size_t length = 0; length < valid.size(); ++length) {
        variants.push_back(valid.substr(0, length));
    }
    const std::wstring file = dir_ / L"m.cfg";
    for (size_t v = 0; v < variants.size(); ++v) {
        SCOPED_TRACE(v);
        ASSERT_TRUE(cutest::WriteValueStreamFile(file, variants[v]));
        const std::vector<uint8_t> before = cutest::ReadFileBytes(file);
        auto storage = NewStorage();
        // Damage in the value stream is not a load error: the load succeeds with whatever records
        // could be read.
        EXPECT_EQ(S_OK, storage->Load(cu::WideToUtf8(file).c_str(), false, true));
        // Compared while the storage is still alive, so a write during the load itself would show.
        EXPECT_EQ(before, cutest::ReadFileBytes(file));
        // A cut stream holds a prefix of the valid records.
        if (v >= valid.size()) {
            for (const auto& section : storage->GetValues()) {
                for (const auto& entry : section.second) {
                    // Asserted before the lookups, because at() throws for an unknown name. Thanks
                    // to the length in front, a cut value cannot pass as a shorter one: "3,Bo"
                    // lacks a byte, and its record is dropped whole.
                    ASSERT_EQ(1u, expected.count(section.first));
                    EXPECT_EQ(expected.at(section.first).at(entry.first), entry.second);
                }
            }
        }
    }
}

TEST_F(DataStorageTest, LoadCreatesOneDirectoryLevelFileAndEmptyStream)
{
    // Read-only: fails with the platform's code, but the directory is made.
    auto readOnly = NewStorage();
    // The code is kept in a variable and tested only for failure, since the test does not fix
    // which code the platform gives.
    const HRESULT hr = readOnly->Load(Path(L"sub\\a.cfg").c_str(), false, true);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_FALSE(readOnly->IsLoaded());
    EXPECT_TRUE(cutest::DirectoryExists(dir_ / L"sub"));
    EXPECT_FALSE(cutest::FileExists(dir_ / L"sub\\a.cfg"));

    auto writable = NewStorage();
    ASSERT_EQ(S_OK, writable->Load(Path(L"new\\a.cfg").c_str(), false, false));
    EXPECT_TRUE(writable->IsLoaded());
    EXPECT_EQ(Path(L"new\\a.cfg"), writable->StoragePath());
    // A file that has just been created reads as an empty stream, not as the 27 bytes of an empty
    // storage; the header first appears with a save.
    EXPECT_EQ("", cutest::ValueStreamOf(dir_ / L"new\\a.cfg"));

    // Only one level is created.
    auto deep = NewStorage();
    // Both x and x\y are missing, so creating the last directory cannot succeed and the load fails
    // even though it is writable.
    EXPECT_TRUE(FAILED(deep->Load(Path(L"x\\y\\a.cfg").c_str(), false, false)));
    EXPECT_FALSE(cutest::DirectoryExists(dir_ / L"x\\y"));
}

TEST_F(DataStorageTest, FileThatIsNoCompoundFile)
{
    const std::wstring file = dir_ / L"text.cfg";
    // A plain INI text stands for a file with the right name and the wrong format.
    ASSERT_TRUE(cutest::WriteFileText(file, "[Default]\r\nkey=value\r\n"));
    const std::vector<uint8_t> before = cutest::ReadFileBytes(file);
    // Read-only: refused with the platform's code, the file untouched.
    auto readOnly = NewStorage();
    EXPECT_TRUE(FAILED(readOnly->Load(cu::WideToUtf8(file).c_str(), false, true)));
    EXPECT_EQ(before, cutest::ReadFileBytes(file));
    // Writable: replaced by a new, empty storage, and the log names the file.
    cu::testhooks::ResetLogWriterState();
    // The log goes into the temporary directory. Path and verbosity have to be set before the
    // writable load, as that load writes the message looked for below.
    const std::wstring log = dir_ / L"TkTrace.log";
    cu::TkSSLog_SetLogFilePath(cu::WideToUtf8(log).c_str());
    ASSERT_TRUE(cu::WriteIniStringUtf8("cvwin", "TranslatorLogVerbosity", "740",
                                       cu::WideToUtf8(dir_ / L"cvoptcfg.cfg").c_str()));
    auto writable = NewStorage();
    EXPECT_EQ(S_OK, writable->Load(cu::WideToUtf8(file).c_str(), false, false));
    EXPECT_TRUE(writable->GetValues().empty());
    EXPECT_EQ("", cutest::ValueStreamOf(file));
    // The log is read first and the writer state reset after it, so the settings of this test do
    // not carry over into later ones. The final check needs just the copied text.
    const std::vector<uint8_t> logged = cutest::ReadFileBytes(log);
    const std::string text(logged.begin(), logged.end());
    cu::testhooks::ResetLogWriterState();
    EXPECT_NE(std::string::npos, text.find("Settings storage replaced by an empty one: " + cu::WideToUtf8(file)))
        << text;
}

TEST_F(DataStorageTest, FailedLoadLeavesTheStorageAsItWas)
{
    auto storage = NewStorage();
    ASSERT_EQ(S_OK, storage->Load(Path(L"a.cfg").c_str(), false, false));
    ASSERT_EQ(S_OK, storage->SetValue("S", "k", "v", 0));
    // A read-only load does not create the file, so a missing one fails. A load must not change
    // path, values or the loaded state until it has succeeded, otherwise a caller would lose a
    // working storage.
    EXPECT_EQ(cu::CU_STG_E_FILENOTFOUND, storage->Load(Path(L"missing.cfg").c_str(), false, true));
    EXPECT_TRUE(storage->IsLoaded());
    EXPECT_EQ(Path(L"a.cfg"), storage->StoragePath());
    EXPECT_EQ("v", ValueOf(storage, "S", "k"));
}

TEST_F(DataStorageTest, IntegersAndTheDefaultSection)
{
    auto storage = NewStorage();
    ASSERT_EQ(S_OK, storage->Load(Path(L"i.cfg").c_str(), false, false));
    // Integers are stored as decimal text, so SetInt and GetValue work on the same entry, and
    // GetInt can read text written by SetValue.
    EXPECT_EQ(S_OK, storage->SetInt("S", "n", -5));
    EXPECT_EQ("-5", ValueOf(storage, "S", "n"));
    EXPECT_EQ(S_OK, storage->SetValue("S", "t", "12abc", 0));
    int32_t value = 0;
    // The conversion takes the leading digits and stops at the first other character: "12abc"
    // gives 12.
    EXPECT_EQ(S_OK, storage->GetInt("S", "t", &value));
    EXPECT_EQ(12, value);
    EXPECT_EQ(S_OK, storage->SetValue("S", "none", "abc", 0));
    // Text without leading digits gives 0 together with S_OK, so a caller cannot tell it from a
    // stored 0. A missing key is reported by the result code instead.
    EXPECT_EQ(S_OK, storage->GetInt("S", "none", &value));
    EXPECT_EQ(0, value);

    // The default section is "" in normal mode.
    EXPECT_EQ(S_OK, storage->SetDefaultInt("d", 42));
    EXPECT_EQ("42", ValueOf(storage, "", "d"));
    EXPECT_EQ(S_OK, storage->SetDefaultValue("text", "hello", 6));
    EXPECT_EQ("hello", DefaultValueOf(storage, "text"));
    EXPECT_EQ(S_OK, storage->GetDefaultInt("d", &value));
    EXPECT_EQ(42, value);
    HRESULT hr = S_OK;
    EXPECT_EQ("<missing>", DefaultValueOf(storage, "absent", &hr));
    EXPECT_EQ(cu::CU_STG_E_FILENOTFOUND, hr);
}

// Values live in the INI file the caller named, while the compound file gets that name with "comp"
// before the extension: ABC.cfg leads to ABCcomp.cfg. StoragePath and IniPath report the two
// separately.
TEST_F(DataStorageTest, CompatibilityModeUsesTheIniFileAndTheCompoundFileBesideIt)
{
    const std::wstring ini = dir_ / L"ABC.cfg";
    ASSERT_TRUE(cutest::WriteFileText(ini, "[Default]\r\nuser=Ann\r\n[Sync]\r\nmark=DONE\r\nn=7x\r\n"));
    const std::vector<uint8_t> iniBefore = cutest::ReadFileBytes(ini);
    auto storage = NewStorage();
    ASSERT_EQ(S_OK, storage->Load(cu::WideToUtf8(ini).c_str(), true, false));
    EXPECT_EQ(Path(L"ABCcomp.cfg"), storage->StoragePath());
    EXPECT_EQ(cu::WideToUtf8(ini), storage->IniPath());
    EXPECT_TRUE(cutest::FileExists(dir_ / L"ABCcomp.cfg"));
    // Loading creates the compound file but must leave the caller's INI file byte for byte as it
    // was.
    EXPECT_EQ(iniBefore, cutest::ReadFileBytes(ini));

    // In this mode the default section is the INI section [Default], not the empty name used in
    // normal mode.
    EXPECT_EQ("Ann", DefaultValueOf(storage, "user"));
    HRESULT hr = S_OK;
    // The INI file does hold mark=DONE, yet the read fails with the same code as the absent key
    // below. A caller cannot tell the two apart in this mode.
    EXPECT_EQ("<missing>", ValueOf(storage, "Sync", "mark", &hr));
    EXPECT_EQ(cu::CU_STG_E_FILENOTFOUND, hr);
    EXPECT_EQ("<missing>", ValueOf(storage, "Sync", "absent", &hr));
    EXPECT_EQ(cu::CU_STG_E_FILENOTFOUND, hr);
    int32_t n = 0;
    EXPECT_EQ(S_OK, storage->GetInt("Sync", "n", &n));
    // The same leading-digit rule as in normal mode: "7x" gives 7.
    EXPECT_EQ(7, n);

    // Writes go to the INI file; the compound file's stream stays empty.
    EXPECT_EQ(S_OK, storage->SetValue("Sync", "new", "v\xC3\xA9", 0));
    // The value is "v" followed by the two UTF-8 bytes of one accented letter; both must survive
    // the way through the INI file.
    EXPECT_EQ("v\xC3\xA9", ValueOf(storage, "Sync", "new"));
    EXPECT_EQ("", cutest::ValueStreamOf(dir_ / L"ABCcomp.cfg"));
    EXPECT_TRUE(storage->GetValues().empty());
}

TEST_F(DataStorageTest, CompatibilityValueLongerThanTheBufferIsCut)
{
    const std::wstring ini = dir_ / L"L.cfg";
    ASSERT_TRUE(cutest::WriteFileText(ini, "[Default]\r\nlong=" + std::string(3000, 'x') + "\r\n"));
    auto storage = NewStorage();
    ASSERT_EQ(S_OK, storage->Load(cu::WideToUtf8(ini).c_str(), true, false));
    // Of 3000 characters 1559 come back, and the read still counts as a success: the caller gets
    // no sign that the value was cut. Naming the section "Default" reaches the same entries as the
    // default calls.
    EXPECT_EQ(std::string(1559, 'x'), ValueOf(storage, "Default", "long"));
}

// Begin and End nest. SetValue between them changes memory alone, and the End that closes the
// outermost Begin writes all pending values in one go.
TEST_F(DataStorageTest, DeferredSavesWriteOnceAtTheOutermostEnd)
{
    auto storage = NewStorage();
    ASSERT_EQ(S_OK, storage->Load(Path(L"d.cfg").c_str(), false, false));
    // What the file holds before the batch; it must still hold exactly this after the inner End.
    const std::string empty = cutest::ValueStreamOf(dir_ / L"d.cfg");
    storage->BeginDeferredSaves();
    storage->BeginDeferredSaves();
    ASSERT_EQ(S_OK, storage->SetValue("S", "k", "v", 0));
    ASSERT_EQ(S_OK, storage->SetValue("S", "k2", "w", 0));
    // Reads are answered from memory, so a pending value is visible before it is saved.
    EXPECT_EQ("w", ValueOf(storage, "S", "k2"));
    EXPECT_EQ(S_OK, storage->EndDeferredSaves());
    EXPECT_EQ(empty, cutest::ValueStreamOf(dir_ / L"d.cfg"));
    EXPECT_EQ(S_OK, storage->EndDeferredSaves());
    EXPECT_EQ("CDataStorage Version 1.0,1,0,1,S,0,1,k,1,v,0,2,k2,1,w,", cutest::ValueStreamOf(dir_ / L"d.cfg"));
    // Saves are immediate again, and an unmatched end does nothing.
    EXPECT_EQ(S_OK, storage->EndDeferredSaves());
    // An unmatched End must not upset the nesting count. This write reaching the file at once
    // shows that later saves are still immediate.
    ASSERT_EQ(S_OK, storage->SetValue("S", "k", "x", 0));
    EXPECT_EQ("CDataStorage Version 1.0,1,0,1,S,0,1,k,1,x,0,2,k2,1,w,", cutest::ValueStreamOf(dir_ / L"d.cfg"));
    // The library reaches the object behind any of its faces.
    void* object = nullptr;
    // This identifier yields the CDataStorage object itself instead of an interface. The call adds
    // a reference like any other QueryInterface, which the Release below gives back.
    ASSERT_EQ(S_OK, storage->QueryInterface(CDataStorage::kObjectId, &object));
    EXPECT_EQ(storage.Get(), object);
    storage->Release();
}

TEST_F(DataStorageTest, SaveFailureKeepsTheValueInMemory)
{
    auto storage = NewStorage();
    ASSERT_EQ(S_OK, storage->Load(Path(L"s.cfg").c_str(), false, false));
    // The root storage handed out keeps the file open until it is released, and the save needs the
    // file for itself. That makes it a simple way to force a failed save.
    IStorage* held = nullptr;
    ASSERT_EQ(S_OK, storage->GetStorage(&held));
    // The file is held open exclusively: the save cannot open it.
    EXPECT_EQ(cu::CU_STG_E_FILENOTFOUND, storage->SetValue("S", "k", "v", 0));
    // The value is set in memory before the save is tried and is not taken back when the save
    // fails.
    EXPECT_EQ("v", ValueOf(storage, "S", "k"));
    // A second object cannot load it either; the platform's code is passed on.
    auto second = NewStorage();
    // Load passes on the sharing violation, whereas SetValue above reported the same situation as
    // CU_STG_E_FILENOTFOUND.
    EXPECT_EQ(STG_E_SHAREVIOLATION, second->Load(Path(L"s.cfg").c_str(), false, true));
    EXPECT_TRUE(FAILED(second->Load(Path(L"s.cfg").c_str(), false, false)));
    EXPECT_FALSE(second->IsLoaded());
    held->Release();
    // Each save writes the complete set of values, so this one also brings "k" to the file, whose
    // own save had failed.
    EXPECT_EQ(S_OK, storage->SetValue("S", "k2", "w", 0));
    EXPECT_EQ("CDataStorage Version 1.0,1,0,1,S,0,1,k,1,v,0,2,k2,1,w,", cutest::ValueStreamOf(dir_ / L"s.cfg"));
}

TEST_F(DataStorageTest, ASaveThatFailsIsNotedForTheUpgrade)
{
    // The writer of a value may go on after a failed save (a handler copies
    // what it can), and a batch saves where nobody answers: each failed save
    // is noted, so that the upgrade does not end as a success without it.
    struct Case {
        const char* what;
        bool batch;
    };
    const Case cases[] = {{"one value", false}, {"a batch of values", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto storage = NewStorage();
        ASSERT_EQ(S_OK, storage->Load(Path(L"n.cfg").c_str(), false, false));
        const std::string stored = cutest::ValueStreamOf(dir_ / L"n.cfg");
        // The count runs on across tests and cases, so only the difference from this starting
        // point is meaningful.
        const uint32_t before = cu::CurrentSilentFaults().writesFailed;
        // The values are set before the file is blocked. Inside the batch nothing is saved, so
        // nothing can fail yet and the count must not move.
        if (c.batch) {
            storage->BeginDeferredSaves();
            ASSERT_EQ(S_OK, storage->SetValue("S", "k", "v", 0));
            ASSERT_EQ(S_OK, storage->SetValue("S", "k2", "w", 0));
            EXPECT_EQ(before, cu::CurrentSilentFaults().writesFailed);
        }
        {
            IStorage* held = nullptr;
            // Blocks the file: while this root storage is held, the save cannot open it.
            ASSERT_EQ(S_OK, storage->GetStorage(&held));
            const HRESULT saved = c.batch ? storage->EndDeferredSaves() : storage->SetValue("S", "k", "v", 0);
            EXPECT_EQ(cu::CU_STG_E_FILENOTFOUND, saved);
            // Has to come before the file is read again below, because the held root keeps it open
            // exclusively.
            held->Release();
        }
        // One failed save counts once, also for the batch with its two values: what is counted is
        // the save, not the value.
        EXPECT_EQ(before + 1, cu::CurrentSilentFaults().writesFailed);
        EXPECT_EQ(stored, cutest::ValueStreamOf(dir_ / L"n.cfg"));
        // A save that succeeds notes nothing.
        ASSERT_EQ(S_OK, storage->SetValue("S", "k3", "x", 0));
        EXPECT_EQ(before + 1, cu::CurrentSilentFaults().writesFailed);
        // The next case uses the same file name and has to start from a new, empty file.
        ASSERT_TRUE(::DeleteFileW((dir_ / L"n.cfg").c_str()));
    }
}

TEST_F(DataStorageTest, FailureCodes)
{
    auto storage = NewStorage();
    char* data = nullptr;
    uint32_t size = 0;
    int32_t value = 0;
    // Not loaded.
    EXPECT_EQ(cu::CU_HR_E_INVALIDARG, storage->GetValue("S", "k", &data, &size));
    EXPECT_EQ(cu::CU_HR_E_INVALIDARG, storage->SetValue("S", "k", "v", 0));
    EXPECT_EQ(cu::CU_HR_E_INVALIDARG, storage->GetInt("S", "k", &value));
    // With nothing loaded there is nothing to compact, and that counts as success.
    EXPECT_EQ(S_OK, storage->Compact());
    IStorage* root = nullptr;
    // The out pointer must be null after the failure, so a caller that releases whatever it got
    // does no harm.
    EXPECT_EQ(cu::CU_HR_E_FAIL, storage->GetStorage(&root));
    EXPECT_EQ(nullptr, root);

    ASSERT_EQ(S_OK, storage->Load(Path(L"f.cfg").c_str(), false, false));
    // From here on the storage is loaded, so each refusal is due to the one null argument in the
    // call. A null section is refused too; the default section is named by an empty string.
    EXPECT_EQ(cu::CU_HR_E_INVALIDARG, storage->GetValue("S", nullptr, &data, &size));
    EXPECT_EQ(cu::CU_HR_E_INVALIDARG, storage->GetValue("S", "k", nullptr, &size));
    EXPECT_EQ(cu::CU_HR_E_INVALIDARG, storage->GetValue("S", "k", &data, nullptr));
    EXPECT_EQ(cu::CU_HR_E_INVALIDARG, storage->GetValue(nullptr, "k", &data, &size));
    EXPECT_EQ(cu::CU_HR_E_INVALIDARG, storage->SetValue("S", nullptr, "v", 0));
    EXPECT_EQ(cu::CU_HR_E_INVALIDARG, storage->SetValue("S", "k", nullptr, 0));
    EXPECT_EQ(cu::CU_STG_E_FILENOTFOUND, storage->GetValue("S", "k", &data, &size));
    EXPECT_EQ(S_OK, storage->SetValue("S", "k", "v", 0));
    // The section exists now and just the key is missing; the next line asks for a section that
    // does not exist. Both give the same code.
    EXPECT_EQ(cu::CU_STG_E_FILENOTFOUND, storage->GetValue("S", "other", &data, &size));
    EXPECT_EQ(cu::CU_STG_E_FILENOTFOUND, storage->GetValue("T", "k", &data, &size));
    EXPECT_EQ(E_POINTER, storage->GetStorage(nullptr));

    void* face = nullptr;
    // The plain data storage has no user face; that one belongs to the derived user storages. The
    // out pointer must be null after the refusal.
    EXPECT_EQ(E_NOINTERFACE, storage->QueryInterface(cu::IID_IUserDataStorage, &face));
    EXPECT_EQ(nullptr, face);
    for (const GUID* iid : {&IID_IUnknown, &cu::IID_IDataStorage, &cu::IID_IDataStorage2}) {
        ASSERT_EQ(S_OK, storage->QueryInterface(*iid, &face));
        // All three identifiers lead to the same address, so a caller may compare or exchange
        // these pointers. Each successful query added a reference, released on the next line.
        EXPECT_EQ(static_cast<cu::IDataStorage2*>(storage.Get()), face);
        static_cast<IUnknown*>(face)->Release();
    }
}

TEST_F(DataStorageTest, CallerElementsSurviveSavesAndCompaction)
{
    auto storage = NewStorage();
    ASSERT_EQ(S_OK, storage->Load(Path(L"c.cfg").c_str(), false, false));
    ASSERT_EQ(S_OK, storage->SetValue("Options", "PilotUserName", "Bob", 0));
    {
        // The inner scope matters: root and stream must be closed before the next SetValue, whose
        // save would otherwise find the file held open.
        ComPtr<IStorage> root;
        ASSERT_EQ(S_OK, storage->GetStorage(root.GetAddressOf()));
        ComPtr<IStream> own;
        ASSERT_EQ(S_OK, root->CreateStream(L"FoldersSection_0_0", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                           0, 0, own.GetAddressOf()));
        ULONG written = 0;
        ASSERT_EQ(S_OK, own->Write("abc", 3, &written));
    }
    // This save rewrites the value stream in a file that now has a second element, which must be
    // left alone.
    ASSERT_EQ(S_OK, storage->SetValue("Options", "Mode", "2", 0));
    ASSERT_EQ(S_OK, storage->Compact());
    EXPECT_TRUE(storage->IsLoaded());
    EXPECT_EQ("Bob", ValueOf(storage, "Options", "PilotUserName"));

    cutest::CompoundFileEntry root;
    std::string error;
    ASSERT_TRUE(cutest::ReadCompoundFileAt(dir_ / L"c.cfg", root, error)) << error;
    // Exactly the value stream and the caller's own stream; their order in the directory is not
    // relied on.
    ASSERT_EQ(2u, root.children.size());
    for (const auto& child : root.children) {
        const std::string content(child.data.begin(), child.data.end());
        if (child.name == cu::DataStorageStreamName) {
            // Mode comes before PilotUserName although it was set later: keys within a section are
            // written in byte order, not in the order of the calls.
            EXPECT_EQ("CDataStorage Version 1.0,1,0,7,Options,0,4,Mode,1,2,0,13,PilotUserName,3,Bob,", content);
        } else {
            EXPECT_EQ(std::wstring(L"FoldersSection_0_0"), child.name);
            EXPECT_EQ("abc", content);
        }
    }
    // No temporary file stays behind.
    const cutest::TreeSnapshot tree = cutest::SnapshotTree(dir_.path());
    // The directory holds c.cfg and nothing else after the compaction.
    EXPECT_EQ(1u, tree.size());
}

TEST_F(DataStorageTest, CompactKeepsCompatibilityMode)
{
    const std::wstring ini = dir_ / L"K.cfg";
    auto storage = NewStorage();
    // The INI file does not exist yet, and the writable load succeeds without it.
    ASSERT_EQ(S_OK, storage->Load(cu::WideToUtf8(ini).c_str(), true, false));
    ASSERT_EQ(S_OK, storage->SetValue("Default", "k", "v", 0));
    ASSERT_EQ(S_OK, storage->Compact());
    // Compaction must leave the object in the same mode with both paths unchanged. If the mode
    // were lost, the next write would go to the compound file.
    EXPECT_EQ(cu::WideToUtf8(ini), storage->IniPath());
    EXPECT_EQ(Path(L"Kcomp.cfg"), storage->StoragePath());
    EXPECT_EQ("v", ValueOf(storage, "Default", "k"));
    ASSERT_EQ(S_OK, storage->SetValue("Default", "k2", "w", 0));
    // Read straight from the INI file, past the storage, to prove where the write after the
    // compaction ended up.
    EXPECT_EQ("w", cu::ReadIniStringUtf8("Default", "k2", "", cu::WideToUtf8(ini).c_str()));
}

// A storage of the old configuration is loaded read-only and handed to
// handlers as their source: nothing a handler asks of it may write the file.
TEST_F(DataStorageTest, AStorageLoadedReadOnlyRefusesEveryChangeAndLeavesItsFileAlone)
{
    ASSERT_TRUE(cutest::WriteValueStreamFile(dir_ / L"old.cfg", kExample));
    const std::vector<uint8_t> before = cutest::ReadFileBytes(dir_ / L"old.cfg");
    auto loaded = NewStorage();
    ASSERT_EQ(S_OK, loaded->Load(Path(L"old.cfg").c_str(), false, true));
    // A storage that took over what the read-only load gave is read-only too.
    auto taken = NewStorage();
    // Takes over state from an object that stays usable: the loop below checks both. The read-only
    // mark has to travel along, or the second object could write to the old file.
    taken->TakeLoadedState(*loaded.Get());
    for (const ComPtr<CDataStorage>& storage : {loaded, taken}) {
        // The refusal comes before any change in memory, so the value read back below is still
        // "Bob".
        EXPECT_EQ(cu::CU_STG_E_ACCESSDENIED, storage->SetValue("Options", "PilotUserName", "Eve", 4));
        EXPECT_EQ(cu::CU_STG_E_ACCESSDENIED, storage->SetDefaultInt("Count", 3));
        EXPECT_EQ(cu::CU_STG_E_ACCESSDENIED, storage->Compact());
        EXPECT_EQ("Bob", ValueOf(storage, "Options", "PilotUserName"));
        ComPtr<IStorage> root;
        // A read-only storage still gives out its root, so handlers can read their own elements.
        // Creating a stream in it is refused. The root is released at the end of each round,
        // before the next object opens the file.
        ASSERT_EQ(S_OK, storage->GetStorage(&root));
        ComPtr<IStream> stream;
        EXPECT_TRUE(FAILED(root->CreateStream(L"Added", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                              &stream)));
    }
    EXPECT_EQ(before, cutest::ReadFileBytes(dir_ / L"old.cfg"));
}
