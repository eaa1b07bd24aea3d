// The connector version map: insertion order, the index bound and the three
// lookups with their rules for letter case and system numbers.
#include "configurationupgrade/connectors/ImplConnectorVersionMap.h"

#include "configurationupgrade/ResultCodes.h"

#include <gtest/gtest.h>

namespace {

// Fills a cu::ImplConnectorVersionMap with three records and checks reading by index and the
// lookups by identifier, by old version name and by own name. The fixture builds a fresh map for
// each test, so the Clear in one test does not reach the other. Two records share kOutlook, which
// makes insertion order visible in the answers.
const GUID kOutlook = {0x0A0A0A0A, 1, 1, {1, 1, 1, 1, 1, 1, 1, 1}};
const GUID kPalm = {0x0B0B0B0B, 2, 2, {2, 2, 2, 2, 2, 2, 2, 2}};
const GUID kOldOutlook = {0x0C0C0C0C, 3, 3, {3, 3, 3, 3, 3, 3, 3, 3}};

// Sets just the three fields the lookups compare. It serves for records of the map and for the old
// versions nested in them; callers add old versions and a custom handler themselves.
cu::ConnectorVersionInfo Record(const char* name, const GUID& id, int32_t systemId)
{
    cu::ConnectorVersionInfo record;
    record.name = name;
    record.id = id;
    record.systemId = systemId;
    return record;
}

class VersionMapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cu::ConnectorVersionInfo outlook = Record("Outlook", kOutlook, 1);
        // Name, identifier and system number all differ from those of the owning record, so a
        // lookup that compared the wrong level would be noticed.
        outlook.oldVersions.push_back(Record("Outlook Connector", kOldOutlook, 4));
        outlook.customHandler = "outlook.dll";
        map_.Add(outlook);
        cu::ConnectorVersionInfo palm = Record("Palm", kPalm, 2);
        palm.oldVersions.push_back(Record("Palm", kPalm, 2));
        map_.Add(palm);
        // A second record of the same identifier: lookups answer the first.
        map_.Add(Record("Outlook again", kOutlook, 9));
    }

    cu::ImplConnectorVersionMap map_;
};

} // namespace

TEST_F(VersionMapTest, RecordsInInsertionOrderAndIndexBound)
{
    ASSERT_EQ(3u, map_.GetCount());
    cu::ConnectorVersionInfo record;
    ASSERT_EQ(S_OK, map_.GetAt(0, &record));
    EXPECT_EQ("Outlook", record.name);
    ASSERT_EQ(1u, record.oldVersions.size());
    EXPECT_EQ("Outlook Connector", record.oldVersions[0].name);
    EXPECT_EQ("outlook.dll", record.customHandler);
    ASSERT_EQ(S_OK, map_.GetAt(2, &record));
    EXPECT_EQ("Outlook again", record.name);

    // Past the end: refused, the out record untouched.
    EXPECT_EQ(cu::CU_HR_E_INVALIDARG, map_.GetAt(3, &record));
    // The largest index catches a bound check that adds one first: 0xFFFFFFFF + 1 wraps to 0,
    // which is below the count of 3.
    EXPECT_EQ(cu::CU_HR_E_INVALIDARG, map_.GetAt(0xFFFFFFFFu, &record));
    EXPECT_EQ("Outlook again", record.name);
    // Index 0 is valid here, so the refusal can come only from the null pointer.
    EXPECT_EQ(cu::CU_HR_E_INVALIDARG, map_.GetAt(0, nullptr));

    map_.Clear();
    EXPECT_EQ(0u, map_.GetCount());
    // The same index 0 was answered at the start of the test; after Clear it is past the end.
    EXPECT_EQ(cu::CU_HR_E_INVALIDARG, map_.GetAt(0, &record));
}

TEST_F(VersionMapTest, Lookups)
{
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas below cannot capture anything and get the map
        // as an argument.
        bool (*lookup)(const cu::ImplConnectorVersionMap&, cu::ConnectorVersionInfo*);
        bool found;
        const char* name;  // of the record answered
    };
    const Case cases[] = {
        {"by identifier: the first record",
         [](const cu::ImplConnectorVersionMap& m, cu::ConnectorVersionInfo* o) { return m.FindByGuid(kOutlook, o); },
         true, "Outlook"},
        {"by unknown identifier",
         [](const cu::ImplConnectorVersionMap& m, cu::ConnectorVersionInfo* o) { return m.FindByGuid(kOldOutlook, o); },
         false, nullptr},
        {"by old version name, other letter case: the owning record",
         [](const cu::ImplConnectorVersionMap& m, cu::ConnectorVersionInfo* o) {
             // 4 is the system number of the old version; the owning record itself has 1. The next
             // case asks with 1 and finds nothing, so the owner's number does not count in this
             // lookup.
             return m.FindByOldVersionName("outlook connector", 4, o);
         },
         true, "Outlook"},
        {"by old version name, other system number",
         [](const cu::ImplConnectorVersionMap& m, cu::ConnectorVersionInfo* o) {
             return m.FindByOldVersionName("Outlook Connector", 1, o);
         },
         false, nullptr},
        {"by own name, exact",
         [](const cu::ImplConnectorVersionMap& m, cu::ConnectorVersionInfo* o) { return m.FindByName("Palm", 2, o); },
         true, "Palm"},
        {"by own name, other letter case",
         [](const cu::ImplConnectorVersionMap& m, cu::ConnectorVersionInfo* o) { return m.FindByName("palm", 2, o); },
         false, nullptr},
        {"by own name, other system number",
         [](const cu::ImplConnectorVersionMap& m, cu::ConnectorVersionInfo* o) { return m.FindByName("Palm", 3, o); },
         false, nullptr},
        {"null names",
         [](const cu::ImplConnectorVersionMap& m, cu::ConnectorVersionInfo* o) {
             // The result is false only if both lookups refuse the null name.
             return m.FindByName(nullptr, 2, o) || m.FindByOldVersionName(nullptr, 2, o);
         },
         false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cu::ConnectorVersionInfo out = Record("untouched", GUID{}, 0);
        EXPECT_EQ(c.found, c.lookup(map_, &out));
        // A lookup that finds nothing must also leave the caller's record alone, hence the
        // placeholder name.
        EXPECT_EQ(c.found ? c.name : "untouched", out.name);
    }
}
