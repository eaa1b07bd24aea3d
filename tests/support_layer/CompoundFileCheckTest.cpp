// The structural check of compound files: sound files written by the
// platform pass; damage of every structure it follows is found, with a reason.
#include "configurationupgrade/support/CompoundFileCheck.h"

#include "configurationupgrade/support/ByteOrder.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/support/CompoundFileLayout.h"
#include "tests/support/SampleOldConfiguration.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <wrl/client.h>

using namespace cu;
using namespace cutest;

namespace {

// Each test starts from a freshly written sample configuration. profile_ holds the bytes of its
// profile file, and layout_ holds byte offsets into exactly those bytes, so tests damage a copy of
// profile_ and leave the member as it is.
class CompoundFileCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ("", WriteSampleOldConfiguration(OldConfigurationKind::PalmHandheld, dir_.path(), L"Old"));
        profile_ = ReadFileBytes(dir_ / L"Old.CFG\\cvsync.psf");
        ASSERT_TRUE(ReadCompoundFileLayout(profile_, layout_));
    }

    // The check of the bytes in memory, and of the same bytes in a file (read
    // piece by piece), which must find the same.
    bool Sound(const std::vector<uint8_t>& bytes, std::string* problem = nullptr)
    {
        CompoundFileCheck check;
        const bool sound = check.CheckBytes(bytes.data(), bytes.size());
        // A verdict and its reason go together: sound bytes give no problem text, refused ones
        // must give some. Bytes in memory cannot fail to open, so a refusal here has to count as
        // damage.
        EXPECT_EQ(sound, check.Problem().empty());
        EXPECT_EQ(!sound, check.Damaged());
        const std::wstring file = dir_ / L"image.stg";
        EXPECT_TRUE(WriteFileBytes(file, bytes));
        // A second object, so that nothing the first check found can carry over into the file's
        // result.
        CompoundFileCheck fileCheck;
        EXPECT_EQ(sound, fileCheck.CheckFile(file));
        EXPECT_EQ(check.Problem(), fileCheck.Problem());
        EXPECT_EQ(check.Damaged(), fileCheck.Damaged());
        // Callers that pass no pointer just want the verdict.
        if (problem != nullptr) *problem = check.Problem();
        return sound;
    }

    TempDirectory dir_;
    std::vector<uint8_t> profile_;
    CompoundFileLayout layout_;
};

TEST_F(CompoundFileCheckTest, FilesWrittenByThePlatformPass)
{
    // Every compound file of the sample configuration (profile file, settings storages).
    size_t compoundFiles = 0;
    // The snapshot is complete before the first call of Sound, so the image.stg that Sound writes
    // into the same directory does not join the loop.
    for (const auto& file : SnapshotTree(dir_.path())) {
        // The first four bytes of a compound file, D0 CF 11 E0, read as a little-endian number.
        // The size test comes first so that directories (empty values) and tiny files are not read
        // past their end.
        if (file.second.size() >= 8 && LoadU32(file.second.data()) == 0xE011CFD0u) {
            std::string problem;
            EXPECT_TRUE(Sound(file.second, &problem)) << WideToUtf8(file.first) << ": " << problem;
            ++compoundFiles;
        }
    }
    // Guards against a loop that passes because it found nothing to check.
    EXPECT_GE(compoundFiles, 2u);

    // Nested storages, streams on both sides of the mini stream cut-off, an empty stream.
    const std::wstring path = dir_ / L"nested.stg";
    {
        // The inner block releases the stream, then the inner storage, then the root before the
        // check. They are opened with exclusive sharing, so the file could not be opened for
        // reading while they live.
        Microsoft::WRL::ComPtr<IStorage> root, inner;
        Microsoft::WRL::ComPtr<IStream> stream;
        const DWORD mode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
        ASSERT_EQ(S_OK, ::StgCreateDocfile(path.c_str(), mode, 0, root.GetAddressOf()));
        ASSERT_EQ(S_OK, root->CreateStorage(L"inner", mode, 0, 0, inner.GetAddressOf()));
        const std::vector<uint8_t> big(70000, 0x5A);
        // Streams shorter than 4096 bytes are kept in the mini stream: 4095 is the last size
        // stored there, 4096 the first with ordinary sectors of its own. 70000 bytes need a chain
        // of many sectors.
        for (size_t size : {size_t(0), size_t(100), size_t(4095), size_t(4096), big.size()}) {
            for (IStorage* parent : {root.Get(), inner.Get()}) {
                const std::wstring name = L"s" + std::to_wstring(size);
                ASSERT_EQ(S_OK, parent->CreateStream(name.c_str(), mode, 0, 0, stream.ReleaseAndGetAddressOf()));
                ULONG written = 0;
                ASSERT_EQ(S_OK, stream->Write(big.data(), static_cast<ULONG>(size), &written));
            }
        }
    }
    CompoundFileCheck check;
    EXPECT_TRUE(check.CheckFile(path)) << check.Problem();
    // A file that cannot be opened is refused with a reason but not called damaged, so a caller
    // can tell a missing file from a broken one.
    EXPECT_FALSE(check.CheckFile(dir_ / L"missing.stg"));
    EXPECT_NE("", check.Problem());
    EXPECT_FALSE(check.Damaged());
}

