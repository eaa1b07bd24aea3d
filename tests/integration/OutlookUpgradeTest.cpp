// The Outlook connector end to end: the real configurationupgrade.dll upgrades
// an old Palm handheld configuration synchronised with Outlook. The Outlook
// options reach the new Outlook settings storage, the Outlook folder keys
// become folder numbers with the folder values of the handler's replacement,
// and the new storage lists the converted folders per data type.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/legacy/CCVXProfileDate.h"
#include "configurationupgrade/storage/CStorageFactory.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/support/OutlookFixtures.h"
#include "tests/support/ProductInstallation.h"
#include "tests/support/ProfileFileBuilder.h"
#include "tests/support/SampleOldConfiguration.h"
#include "tests/support/StageFixtures.h"
#include "tests/support/StorageFixtures.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpgradeDll.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <wrl/client.h>

#include <memory>
#include <string>
#include <vector>

using namespace cutest;

namespace {

// An old profile of the Palm handheld with Outlook as its partner: the Palm's
// folders in list B, Outlook's in list A.
ProfileFixture OldOutlookProfile(int16_t dataType, const std::vector<cu::FileMapEntry>& palm,
                                 const std::vector<cu::FileMapEntry>& outlook)
{
    ProfileFixture profile;
    profile.record = cu::DefaultProfileFields(cu::TodayDayNumber());
    profile.record.dataType = dataType;
    profile.record.textA = kOldOutlook.name;
    profile.record.partnerSystemId = kOldOutlook.systemNumber;
    profile.listB = palm;
    profile.fileMap = outlook;
    profile.twoListFlag = 1;
    return profile;
}

// The Palm's calendars, which its handler keeps as they are.
std::vector<cu::FileMapEntry> PalmCalendars()
{
    return {Folder(1, "Calendar", "cal", "1", 2), Folder(2, "Work", "work", "2"), Folder(3, "Home", "home", "3")};
}

// Folder identifier hashes worked out by hand (h = h * 31 + byte).
constexpr uint32_t kHashXYZ = 87417;            // "XYZ"
constexpr uint32_t kHashEntry2 = 2050030112u;   // "ENTRY2"
constexpr uint32_t kHashC1 = 2126;              // "C1"
constexpr int32_t kHashStore00110A = 537;       // bytes 00 11 0A
// Store part "__SECTION__0A0" in pairs, each read up to its first character
// that is not a hexadecimal digit: bytes 00 00 0C 00 00 00 A0.
constexpr int32_t kHashStoreSection0A0 = 11082412;
constexpr int32_t kHashStoreFFE = 7919;         // bytes FF 0E

class OutlookUpgradeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The standard product: new configurations of the Palm handheld with
        // Outlook profiles for appointments, contacts, tasks and memos.
        product_.reset(new ProductInstallation([](ProductLayout&) {}));
        ASSERT_TRUE(product_->ok()) << product_->error();
        ASSERT_EQ("", WriteSampleOldConfiguration(OldConfigurationKind::PalmHandheld, old_.path(), L"Old"));

        ProfileFileBuilder builder;
        ProfileConfigurationFixture& config =
            builder.AddConfiguration(kOldPalmHandheld.name, kOldPalmHandheld.systemNumber);
        config.profiles = {
            // The folders of both sides pair by their keys (1 to 3).
            OldOutlookProfile(0, PalmCalendars(),
                              {Folder(1, "Kalender \xE4", "0011AB;XYZ", "5", 0x11, 0x0000000200000001ull),
                               Folder(2, "Business", "__SECTION__0A0B;ENTRY2", "6", 3, 0x0000000400000007ull),
                               Folder(3, "Plain", "olk-plain", "7", 4, 0x0000000100000002ull)}),
            OldOutlookProfile(3, {Folder(1, "Contacts", "con", "2")}, {Folder(1, "Adressen", "FFEE;C1", "8", 1, 9)}),
            OldOutlookProfile(4, {}, {}),
        };
        ASSERT_TRUE(builder.WriteTo(OldConfig() + L"\\cvsync.psf"));

