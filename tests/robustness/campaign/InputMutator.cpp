/*
 * Damages a copy of an undamaged file, drawing its choices from one generator seeded with the
 * seed, the format's name and the input's number. MutateInput decides how many mutations to stack
 * and, for each, whether the mutator for the shape or the byte-level one runs; they edit the
 * shared byte vector in place and append what they did to the description. The result depends on
 * the exact sequence of draws, so adding, dropping or reordering one makes a logged seed and index
 * yield other bytes.
 */
#include "tests/robustness/campaign/InputMutator.h"

#include "configurationupgrade/support/ByteOrder.h"
#include "tests/support/CompoundFileLayout.h"

#include <algorithm>

namespace cutest {

namespace {

// SplitMix64: small, fast and the same on every platform.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    // The state moves by an odd step, so it takes on each 64-bit value once before it repeats. A
    // seed of 0 works too, because the step is added before the mixing.
    uint64_t Next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A value below bound (bound above 0).
    size_t Below(size_t bound) { return bound == 0 ? 0 : static_cast<size_t>(Next() % bound); }

private:
    uint64_t state_;
};

// FNV-1a gives the same hash with each standard library, which std::hash does not promise. An
// empty text yields the start value.
uint64_t Fnv1a(const std::string& text)
{
    uint64_t hash = 0xCBF29CE484222325ull;
    for (unsigned char c : text) hash = (hash ^ c) * 0x100000001B3ull;
    return hash;
}

// Values that counts, lengths, offsets and indexes are tested with.
uint32_t InterestingValue(Random& random, size_t size)
{
    // The entries taken from size sit at and just past a limit: a size of 1024 adds 1024, 1025 and
    // 1024 / 512 + 1 = 3. Below(64) is drawn even when its entry is not picked, so a call uses two
    // draws whatever it returns.
    const uint32_t values[] = {0u,          1u,          2u,
                               0x7Fu,       0x80u,       0xFFu,
                               0x7FFFu,     0x8000u,     0xFFFFu,
                               0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu,
                               0xFFFFFFFEu, 0xFFFFFFFDu, static_cast<uint32_t>(size),
                               static_cast<uint32_t>(size + 1), static_cast<uint32_t>(size / 512 + 1),
                               static_cast<uint32_t>(random.Below(64))};
    return values[random.Below(sizeof values / sizeof values[0])];
}

void Put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    if (offset + 4 <= bytes.size()) cu::StoreU32(bytes.data() + offset, value);
}

