// The header record and the profile record of the profile storage file as
// fields, and their conversion from and to the stored bytes (layout in
// CCVXProfileLayout.h).
#pragma once

#include "configurationupgrade/legacy/CCVXProfileDate.h"
#include "configurationupgrade/legacy/CCVXProfileLayout.h"
#include "configurationupgrade/support/ByteOrder.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cu {

// The header record of one configuration. Fields without a role of their own
// here are carried unchanged.
struct ProfileHeaderFields {
    std::string connectorName;        // the configuration's own connector
    int16_t configurationNumber = -1; // the connector's system id; -1 until set
    int32_t profileCount = 0;         // stored as signed 16-bit
    std::string text1;
    std::string text2;
    uint32_t number1 = 0;
    std::string text3;
    std::string text4;
    std::string text5;
    std::string text6;
    int16_t number2 = 0;
    std::string text7;
    uint8_t flag = 0;
    uint32_t number3 = 1;
};

// One of the 16 slots of a profile record; slot 0's code is the record number
// of the profile's user filter (-1 for none).
struct ProfileSlot {
    int16_t code = -1;
    std::array<uint8_t, ProfileLayout::kSlotDataSize> data{};
};

// A profile record. The default values are those of a new record, except the
// range start, which a new record takes from today's date (DefaultProfileFields).
struct ProfileRecordFields {
    std::string textA;            // partner connector name
    std::string textB;
    std::string textC;
    int16_t option1 = 0;
    int16_t dataType = 0;         // id of the data type in the connector's table
    int16_t optionCode = -1;      // sub type of the data type
    int16_t option2 = 2;
    int16_t option3 = 0;
    int16_t partnerSystemId = 0;  // option 4: system id of the partner connector
    int16_t option5 = 0;
    int16_t option6 = 0;
    int16_t option7 = 4;          // 1: the sides of the pair's history items are reversed
    int16_t option8 = 0;
    int16_t option9 = 0;
    int16_t option10 = 0;         // 0: the pair keeps no history
    int16_t option11 = 1;
    int16_t option12 = 1;
    int16_t option13 = 0;
    int16_t option14 = 0;
    uint32_t rangeStart = 0;      // day numbers (days since 1 January 1900)
    uint32_t rangeEnd = 0;
    int16_t daysBefore = 0;       // for range type 5
    int16_t daysAfter = 0;
    int16_t rangeType = kRangeFromToday;
    std::array<uint32_t, ProfileLayout::kNumberBlockCount> numberBlock1{};
    std::array<ProfileSlot, ProfileLayout::kSlotCount> slots{};
    std::string textD;
    int16_t option15 = 1;
    uint32_t option16 = 4096;
    int16_t option17 = 1;
    uint64_t changeMask1 = 0;
    uint64_t changeMask2 = 0;
    int16_t option18 = 0;
    std::array<uint32_t, ProfileLayout::kNumberBlockCount> numberBlock2{};
    std::array<uint32_t, ProfileLayout::kNumberBlockCount> numberBlock3{};
    std::array<uint8_t, ProfileLayout::kByteBlockSize> byteBlock1{};
    std::array<uint8_t, ProfileLayout::kByteBlockSize> byteBlock2{};
    std::array<uint8_t, ProfileLayout::kFlagCount> flags{}; // flags 1 to 15
    uint8_t unused = 0;

    ProfileRecordFields() { byteBlock1.fill(0xFF); byteBlock2.fill(0xFF); }
};

// A new record: the defaults, ranging from today to 31 December 2400.
ProfileRecordFields DefaultProfileFields(uint32_t today);

// The header record's 1018 bytes from fields, and fields from at least 1018 bytes.
std::vector<uint8_t> BuildHeaderRecord(const ProfileHeaderFields& header);
bool ParseHeaderRecord(ByteView bytes, ProfileHeaderFields& header);

// The profile record's 1070 bytes from fields, and fields from at least 1070 bytes.
std::vector<uint8_t> BuildProfileRecord(const ProfileRecordFields& record);
bool ParseProfileRecord(ByteView bytes, ProfileRecordFields& record);

} // namespace cu
