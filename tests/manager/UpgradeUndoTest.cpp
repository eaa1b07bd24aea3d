// The undo of a recorded upgrade: a journal (or the record of a completed
// upgrade) written as an upgrade writes it, with the changes it announces
// made, or not yet made where a run stopped between an entry and its change.
#include "configurationupgrade/manager/UpgradeUndo.h"
#include "configurationupgrade/EarlierConfigurations.h"
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UpgradeLocationLock.h"
#include "configurationupgrade/support/UpgradeRecord.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace cu;
using namespace cutest;

namespace {

// Checks that UndoRecordedUpgrade puts a location back by comparing snapshots of the whole
// directory tree. The fixture builds an earlier configuration and connector settings under a
// temporary root and takes a snapshot; the tests then write the journal with CUpgradeRecordWriter
// and make the file changes themselves, so no engine runs. Journal and completed record lie under
// the same root, so an equal snapshot also shows that they are gone. Other tests expect a refusal
// or a partial undo, and check what the tree or the journal still holds afterwards.
constexpr wchar_t kStamp[] = L".before-upgrade-20260101-120000";

// {root}\Configurations\ with an earlier configuration New and the user's own
// SyncML connector settings beside it; Undo() is to bring back exactly this.
class UpgradeUndoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CreateDirectories(configurations_ + L"New.CFG"));
        ASSERT_TRUE(CreateDirectories(configurations_ + L"New\\history"));
        ASSERT_TRUE(WriteFileText(configurations_ + L"New.CFG\\tables.itb", "earlier tables"));
        ASSERT_TRUE(WriteFileText(configurations_ + L"New.CFG\\cvsync.psf", "earlier profiles"));
        ASSERT_TRUE(WriteFileText(configurations_ + L"New\\history\\1.ush", "earlier history"));
        ASSERT_TRUE(CreateDirectories(connector_));
        ASSERT_TRUE(WriteFileText(connector_ + L"\\Settings.cfg", "[General]\r\nHostName=my-own-server\r\n"));
        // Taken last, so that it holds everything made above; a file added to the fixture after
        // this line would make the comparisons fail.
        before_ = SnapshotTree(root_.path());
    }

    std::wstring Journal() const { return UpgradeJournalPath(configurations_, L"New"); }

    // The journal of a run that set the earlier configuration aside, let the
    // engine make a new one, made the connector's device directory and
    // replaced its settings, stopped after changesMade changes: each entry is
    // written before its change, so the entry after the last change may be
    // written without it.
    void WriteInterruptedRun(size_t changesMade, const std::wstring& journal)
    {
        const std::wstring profile = configurations_ + L"New";
        const std::wstring config = configurations_ + L"New.CFG";
        const std::wstring device = connector_ + L"\\Nokia";
        const std::wstring settings = connector_ + L"\\Settings.cfg";
        struct Step {
            UpgradeRecordEntry entry;
            std::function<bool()> change;
        };
        // The earlier New.CFG and New move aside before new directories take their names, so an
        // undo has to work backwards: the new directories must go before the earlier ones can get
        // their names back.
        const std::vector<Step> steps = {
            {RecordPath(UpgradeRecordKind::SetAside, config, config + kStamp),
             [=] { return ::MoveFileW(config.c_str(), (config + kStamp).c_str()) != FALSE; }},
            {RecordPath(UpgradeRecordKind::SetAside, profile, profile + kStamp),
             [=] { return ::MoveFileW(profile.c_str(), (profile + kStamp).c_str()) != FALSE; }},
            {RecordPath(UpgradeRecordKind::Created, profile), [=] { return CreateDirectories(profile + L"\\x"); }},
            {RecordPath(UpgradeRecordKind::Created, config),
             [=] { return CreateDirectories(config) && WriteFileText(config + L"\\cvsync.psf", "new"); }},
            {RecordPath(UpgradeRecordKind::Created, device),
             [=] { return CreateDirectories(device) && WriteFileText(device + L"\\dsconfig.cfg", "new"); }},
            {RecordPath(UpgradeRecordKind::Replaced, settings, settings + kStamp),
             [=] {
                 // The move frees the name first, so for this step the undo finds both a new
                 // Settings.cfg and the user's file under the stamped name.
                 return ::MoveFileW(settings.c_str(), (settings + kStamp).c_str()) &&
                        WriteFileText(settings, "[General]\r\nHostName=old-host\r\n");
             }},
        };
        CUpgradeRecordWriter writer;
        // A failed ASSERT in here returns from this helper only; the calling test carries on.
        ASSERT_EQ(CU_S_OK, writer.Create(journal));
        ASSERT_EQ(CU_S_OK, writer.Append(RecordStarted(UpgradeRecordTimeNow(), ::GetCurrentProcessId())));
        ASSERT_EQ(CU_S_OK, writer.Append(RecordPath(UpgradeRecordKind::New, config)));
        // Runs one entry further than the changes. With changesMade 2, entries 0 to 2 are written
        // but only changes 0 and 1 are made: both earlier directories lie aside, and the new New
        // is announced but absent. With 6, the size check ends the loop and every entry has its
        // change.
        for (size_t i = 0; i < steps.size() && i <= changesMade; ++i) {
            ASSERT_EQ(CU_S_OK, writer.Append(steps[i].entry));
            if (i < changesMade) {
                ASSERT_TRUE(steps[i].change()) << i;
            }
        }
    }

    // Declared before the paths below, because their initializers use it and members are
    // initialized in order of declaration.
    TempDirectory root_;
    const std::wstring configurations_ = root_ / L"Configurations\\";
    const std::wstring connector_ = root_ / L"SyncML Device Connector";
    TreeSnapshot before_;
};

} // namespace