// Compound files: the fields that the platform's reader follows.
bool MutateCompound(std::vector<uint8_t>& bytes, Random& random, std::string& what)
{
    CompoundFileLayout layout;
    // The layout is read anew from the current bytes, because an earlier mutation of the same
    // input may have moved or broken it. On failure nothing has been drawn or changed here.
    if (!ReadCompoundFileLayout(bytes, layout)) return false;
    const size_t entries = layout.directoryEntries.size();
    const size_t sectors = layout.fatEntries.size();
    switch (random.Below(5)) {
    case 0: {  // a directory entry's sibling or child index
        const size_t entry = random.Below(entries);
        const size_t fields[] = {kEntryLeftSibling, kEntryRightSibling, kEntryChild};
        const size_t field = fields[random.Below(3)];
        // No entry, the root, the entry itself (a loop), an index below twice the count, or a
        // boundary value. With 4 entries, Below(8) gives 0 to 7, of which 4 to 7 lie past the
        // directory.
        const uint32_t choices[] = {0xFFFFFFFFu, 0u, static_cast<uint32_t>(entry),
                                    static_cast<uint32_t>(random.Below(entries * 2)), InterestingValue(random, entries)};
        const uint32_t value = choices[random.Below(5)];
        Put32(bytes, layout.directoryEntries[entry] + field, value);
        what += " entry" + std::to_string(entry) + ".link@" + std::to_string(field) + "=" + std::to_string(value);
        return true;
    }
    case 1: {  // a directory entry's start sector or size
        const size_t entry = random.Below(entries);
        const size_t field = random.Below(2) == 0 ? kEntryStartSector : kEntrySize;
        const uint32_t value = random.Below(2) == 0 ? InterestingValue(random, bytes.size())
                                                    : static_cast<uint32_t>(random.Below(sectors * 2 + 1));
        Put32(bytes, layout.directoryEntries[entry] + field, value);
        what += " entry" + std::to_string(entry) + ".field@" + std::to_string(field) + "=" + std::to_string(value);
        return true;
    }
    case 2: {  // a FAT entry: a loop, a jump, an early end or a free sector
        const size_t sector = random.Below(sectors);
        const uint32_t choices[] = {static_cast<uint32_t>(sector), static_cast<uint32_t>(random.Below(sectors)),
                                    0xFFFFFFFEu, 0xFFFFFFFFu, static_cast<uint32_t>(sectors + random.Below(8))};
        const uint32_t value = choices[random.Below(5)];
        Put32(bytes, layout.fatEntries[sector], value);
        what += " fat" + std::to_string(sector) + "=" + std::to_string(value);
        return true;
    }
    case 3: {  // a header field: counts and first sectors
        const size_t field = layout.headerFields[random.Below(layout.headerFields.size())];
        const uint32_t value = random.Below(2) == 0 ? InterestingValue(random, bytes.size())
                                                    : static_cast<uint32_t>(random.Below(sectors + 2));
        Put32(bytes, field, value);
        what += " header@" + std::to_string(field) + "=" + std::to_string(value);
        return true;
    }
    default: {  // cut at a sector boundary
        const size_t count = bytes.size() / layout.sectorSize;
        // At least one sector stays and, with two or more, at least one goes: 4096 bytes in
        // sectors of 512 keep 1 to 7 of 8. The min below stops resize from growing a file that is
        // shorter than one sector.
        const size_t keep = (1 + random.Below(count > 1 ? count - 1 : 1)) * layout.sectorSize;
        bytes.resize(std::min(keep, bytes.size()));
        what += " cut-sectors=" + std::to_string(bytes.size());
        return true;
    }
    }
}

// Record files: 16- and 32-bit fields of the header and at record-like offsets.
void MutateRecordField(std::vector<uint8_t>& bytes, Random& random, std::string& what)
{
    if (bytes.size() < 4) return;
    // Offsets stay below size - 2, so a 16-bit write fits wherever one lands. In a file of 10
    // bytes they run from 0 to 7; at 7 a 32-bit value would need 11 bytes, and the 16-bit branch
    // takes over.
    const size_t headerEnd = std::min<size_t>(bytes.size() - 2, 256);
    const size_t offset = random.Below(2) == 0 ? random.Below(headerEnd) : random.Below(bytes.size() - 2);
    const uint32_t value = InterestingValue(random, bytes.size());
    if (random.Below(2) == 0 && offset + 4 <= bytes.size()) {
        Put32(bytes, offset, value);
        what += " u32@" + std::to_string(offset) + "=" + std::to_string(value);
    } else {
        cu::StoreU16(bytes.data() + offset, static_cast<uint16_t>(value));
        what += " u16@" + std::to_string(offset) + "=" + std::to_string(value & 0xFFFF);
    }
}