        const struct {
            const wchar_t* section;
            const wchar_t* key;
            const wchar_t* value;
        } options[] = {
            {L"Appointment", L"UserProfile", L"Outlook"},
            {L"Appointment", L"UserProfileUniqueId", L"0000AB12"},
            {L"Appointment", L"RemoveAlarmForPastAppt", L"1"},
            {L"Contacts", L"UserProfile", L"Outlook Kontakte"},
            {L"Contacts", L"RemoveAlarmForPastAppt", L"1"},
            {L"Memo", L"UserProfile", L"Memos"},
        };
        for (const auto& option : options) {
            ASSERT_TRUE(WriteOldOutlookOption(OldConfig(), kOldOutlook.id, option.section, option.key, option.value));
        }
        oldSnapshot_ = SnapshotTree(old_.path());
    }

    void TearDown() override { EXPECT_EQ(oldSnapshot_, SnapshotTree(old_.path())) << "the old configuration changed"; }

    HRESULT Upgrade()
    {
        UpgradeDll dll;
        EXPECT_TRUE(dll.loaded());
        if (!dll.loaded()) {
            return E_FAIL;
        }
        const uint32_t components[1] = {0};
        EXPECT_EQ(S_OK, dll.UpgradeInitialize(&product_->id(), 1, components, 1033));
        const HRESULT hr = dll.UpgradeConfiguration(old_.path().c_str(), L"Old", new_.path().c_str(), L"New");
        EXPECT_EQ(S_OK, dll.UpgradeUninitialize());
        return hr;
    }

    std::wstring OldConfig() const { return old_ / L"Old.CFG"; }
    std::wstring NewConfig() const { return new_ / L"New.CFG"; }

    std::wstring NewOutlookStorage() const
    {
        std::string path;
        EXPECT_TRUE(cu::CStorageFactory::UserAreaPath(cu::WideToUtf8(NewConfig()), GuidOf(kNewOutlookId), false, path));
        return cu::Utf8ToWide(path);
    }

    std::string NewOutlookValue(const char* section, const char* key) const
    {
        const GUID id = GuidOf(kNewOutlookId);
        cu::CStorageFactory factory;
        Microsoft::WRL::ComPtr<cu::IUserDataStorage2> storage;
        // A storage that cannot be opened stays null, answered below.
        cu::IgnoreResult(factory.CreateUserDataStorage(NewConfig().c_str(), &id, false, storage.GetAddressOf(), true));
        return storage ? StorageValue(storage.Get(), section, key) : "<no storage>";
    }

    std::unique_ptr<ProductInstallation> product_;
    TempDirectory old_;
    TempDirectory new_;
    TreeSnapshot oldSnapshot_;
};

void ExpectRecords(const std::vector<OutlookFolderRecord>& expected, const std::vector<OutlookFolderRecord>& actual)
{
    ASSERT_EQ(expected.size(), actual.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].folderId, actual[i].folderId);
        EXPECT_EQ(expected[i].dataType, actual[i].dataType);
        EXPECT_EQ(expected[i].storeHash, actual[i].storeHash);
        EXPECT_EQ(expected[i].folderType, actual[i].folderType);
        EXPECT_EQ(expected[i].entry, actual[i].entry);
        EXPECT_EQ(expected[i].name, actual[i].name);
    }
}

} // namespace

TEST_F(OutlookUpgradeTest, OptionsFolderKeysAndFolderListsReachTheNewConfiguration)
{
    ASSERT_EQ(S_OK, Upgrade());

    // The options of the paired data types, in the sections of the new storage.
    EXPECT_EQ("Outlook", NewOutlookValue("Section_0_0", "UserProfile"));
    EXPECT_EQ("0000AB12", NewOutlookValue("Section_0_0", "UserProfileUniqueId"));
    EXPECT_EQ("1", NewOutlookValue("Section_0_0", "RemoveAlarmForPastAppt"));
    EXPECT_EQ("Outlook Kontakte", NewOutlookValue("Section_3_0", "UserProfile"));
    EXPECT_EQ("<missing>", NewOutlookValue("Section_3_0", "RemoveAlarmForPastAppt"));
    // Memos have no old profile: no settings run for them.
    EXPECT_EQ("<missing>", NewOutlookValue("Section_6_0", "UserProfile"));

    // Outlook's folders (the partner side, list B of the new profile): the
    // replacement's name (ANSI to UTF-8), flag and value; a section key
    // takes the new folder number.
    const std::wstring profiles = NewConfig() + L"\\cvsync.psf";
    const StoredProfile calendar = LoadStoredProfile(profiles, 0);
    ASSERT_EQ(0, calendar.result);
    EXPECT_EQ("MS Outlook", calendar.record.textA);
    ExpectEntries(PalmCalendars(), calendar.listA);
    const std::string entry2 = std::to_string(kHashEntry2);
    ExpectEntries({Folder(1, "Kalender \xC3\xA4", "0011AB;XYZ", "5", 0x11, 1),
                   Folder(2, "Business", entry2, entry2, 3, 7),
                   Folder(3, "Plain", "olk-plain", "7", 4, 0x0000000100000002ull)},
                  calendar.listB);
    const StoredProfile contacts = LoadStoredProfile(profiles, 1);
    ASSERT_EQ(0, contacts.result);
    ExpectEntries({Folder(1, "Adressen", "FFEE;C1", "8", 1, 9)}, contacts.listB);

    // One record per converted key, per data type.
    std::vector<OutlookFolderRecord> records;
    ASSERT_EQ(FolderStreamState::Records, ReadOutlookFolderStream(NewOutlookStorage(), 0, records));
    ExpectRecords({{static_cast<int32_t>(kHashXYZ), 0, kHashStore00110A, 1, "XYZ;-1", "Kalender \xC3\xA4"},
                   {static_cast<int32_t>(kHashEntry2), 0, kHashStoreSection0A0, 7, "ENTRY2;-1", "Business"}},
                  records);
    ASSERT_EQ(FolderStreamState::Records, ReadOutlookFolderStream(NewOutlookStorage(), 3, records));
    ExpectRecords({{static_cast<int32_t>(kHashC1), 3, kHashStoreFFE, 9, "C1;-1", "Adressen"}}, records);
    // Tasks had no folders: no list.
    EXPECT_EQ(FolderStreamState::Missing, ReadOutlookFolderStream(NewOutlookStorage(), 4, records));
}