TEST_F(UpgradeUndoTest, WithoutARecordNothingIsTouched)
{
    EXPECT_EQ(S_FALSE, UndoRecordedUpgrade(configurations_, L"New"));
    EXPECT_EQ(before_, SnapshotTree(root_.path()));
}

TEST_F(UpgradeUndoTest, AnInterruptedRunIsUndoneExactlyWhereverItStopped)
{
    // Seven stopping points for six steps: 0 has one entry and no change, 6 has every change made.
    // Each round builds on the tree that the previous undo left, so one failed round can make
    // later ones fail too.
    for (size_t made = 0; made <= 6; ++made) {
        SCOPED_TRACE(made);
        WriteInterruptedRun(made, Journal());
        EXPECT_EQ(CU_S_OK, UndoRecordedUpgrade(configurations_, L"New"));
        EXPECT_EQ(before_, SnapshotTree(root_.path()));
    }
}

TEST_F(UpgradeUndoTest, ACompletedUpgradeIsRolledBackFromItsRecord)
{
    // All six changes are made, which leaves only the completion entry and the move to the
    // record's name to turn this into a finished upgrade.
    WriteInterruptedRun(6, Journal());
    {
        // The inner scope ends the writer before the file is renamed and read.
        CUpgradeRecordWriter writer;
        ASSERT_EQ(CU_S_OK, writer.OpenForAppend(Journal()));
        ASSERT_EQ(CU_S_OK, writer.Append(RecordComplete(UpgradeRecordTimeNow())));
    }
    ASSERT_TRUE(::MoveFileW(Journal().c_str(), UpgradeRecordPath(configurations_, L"New").c_str()));
    EXPECT_EQ(CU_S_OK, UndoRecordedUpgrade(configurations_, L"New"));
    EXPECT_EQ(before_, SnapshotTree(root_.path()));
    // The first undo used up the record, so a second call finds nothing to undo and must not
    // report an error.
    EXPECT_EQ(S_FALSE, UndoRecordedUpgrade(configurations_, L"New"));
}

TEST_F(UpgradeUndoTest, TheDirectoriesMadeToHoldTheLocationGoWhenEmpty)
{
    // Neither directory is in the fixture's snapshot, so both must be gone at the end. The journal
    // lies in the inner one, so it has to be deleted before that directory can be empty.
    const std::wstring deeper = root_ / L"made\\deeper";
    ASSERT_TRUE(CreateDirectories(deeper));
    {
        CUpgradeRecordWriter writer;
        ASSERT_EQ(CU_S_OK, writer.Create(UpgradeJournalPath(deeper, L"New")));
        // Holders are recorded from the outside in. Undone backwards, deeper goes first, and only
        // then is made empty.
        ASSERT_EQ(CU_S_OK, writer.Append(RecordPath(UpgradeRecordKind::Holder, root_ / L"made")));
        ASSERT_EQ(CU_S_OK, writer.Append(RecordPath(UpgradeRecordKind::Holder, deeper)));
        ASSERT_EQ(CU_S_OK, writer.Append(RecordPath(UpgradeRecordKind::Created, deeper + L"\\New.CFG")));
    }
    ASSERT_TRUE(CreateDirectories(deeper + L"\\New.CFG"));
    ASSERT_TRUE(WriteFileText(deeper + L"\\New.CFG\\cvsync.psf", "new"));
    EXPECT_EQ(CU_S_OK, UndoRecordedUpgrade(deeper, L"New"));
    EXPECT_EQ(before_, SnapshotTree(root_.path()));
}

