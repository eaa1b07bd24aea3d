/*
 * Translates the header and profile records between their fixed byte layouts and the field
 * structs. Texts and signed 16-bit options are driven by tables that pair an offset with a member
 * pointer, and the Build and Parse functions walk the same tables; the remaining fields are
 * written out by hand in both directions. Each Parse function checks the full record length once,
 * before it touches a field. A field added outside the tables therefore needs a line in both the
 * Build and the Parse function.
 */
#include "configurationupgrade/legacy/CCVXProfileRecords.h"


#include <cstdint>
#include <utility>

namespace cu {

namespace {

namespace H = HeaderLayout;
namespace P = ProfileLayout;

// Joins two 32-bit halves, the low half at the lower offset, which is the order PutU64 writes. The
// widening cast comes before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t LoadU64(ByteView bytes, size_t offset)
{
    uint32_t low = 0, high = 0;
    bytes.U32(offset, low);
    bytes.U32(offset + 4, high);
    return (static_cast<uint64_t>(high) << 32) | low;
}

void PutU64(ByteBuffer& buffer, size_t offset, uint64_t value)
{
    buffer.PutU32(offset, static_cast<uint32_t>(value));
    buffer.PutU32(offset + 4, static_cast<uint32_t>(value >> 32));
}

int16_t I16At(ByteView bytes, size_t offset)
{
    int16_t value = 0;
    bytes.I16(offset, value);
    return value;
}

uint32_t U32At(ByteView bytes, size_t offset)
{
    uint32_t value = 0;
    bytes.U32(offset, value);
    return value;
}

std::string TextAt(ByteView bytes, size_t offset, size_t fieldSize)
{
    std::string text;
    bytes.Text(offset, fieldSize, text);
    return text;
}

template <size_t N>
void ReadNumberBlock(ByteView bytes, size_t offset, std::array<uint32_t, N>& block)
{
    for (size_t i = 0; i < N; ++i) block[i] = U32At(bytes, offset + 4 * i);
}

template <size_t N>
void PutNumberBlock(ByteBuffer& buffer, size_t offset, const std::array<uint32_t, N>& block)
{
    for (size_t i = 0; i < N; ++i) buffer.PutU32(offset + 4 * i, block[i]);
}

// The cast keeps the bit pattern: -1 is stored as 0xFFFF, and I16At reads it back as -1.
void PutI16(ByteBuffer& buffer, size_t offset, int16_t value) { buffer.PutU16(offset, static_cast<uint16_t>(value)); }

// The two tables of signed 16-bit options, in the order of the record.
struct OptionField {
    size_t offset;
    int16_t ProfileRecordFields::*field;
};
// A row here is enough for an option to be both written and read. Only int16_t members fit the
// pointer type, so option 16, which is 32 bits wide, is handled separately in the Build and Parse
// functions.
const OptionField kOptions[] = {
    {P::kOption1, &ProfileRecordFields::option1},
    {P::kDataType, &ProfileRecordFields::dataType},
    {P::kOptionCode, &ProfileRecordFields::optionCode},
    {P::kOption2, &ProfileRecordFields::option2},
    {P::kOption3, &ProfileRecordFields::option3},
    {P::kPartnerSystemId, &ProfileRecordFields::partnerSystemId},
    {P::kOption5, &ProfileRecordFields::option5},
    {P::kOption6, &ProfileRecordFields::option6},
    {P::kOption7, &ProfileRecordFields::option7},
    {P::kOption8, &ProfileRecordFields::option8},
    {P::kOption9, &ProfileRecordFields::option9},
    {P::kOption10, &ProfileRecordFields::option10},
    {P::kOption11, &ProfileRecordFields::option11},
    {P::kOption12, &ProfileRecordFields::option12},
    {P::kOption13, &ProfileRecordFields::option13},
    {P::kOption14, &ProfileRecordFields::option14},
    {P::kDaysBefore, &ProfileRecordFields::daysBefore},
    {P::kDaysAfter, &ProfileRecordFields::daysAfter},
    {P::kRangeType, &ProfileRecordFields::rangeType},
    {P::kOption15, &ProfileRecordFields::option15},
    {P::kOption17, &ProfileRecordFields::option17},
    {P::kOption18, &ProfileRecordFields::option18},
};

// A text field of a record: offset, field size, member.
template <typename Record>
struct TextField {
    size_t offset;
    size_t size;
    std::string Record::*field;
};
const TextField<ProfileHeaderFields> kHeaderTexts[] = {
    {H::kConnectorName, H::kConnectorNameSize, &ProfileHeaderFields::connectorName},
    {H::kText1, H::kText1Size, &ProfileHeaderFields::text1},
    {H::kText2, H::kText2Size, &ProfileHeaderFields::text2},
    {H::kText3, H::kText3Size, &ProfileHeaderFields::text3},
    {H::kText4, H::kText4Size, &ProfileHeaderFields::text4},
    {H::kText5, H::kText5Size, &ProfileHeaderFields::text5},
    {H::kText6, H::kText6Size, &ProfileHeaderFields::text6},
    {H::kText7, H::kText7Size, &ProfileHeaderFields::text7},
};

// The sizes are whole field widths as laid out in the record, so text A at 0 with 31 bytes ends
// where text B starts.
const TextField<ProfileRecordFields> kRecordTexts[] = {
    {P::kTextA, P::kTextASize, &ProfileRecordFields::textA},
    {P::kTextB, P::kTextBSize, &ProfileRecordFields::textB},
    {P::kTextC, P::kTextCSize, &ProfileRecordFields::textC},
    {P::kTextD, P::kTextDSize, &ProfileRecordFields::textD},
};

} // namespace

// Sets just the range, from the given day to the end of 2400; the other fields keep the initial
// values of the struct. The conversion of old files completes short records with the bytes built
// from this, so the defaults have to be in the current encoding.
ProfileRecordFields DefaultProfileFields(uint32_t today)
{
    ProfileRecordFields record;
    record.rangeStart = today;
    record.rangeEnd = DayNumberOf2400();
    return record;
}

std::vector<uint8_t> BuildHeaderRecord(const ProfileHeaderFields& header)
{
    ByteBuffer buffer(H::kSize);
    for (const auto& text : kHeaderTexts) buffer.PutText(text.offset, text.size, header.*text.field);
    PutI16(buffer, H::kConfigurationNumber, header.configurationNumber);
    // The stored count is 16 bits wide; a larger count is kept at the limit.
    int32_t count = header.profileCount;
    // Without the limits the narrowing cast would wrap: a count of 40000 would be stored as -25536
    // instead of 32767, and a loop up to the count would then visit no profile.
    if (count > INT16_MAX) count = INT16_MAX;
    if (count < INT16_MIN) count = INT16_MIN;
    PutI16(buffer, H::kProfileCount, static_cast<int16_t>(count));
    buffer.PutU32(H::kNumber1, header.number1);
    PutI16(buffer, H::kNumber2, header.number2);
    buffer.PutU8(H::kFlag, header.flag);
    buffer.PutU32(H::kNumber3, header.number3);
    return std::move(buffer.bytes());
}

bool ParseHeaderRecord(ByteView bytes, ProfileHeaderFields& header)
{
    // A short record is refused before the first assignment, so header keeps its earlier contents
    // on false. Bytes beyond the record size are ignored.
    if (!bytes.Has(0, H::kSize)) return false;
    for (const auto& text : kHeaderTexts) header.*text.field = TextAt(bytes, text.offset, text.size);
    header.configurationNumber = I16At(bytes, H::kConfigurationNumber);
    header.profileCount = I16At(bytes, H::kProfileCount);
    header.number1 = U32At(bytes, H::kNumber1);
    header.number2 = I16At(bytes, H::kNumber2);
    bytes.U8(H::kFlag, header.flag);
    header.number3 = U32At(bytes, H::kNumber3);
    return true;
}

// Writes the whole record, including the byte at kUnused, so that a record parsed and built again
// keeps that value. The change masks are stored as they stand in the fields; nothing is compared
// or computed here.
std::vector<uint8_t> BuildProfileRecord(const ProfileRecordFields& record)
{
    ByteBuffer buffer(P::kSize);
    for (const auto& text : kRecordTexts) buffer.PutText(text.offset, text.size, record.*text.field);
    for (const OptionField& option : kOptions) PutI16(buffer, option.offset, record.*option.field);
    buffer.PutU32(P::kRangeStart, record.rangeStart);
    buffer.PutU32(P::kRangeEnd, record.rangeEnd);
    PutNumberBlock(buffer, P::kNumberBlock1, record.numberBlock1);
    for (size_t i = 0; i < P::kSlotCount; ++i) {
        // Slots are packed without padding, a 2-byte code followed by 16 data bytes. Slot 15
        // starts at 613 + 18 * 15 = 883 and ends at 901, where text D begins.
        const size_t offset = P::kSlots + P::kSlotSize * i;
        PutI16(buffer, offset, record.slots[i].code);
        buffer.PutBytes(offset + 2, record.slots[i].data.data(), P::kSlotDataSize);
    }
    buffer.PutU32(P::kOption16, record.option16);
    PutU64(buffer, P::kChangeMask1, record.changeMask1);
    PutU64(buffer, P::kChangeMask2, record.changeMask2);
    PutNumberBlock(buffer, P::kNumberBlock2, record.numberBlock2);
    PutNumberBlock(buffer, P::kNumberBlock3, record.numberBlock3);
    buffer.PutBytes(P::kByteBlock1, record.byteBlock1.data(), P::kByteBlockSize);
    buffer.PutBytes(P::kByteBlock2, record.byteBlock2.data(), P::kByteBlockSize);
    buffer.PutBytes(P::kFlags, record.flags.data(), P::kFlagCount);
    buffer.PutU8(P::kUnused, record.unused);
    return std::move(buffer.bytes());
}

bool ParseProfileRecord(ByteView bytes, ProfileRecordFields& record)
{
    // The length test covers every offset read below, which is why the results of the single reads
    // are not checked. On false the record is unchanged; a caller holding a shorter record has to
    // complete it first, as the file conversion does.
    if (!bytes.Has(0, P::kSize)) return false;
    for (const auto& text : kRecordTexts) record.*text.field = TextAt(bytes, text.offset, text.size);
    for (const OptionField& option : kOptions) record.*option.field = I16At(bytes, option.offset);
    record.rangeStart = U32At(bytes, P::kRangeStart);
    record.rangeEnd = U32At(bytes, P::kRangeEnd);
    ReadNumberBlock(bytes, P::kNumberBlock1, record.numberBlock1);
    for (size_t i = 0; i < P::kSlotCount; ++i) {
        // Must match the slot arithmetic of BuildProfileRecord, or codes and data would be read
        // from neighbouring bytes.
        const size_t offset = P::kSlots + P::kSlotSize * i;
        record.slots[i].code = I16At(bytes, offset);
        bytes.Bytes(offset + 2, P::kSlotDataSize, record.slots[i].data.data());
    }
    record.option16 = U32At(bytes, P::kOption16);
    record.changeMask1 = LoadU64(bytes, P::kChangeMask1);
    record.changeMask2 = LoadU64(bytes, P::kChangeMask2);
    ReadNumberBlock(bytes, P::kNumberBlock2, record.numberBlock2);
    ReadNumberBlock(bytes, P::kNumberBlock3, record.numberBlock3);
    bytes.Bytes(P::kByteBlock1, P::kByteBlockSize, record.byteBlock1.data());
    bytes.Bytes(P::kByteBlock2, P::kByteBlockSize, record.byteBlock2.data());
    bytes.Bytes(P::kFlags, P::kFlagCount, record.flags.data());
    bytes.U8(P::kUnused, record.unused);
    return true;
}

} // namespace cu
