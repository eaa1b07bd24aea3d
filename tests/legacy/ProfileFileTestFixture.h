// Shared set-up of the profile storage file tests: a fresh directory with a
// standard file of two profiles, and small helpers.
#pragma once

#include "configurationupgrade/legacy/CCVXProfile.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/support/ProfileFileBuilder.h"
#include "tests/support/ProfileFileInspector.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cutest {

// Names of the files (not directories) in directory that match pattern.
inline std::vector<std::wstring> FilesMatching(const std::wstring& directory, const std::wstring& pattern)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE find = ::FindFirstFileW((directory + L"\\" + pattern).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(found.cFileName);
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
    return names;
}

class ProfileFileTest : public ::testing::Test {
public:
    // Configuration 3 of connector "Outlook" with two profiles: contacts with
    // a file map of both lists, appointments without one.
    static ProfileFileBuilder Standard(uint32_t version = cu::kProfileFileVersion);

protected:
    TempDirectory dir;
    std::wstring path = dir / L"cvsync.psf";

    std::string Utf8Path() const { return cu::WideToUtf8(path); }

    // A profile object on the test's file.
    cu::CCVXProfile Profile() const
    {
        cu::CCVXProfile profile;
        profile.SetFilePath(Utf8Path());
        return profile;
    }
};

inline ProfileFileBuilder ProfileFileTest::Standard(uint32_t version)
{
    ProfileFileBuilder builder(version);
    ProfileConfigurationFixture& config = builder.AddConfiguration("Outlook", 3);
    config.header.text5 = "C:\\Data\\Outlook";
    config.header.number3 = 42;
    ProfileFixture contacts;
    contacts.record.dataType = 3;
    contacts.record.optionCode = 2;
    contacts.record.textA = "Palm";
    contacts.record.textC = "contacts text";
    contacts.record.partnerSystemId = 5;
    contacts.record.option6 = 66;
    contacts.record.rangeType = cu::kRangeAsStored;
    contacts.record.rangeStart = 1000;
    contacts.record.rangeEnd = 2000;
    contacts.record.slots[0].code = 4;
    contacts.record.flags[12] = 1;
    contacts.fileMap = {{1, "Contacts", "key-1", "1", 7, 0x0000000900000008ull},
                        {2, "Business", "key-2", "2", 8, 0}};
    contacts.listB = {{1, "Kontakte", "pkey-1", "x", 9, 0x11}};
    contacts.nextKey = 3;
    config.profiles.push_back(contacts);
    ProfileFixture appointments;
    appointments.record.dataType = 0;
    appointments.record.textA = "Palm";
    appointments.record.textC = "appointments text";
    appointments.record.rangeType = cu::kRangeOneWeek;
    config.profiles.push_back(appointments);
    return builder;
}

} // namespace cutest