// Texts: a line cut, doubled or made very long; a character replaced by a markup one.
void MutateText(std::vector<uint8_t>& bytes, Random& random, std::string& what)
{
    // May equal the size: then the erase and the doubling have length 0 and the run is appended.
    const size_t at = random.Below(bytes.size() + 1);
    switch (random.Below(4)) {
    case 0: {
        const size_t length = std::min(random.Below(64) + 1, bytes.size() - std::min(at, bytes.size()));
        bytes.erase(bytes.begin() + at, bytes.begin() + at + length);
        what += " erase@" + std::to_string(at) + "+" + std::to_string(length);
        break;
    }
    case 1: {
        const size_t length = std::min(random.Below(256) + 1, bytes.size() - at);
        // A copy, because insert must not be given a range of the vector it is changing.
        const std::vector<uint8_t> piece(bytes.begin() + at, bytes.begin() + at + length);
        bytes.insert(bytes.begin() + at, piece.begin(), piece.end());
        what += " double@" + std::to_string(at) + "+" + std::to_string(length);
        break;
    }
    case 2: {
        const size_t length = size_t(1) << (4 + random.Below(13));  // 16 bytes to 64 KiB
        const char fill = "A9.=[]<>\"&;% "[random.Below(13)];
        bytes.insert(bytes.begin() + at, length, static_cast<uint8_t>(fill));
        what += " run@" + std::to_string(at) + "x" + std::to_string(length);
        break;
    }
    default: {
        if (bytes.empty()) break;
        const size_t where = std::min(at, bytes.size() - 1);
        // The literal holds 14 characters, a null among them; index 14 is its terminator, so a
        // null comes up twice as often as each other character.
        const char markup = "<>&\"'=[]\r\n\0?!/"[random.Below(15)];
        bytes[where] = static_cast<uint8_t>(markup);
        what += " char@" + std::to_string(where);
        break;
    }
    }
}

void MutateBytes(std::vector<uint8_t>& bytes, Random& random, std::string& what)
{
    switch (random.Below(5)) {
    case 0:
        if (!bytes.empty()) {
            const size_t bit = random.Below(bytes.size() * 8);
            bytes[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            what += " flip@" + std::to_string(bit);
        }
        break;
    case 1:
        if (!bytes.empty()) {
            const size_t at = random.Below(bytes.size());
            bytes[at] = static_cast<uint8_t>(random.Next());
            what += " byte@" + std::to_string(at);
        }
        break;
    case 2: {
        // From 0 to the full size, so the file may become empty and the mutators that follow in a
        // stack must cope with that.
        const size_t keep = random.Below(bytes.size() + 1);
        bytes.resize(keep);
        what += " cut=" + std::to_string(keep);
        break;
    }
    case 3: {
        const size_t count = random.Below(1024) + 1;
        for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(random.Next()));
        what += " append+" + std::to_string(count);
        break;
    }
    default:
        if (bytes.size() >= 4) {
            // Aligned to 4 and limited to whole groups: 10 bytes allow offsets 0 and 4, where four
            // bytes fit.
            const size_t at = random.Below(bytes.size() / 4) * 4;
            const uint32_t value = InterestingValue(random, bytes.size());
            Put32(bytes, at, value);
            what += " u32@" + std::to_string(at) + "=" + std::to_string(value);
        }
        break;
    }
}

} // namespace

std::vector<uint8_t> MutateInput(const std::vector<uint8_t>& base, InputShape shape, uint64_t seed,
                                 const std::string& format, uint64_t index, std::string& description)
{
    // The odd multiplier maps different indexes to different values, so no two inputs of one seed
    // and format start from the same state.
    Random random(seed ^ Fnv1a(format) ^ (index * 0xD1B54A32D192ED03ull));
    std::vector<uint8_t> bytes = base;
    description = "seed " + std::to_string(seed) + " input " + std::to_string(index) + ":";
    // Mostly one mutation; now and then a stack of up to four.
    const size_t count = random.Below(4) == 0 ? 2 + random.Below(3) : 1;
    for (size_t i = 0; i < count; ++i) {
        // Half of the mutations know the format's structure.
        const bool structured = random.Below(2) == 0;
        // When the layout cannot be read, the two shape checks below fail as well and the input
        // gets a byte mutation instead.
        if (structured && shape == InputShape::Compound && MutateCompound(bytes, random, description)) continue;
        if (structured && shape == InputShape::Record) {
            MutateRecordField(bytes, random, description);
        } else if (structured && shape == InputShape::Text) {
            MutateText(bytes, random, description);
        } else {
            MutateBytes(bytes, random, description);
        }
    }
    return bytes;
}

} // namespace cutest
