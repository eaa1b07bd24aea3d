#include "tests/support/CompoundFileLayout.h"

#include "configurationupgrade/support/ByteOrder.h"

namespace cutest {

bool ReadCompoundFileLayout(const std::vector<uint8_t>& bytes, CompoundFileLayout& layout)
{
    layout = CompoundFileLayout();
    if (bytes.size() < 512 || cu::LoadU16(bytes.data() + 0x1E) > 12) return false;
    const size_t sectorSize = size_t(1) << cu::LoadU16(bytes.data() + 0x1E);
    if (bytes.size() < 2 * sectorSize) return false;
    const size_t sectorCount = bytes.size() / sectorSize - 1;
    layout.sectorSize = sectorSize;
    layout.headerFields = {0x2C, 0x30, 0x3C, 0x40, 0x44, 0x48, 0x4C};
    // Sector 0 begins after the header, which takes one sector's space: with 512-byte sectors,
    // sector 3 begins at 2048.
    const auto sectorOffset = [&](uint32_t sector) { return (size_t(sector) + 1) * sectorSize; };

    // The fixtures' files are small: their FAT sectors are all in the header.
    const uint32_t fatCount = cu::LoadU32(bytes.data() + 0x2C);
    const size_t perSector = sectorSize / 4;
    if (fatCount > 109) return false;
    for (uint32_t f = 0; f < fatCount && layout.fatEntries.size() < sectorCount; ++f) {
        const uint32_t fatSector = cu::LoadU32(bytes.data() + 0x4C + 4 * f);
        if (fatSector >= sectorCount) return false;
        for (size_t i = 0; i < perSector && layout.fatEntries.size() < sectorCount; ++i) {
            layout.fatEntries.push_back(sectorOffset(fatSector) + 4 * i);
        }
    }
    uint32_t sector = cu::LoadU32(bytes.data() + 0x30);
    // 0xFFFFFFFE ends a chain. The step limit stops a chain that loops back on itself, which would
    // otherwise never end.
    for (size_t steps = 0; sector != 0xFFFFFFFEu; ++steps) {
        if (sector >= layout.fatEntries.size() || steps > sectorCount) return false;
        for (size_t i = 0; i < sectorSize / 128; ++i) {
            layout.directoryEntries.push_back(sectorOffset(sector) + 128 * i);
        }
        sector = cu::LoadU32(bytes.data() + layout.fatEntries[sector]);
    }
    return !layout.directoryEntries.empty();
}

bool MakeDirectoryTreeCycle(std::vector<uint8_t>& bytes)
{
    CompoundFileLayout layout;
    if (!ReadCompoundFileLayout(bytes, layout))
        return false;
    const uint32_t child = cu::LoadU32(bytes.data() + layout.directoryEntries[0] + kEntryChild);
    if (child == 0 || child >= layout.directoryEntries.size())
        return false;
    cu::StoreU32(bytes.data() + layout.directoryEntries[child] + kEntryLeftSibling, child);
    return true;
}

} // namespace cutest