// Cuts at every multiple of 256 bytes, from the empty file up to just below the full size. With
// sectors of 512 bytes that gives cuts both between sectors and in the middle of one.
TEST_F(CompoundFileCheckTest, EveryCutOfTheProfileFileIsRefused)
{
    // The platform's reader walks such cut files without end.
    for (size_t size = 0; size < profile_.size(); size += 256) {
        const std::vector<uint8_t> cut(profile_.begin(), profile_.begin() + size);
        EXPECT_FALSE(Sound(cut)) << "cut to " << size << " bytes";
    }
}

TEST_F(CompoundFileCheckTest, EveryBitFlipOfADirectoryIndexIsRefused)
{
    // One buffer serves all flips: each bit is flipped, checked and flipped back, which saves a
    // copy of the file per bit.
    std::vector<uint8_t> bytes = profile_;
    size_t flips = 0;
    for (size_t index = 0; index < layout_.directoryEntries.size(); ++index) {
        const size_t entry = layout_.directoryEntries[index];
        // The byte at 0x42 of a directory entry is its type; 0 marks an entry that is not in use.
        if (bytes[entry + 0x42] == 0) continue;  // unused entry: not in the tree
        for (size_t field : {kEntryLeftSibling, kEntryRightSibling, kEntryChild}) {
            // The root's siblings are not part of the tree; a stream's child is NOSTREAM either way.
            if (index == 0 && field != kEntryChild) continue;
            for (int bit = 0; bit < 32; ++bit) {
                // The field is taken as four little-endian bytes: bit 10 is byte 1, mask 0x04.
                bytes[entry + field + bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
                std::string problem;
                EXPECT_FALSE(Sound(bytes, &problem)) << "entry " << index << " field " << field << " bit " << bit;
                // The same XOR a second time restores the byte, so damage does not pile up from
                // one flip to the next.
                bytes[entry + field + bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
                ++flips;
            }
        }
    }
    // The root gives 32 flips and any other used entry 96, so more than 100 means that at least
    // one entry besides the root was tried.
    EXPECT_GT(flips, 100u);
    // Shows that every flip was undone, and so that each refusal above came from its one bit.
    EXPECT_TRUE(Sound(bytes));
}

TEST_F(CompoundFileCheckTest, DamagedChainsAndSizesAreRefusedWithAReason)
{
    const size_t root = layout_.directoryEntries[0];
    // The header field at 0x30 holds the number of the first directory sector.
    const uint32_t directorySector = LoadU32(profile_.data() + 0x30);
    // A stream entry: the first entry of type 2.
    size_t stream = 0;
    for (size_t offset : layout_.directoryEntries) {
        // Type 2 is a stream. It must not be empty, because an empty stream has no chain for the
        // size and start damages below to contradict.
        if (profile_[offset + 0x42] == 2 && LoadU32(profile_.data() + offset + kEntrySize) > 0) {
            stream = offset;
            break;
        }
    }
    // 0 can stand for "none found": offset 0 is the file header, where no directory entry can lie.
    ASSERT_NE(0u, stream);
    // One overwritten field: where it lies in the file, the new value, and a part of the reason
    // the check has to give.
    struct Damage {
        const char* name;
        size_t offset;
        uint32_t value;
        const char* reason;
    };
    // The loop is made by letting the FAT entry of the first directory sector name that same
    // sector as its successor. The stream size of 4000 stays below 4096, so a short stream is
    // still looked up in the mini stream and fails for its length.
    const Damage damages[] = {
        {"signature", 0, 0, "signature"},
        {"sector shift", 0x1E, 10, "sector size"},
        {"FAT sector count", 0x2C, 0x7FFFFFFF, "FAT sector count"},
        {"FAT sector past the end", 0x4C, 0x00FFFFFF, "FAT sector lies outside"},
        {"directory start past the end", 0x30, 0x00FFFFFF, "directory chain leaves"},
        {"directory chain loops", layout_.fatEntries[directorySector], directorySector, "directory chain loops"},
        {"root is not a root", root + 0x42, 1, "not the root"},
        {"mini stream larger than its chain", root + kEntrySize, 0x00FFFFF0, "mini stream is longer"},
        {"stream larger than its chain", stream + kEntrySize, 4000, "longer than its chain"},
        {"stream start past the end", stream + kEntryStartSector, 0x00FFFFFF, "leaves the file"},
    };
    for (const Damage& damage : damages) {
        std::vector<uint8_t> bytes = profile_;
        // The width must match the field: the sector shift has 16 bits and the entry type 8. A
        // 32-bit store would also overwrite the neighbouring fields, and the refusal could then
        // come from those.
        if (damage.offset == 0x1E) {
            StoreU16(bytes.data() + damage.offset, static_cast<uint16_t>(damage.value));
        } else if (damage.offset == root + 0x42) {
            bytes[damage.offset] = static_cast<uint8_t>(damage.value);
        } else {
            StoreU32(bytes.data() + damage.offset, damage.value);
        }
        std::string problem;
        EXPECT_FALSE(Sound(bytes, &problem)) << damage.name;
        // Without this a damage could be refused for some other reason and the test would still
        // pass.
        EXPECT_NE(std::string::npos, problem.find(damage.reason)) << damage.name << ": " << problem;
    }
}

} // namespace
