/*
 * Puts an ILockBytes and a plain byte vector through the same pseudo-random writes, reads and size
 * changes, and compares results and size at each step. The vector serves as the model, so its
 * changes spell out the behaviour demanded of the storage.
 */
#include "tests/support/LockBytesModel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace cutest {

std::vector<uint8_t> PatternedBytes(size_t size)
{
    std::vector<uint8_t> bytes(size);
    // The values run 3, 10, 17 and so on modulo 256, and repeat after 256 bytes.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

void ExpectLockBytesLikeAnArray(ILockBytes& bytes, std::vector<uint8_t>& expected, uint64_t range, uint32_t longest,
                                int steps)
{
    uint32_t seed = 12345;
    auto next = [&seed](uint64_t bound) {
        // The low bits of such a generator have short cycles, so the lowest eight are dropped.
        // bound must not be 0, hence neither may range or longest.
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint32_t>((seed >> 8) % bound);
    };
    for (int step = 0; step < steps; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const uint32_t what = next(10);
        const uint64_t offset = next(range);
        // Mostly a sector or so, now and then a long run over several blocks.
        const uint32_t count = next(3) == 0 ? next(longest) : next(1100);
        ULARGE_INTEGER at{};
        at.QuadPart = offset;
        if (what < 5) {
            std::vector<uint8_t> data(count);
            for (uint32_t i = 0; i < count; ++i)
                data[i] = static_cast<uint8_t>(step + i);
            ULONG written = 0;
            ASSERT_EQ(S_OK, bytes.WriteAt(at, data.data(), count, &written));
            ASSERT_EQ(count, written);
            // A write past the end fills the gap with zeros: 10 bytes at 150 in a file of 100 give
            // size 160.
            if (expected.size() < offset + count)
                expected.resize(offset + count, 0);
            std::copy(data.begin(), data.end(), expected.begin() + static_cast<ptrdiff_t>(offset));
        } else if (what < 9) {
            std::vector<uint8_t> data(count, 0xEE);
            ULONG read = 0;
            ASSERT_EQ(S_OK, bytes.ReadAt(at, data.data(), count, &read));
            // Clamping keeps the subtraction below from wrapping: a read beyond the end must
            // succeed with 0 bytes.
            const uint64_t start = std::min<uint64_t>(offset, expected.size());
            ASSERT_EQ(std::min<uint64_t>(count, expected.size() - start), read);
            ASSERT_TRUE(
                std::equal(data.begin(), data.begin() + read, expected.begin() + static_cast<ptrdiff_t>(start)));
        } else {
            ASSERT_EQ(S_OK, bytes.SetSize(at));
            expected.resize(offset, 0);
        }
        STATSTG stat{};
        ASSERT_EQ(S_OK, bytes.Stat(&stat, STATFLAG_NONAME));
        ASSERT_EQ(expected.size(), stat.cbSize.QuadPart);
    }
}

} // namespace cutest