TEST_F(UpgradeUndoTest, ARecordThatNamesAnythingElseIsRefusedWhole)
{
    const std::wstring elsewhere = root_ / L"elsewhere";
    ASSERT_TRUE(CreateDirectories(elsewhere));
    ASSERT_TRUE(WriteFileText(elsewhere + L"\\mine.txt", "mine"));
    // Taken before any journal exists, so the journal has to be deleted before each comparison
    // with it.
    const TreeSnapshot all = SnapshotTree(root_.path());
    // Each entry reaches outside what the undo may touch in its own way: directly, through a ".."
    // that resolves to elsewhere, as a replaced file, as the aside name of an otherwise proper
    // path, as a holder that does not contain the location, and as the new configuration itself.
    const std::vector<UpgradeRecordEntry> forged = {
        RecordPath(UpgradeRecordKind::Created, elsewhere),
        RecordPath(UpgradeRecordKind::Created, connector_ + L"\\..\\elsewhere"),
        RecordPath(UpgradeRecordKind::Replaced, elsewhere + L"\\mine.txt", elsewhere + L"\\mine.txt" + kStamp),
        RecordPath(UpgradeRecordKind::SetAside, configurations_ + L"New.CFG", elsewhere),
        RecordPath(UpgradeRecordKind::Holder, elsewhere),
        RecordPath(UpgradeRecordKind::New, elsewhere),
    };
    for (const UpgradeRecordEntry& entry : forged) {
        SCOPED_TRACE(WideToUtf8(entry.path + L" " + entry.other));
        {
            CUpgradeRecordWriter writer;
            ASSERT_EQ(CU_S_OK, writer.Create(Journal()));
            // A proper entry comes first. Acting on it would delete the fixture's New.CFG, so the
            // unchanged tree shows that one bad entry stops the good ones as well.
            ASSERT_EQ(CU_S_OK, writer.Append(RecordPath(UpgradeRecordKind::Created, configurations_ + L"New.CFG")));
            ASSERT_EQ(CU_S_OK, writer.Append(entry));
        }
        EXPECT_EQ(CU_E_UPGRADE_RECORD, UndoRecordedUpgrade(configurations_, L"New"));
        // Succeeds only if the refusal left the journal in place.
        ASSERT_TRUE(::DeleteFileW(Journal().c_str()));
        EXPECT_EQ(all, SnapshotTree(root_.path()));
    }
}

TEST_F(UpgradeUndoTest, WhatCannotBeUndoneNowKeepsTheJournalForALaterCall)
{
    WriteInterruptedRun(6, Journal());
    // A file of the new configuration held open without delete sharing.
    HANDLE held = ::CreateFileW((configurations_ + L"New.CFG\\cvsync.psf").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    // The open handle keeps cvsync.psf from being deleted, so New.CFG cannot be removed.
    EXPECT_EQ(CU_E_UNDO_INCOMPLETE, UndoRecordedUpgrade(configurations_, L"New"));
    // The connector's settings and device went first; the configuration
    // stays with its earlier one aside, and the journal says so.
    EXPECT_EQ(before_.at(L"SyncML Device Connector\\Settings.cfg"), ReadFileBytes(connector_ + L"\\Settings.cfg"));
    UpgradeRecord left;
    ASSERT_EQ(CU_S_OK, ReadUpgradeRecord(Journal(), left));
    ASSERT_FALSE(left.entries.empty());
    // The undo drops entries from the end of the journal as it finishes them. Those for the
    // settings and the device are gone, and the one that could not be undone is now last, which is
    // where the next call resumes.
    EXPECT_EQ(UpgradeRecordKind::Created, left.entries.back().kind);
    EXPECT_EQ(configurations_ + L"New.CFG", left.entries.back().path);
    ::CloseHandle(held);

    // With the handle closed, the shortened journal is enough to finish the work.
    EXPECT_EQ(CU_S_OK, UndoRecordedUpgrade(configurations_, L"New"));
    EXPECT_EQ(before_, SnapshotTree(root_.path()));
}

TEST_F(UpgradeUndoTest, ALocationThatAnotherHoldsIsRefusedAtOnce)
{
    WriteInterruptedRun(6, Journal());
    const TreeSnapshot interrupted = SnapshotTree(root_.path());
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool done = false;
    // Another spelling of the same location.
    const std::wstring spelling = root_ / L"CONFIGURATIONS\\.\\";
    // A second thread takes the lock, so that the undo on the test's thread meets a holder other
    // than itself.
    std::thread holder([&] {
        CUpgradeLocationLock lock;
        // EXPECT, not ASSERT: an early return would leave held false and the test's thread waiting
        // forever.
        EXPECT_EQ(CU_S_OK, lock.Acquire(spelling, L"new"));
        std::unique_lock<std::mutex> guard(mutex);
        held = true;
        changed.notify_all();
        // Keeps the lock alive until the test sets done; it is released when the lambda ends.
        changed.wait(guard, [&] { return done; });
    });
    {
        std::unique_lock<std::mutex> guard(mutex);
        changed.wait(guard, [&] { return held; });
    }
    // The holder lets go only after this call has returned, so an undo that waited for the lock
    // would hang the test. EXPECT is needed up to the join, because returning early would destroy
    // a joinable thread and terminate the process.
    EXPECT_EQ(CU_E_UPGRADE_RUNNING, UndoRecordedUpgrade(configurations_, L"New"));
    EXPECT_EQ(interrupted, SnapshotTree(root_.path()));
    // Another location is not held.
    EXPECT_EQ(S_FALSE, UndoRecordedUpgrade(configurations_, L"Other"));
    {
        std::lock_guard<std::mutex> guard(mutex);
        done = true;
    }
    changed.notify_all();
    // The lock is certain to be released only once the thread has ended, so the retry must come
    // after the join.
    holder.join();
    EXPECT_EQ(CU_S_OK, UndoRecordedUpgrade(configurations_, L"New"));
    EXPECT_EQ(before_, SnapshotTree(root_.path()));
}
