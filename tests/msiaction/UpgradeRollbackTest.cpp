// Which recorded run the rollback action undoes: only a journal or a
// completed record that was not at the new location when the installation
// began, never an earlier upgrade's record.
#include "tools/msiaction/UpgradeRollback.h"
#include "configurationupgrade/support/UpgradeRecord.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

using namespace cu;
using namespace cu::msiaction;
using namespace cutest;

namespace {

// Writes a record or journal of a run that started at time in process 4242.
void WriteRun(const std::wstring& file, const std::string& time, bool complete)
{
    CUpgradeRecordWriter writer;
    ASSERT_EQ(CU_S_OK, writer.Create(file));
    ASSERT_EQ(CU_S_OK, writer.Append(RecordStarted(time, 4242)));
    ASSERT_EQ(CU_S_OK, writer.Append(RecordPath(UpgradeRecordKind::Created, L"C:\\New\\Palm.CFG")));
    if (complete) {
        ASSERT_EQ(CU_S_OK, writer.Append(RecordComplete(time)));
    }
}

class UpgradeRollbackChoice : public ::testing::Test {
protected:
    void SetUp() override
    {
        data_.newDirectory = location_.path();
        data_.newProfile = L"Palm";
        ASSERT_TRUE(CreateDirectories(location_ / L"Palm.CFG"));
    }

    // What the immediate action notes when the installation begins.
    void NoteEarlierRuns()
    {
        data_.earlierJournalRun = RecordedRunOf(Journal());
        data_.earlierRecordRun = RecordedRunOf(Record());
    }

    std::wstring Journal() const { return UpgradeJournalPath(data_.newDirectory, data_.newProfile); }
    std::wstring Record() const { return UpgradeRecordPath(data_.newDirectory, data_.newProfile); }

    UndoChoice Choose()
    {
        std::string why;
        return ChooseUndo(data_, why);
    }

    TempDirectory location_;
    UpgradeActionData data_;
};

} // namespace

TEST_F(UpgradeRollbackChoice, TheRunOfThisInstallationIsUndone)
{
    NoteEarlierRuns();
    EXPECT_EQ(UndoChoice::Nothing, Choose()) << "the upgrade did not run, or failed and undid itself";

    WriteRun(Journal(), "2026-01-03T10:00:05", false);
    EXPECT_EQ(UndoChoice::Interrupted, Choose());

    ASSERT_TRUE(RemoveTree(Journal()));
    WriteRun(Record(), "2026-01-03T10:00:05", true);
    EXPECT_EQ(UndoChoice::Succeeded, Choose());
}

// An earlier installation upgraded into the same location; this run failed
// and the library put that configuration back, record and all.
TEST_F(UpgradeRollbackChoice, AnEarlierUpgradesRecordIsLeftAlone)
{
    WriteRun(Record(), "2026-01-02T09:00:00", true);
    NoteEarlierRuns();
    EXPECT_EQ(UndoChoice::Nothing, Choose());

    // A run of this installation that succeeded over it is told apart by its
    // start (the earlier record lies aside then).
    ASSERT_TRUE(RemoveTree(Record()));
    WriteRun(Record(), "2026-01-02T09:00:01", true);
    EXPECT_EQ(UndoChoice::Succeeded, Choose());
}

TEST_F(UpgradeRollbackChoice, WhatIsNotAWholeRecordOfThisRunIsLeftAlone)
{
    // A journal that was there before the installation began (a run stopped
    // long ago) is not this installation's.
    WriteRun(Journal(), "2026-01-01T08:00:00", false);
    NoteEarlierRuns();
    EXPECT_EQ(UndoChoice::Nothing, Choose());
    ASSERT_TRUE(RemoveTree(Journal()));

    // A record without its "complete" entry, or one that cannot be read.
    WriteRun(Record(), "2026-01-03T10:00:05", false);
    EXPECT_EQ(UndoChoice::Nothing, Choose());
    ASSERT_TRUE(WriteFileText(Record(), "not a record\n"));
    EXPECT_EQ(kUnreadableRun, RecordedRunOf(Record()));
    EXPECT_EQ(UndoChoice::Nothing, Choose());
}
