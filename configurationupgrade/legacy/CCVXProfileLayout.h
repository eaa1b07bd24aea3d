// The layout of the profile storage file (cvsync.psf) and of the flat profile
// file it imports (cvsync.cfg): element names, versions, result codes and the
// byte offsets of every record field. Every reader and writer of these records
// takes its offsets from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cu {

// Result codes of the profile storage file (plain numbers of the legacy-file code).
constexpr long kProfileInvalid = -1;                   // bad id, unreadable header, file not opened
constexpr long kProfileRecordMissing = 0x3AB9;         // the record stream of a profile is missing
constexpr long kProfileStorageFailure = 0x3ABA;        // a storage or stream cannot be opened, created or read
constexpr long kProfileNegativeConfiguration = 0x3AA2; // a configuration storage for a negative number
constexpr long kProfileBadDate = 6008;                 // a date outside 1900..3099
constexpr long kProfileNoMemory = 7004;                // an allocation failed

// File versions: the current one, and the first whose file map entries carry stamps.
constexpr uint32_t kProfileFileVersion = 0x10000010;
constexpr uint32_t kProfileFileStampVersion = 0x10000007;

// Profile ids: the configuration's default profile, and profile i = 110 + i.
constexpr int32_t kDefaultProfileId = 100;
constexpr int32_t kFirstProfileId = 110;

// How long an operation waits for the directory's mutex.
constexpr unsigned long kProfileLockTimeoutMs = 5000;

// Element names of the compound file.
namespace ProfileFileNames {
constexpr const wchar_t* kVersion = L"Version";           // stream in the root
constexpr const wchar_t* kConfigPrefix = L"Config";       // "Config_%d": one configuration
constexpr const wchar_t* kHeader = L"Header";             // stream in a configuration
constexpr const wchar_t* kMultiFileMap = L"MultiFile_Map"; // storage of the file maps
constexpr const wchar_t* kMapHeader = L"MapHeader";       // stream in a map storage
constexpr const wchar_t* kMapData = L"MapData";           // stream in a map storage
constexpr const char* kLegacyFileName = "cvsync.cfg";     // the flat file beside cvsync.psf
} // namespace ProfileFileNames

// The header record of a configuration ("Header" stream). Texts are
// NUL-terminated and NUL-padded within their field; integers little-endian.
namespace HeaderLayout {
constexpr size_t kSize = 1018;
constexpr size_t kConnectorName = 0;        constexpr size_t kConnectorNameSize = 31;
constexpr size_t kConfigurationNumber = 31; // signed 16-bit
constexpr size_t kProfileCount = 33;        // signed 16-bit
constexpr size_t kText1 = 35;               constexpr size_t kText1Size = 64;
constexpr size_t kText2 = 99;               constexpr size_t kText2Size = 32;
constexpr size_t kNumber1 = 131;            // unsigned 32-bit
constexpr size_t kText3 = 135;              constexpr size_t kText3Size = 32;
constexpr size_t kText4 = 167;              constexpr size_t kText4Size = 64;
constexpr size_t kText5 = 231;              constexpr size_t kText5Size = 260;
constexpr size_t kText6 = 491;              constexpr size_t kText6Size = 260;
constexpr size_t kNumber2 = 751;            // signed 16-bit
constexpr size_t kText7 = 753;              constexpr size_t kText7Size = 260;
constexpr size_t kFlag = 1013;              // byte
constexpr size_t kNumber3 = 1014;           // unsigned 32-bit
static_assert(kNumber3 + 4 == kSize, "header record layout");
} // namespace HeaderLayout

// The profile record ("100", "110", ... streams).
namespace ProfileLayout {
constexpr size_t kSize = 1070;
constexpr size_t kTextA = 0;                constexpr size_t kTextASize = 31;
constexpr size_t kTextB = 31;               constexpr size_t kTextBSize = 260;
constexpr size_t kTextC = 291;              constexpr size_t kTextCSize = 260;
// Signed 16-bit options.
constexpr size_t kOption1 = 551;
constexpr size_t kDataType = 553;
constexpr size_t kOptionCode = 555;
constexpr size_t kOption2 = 557;
constexpr size_t kOption3 = 559;
constexpr size_t kPartnerSystemId = 561;    // option 4
constexpr size_t kOption5 = 563;
constexpr size_t kOption6 = 565;
constexpr size_t kOption7 = 567;
constexpr size_t kOption8 = 569;
constexpr size_t kOption9 = 571;
constexpr size_t kOption10 = 573;
constexpr size_t kOption11 = 575;
constexpr size_t kOption12 = 577;
constexpr size_t kOption13 = 579;
constexpr size_t kOption14 = 581;
// Date range: day numbers (unsigned 32-bit), then signed 16-bit days and type.
constexpr size_t kRangeStart = 583;
constexpr size_t kRangeEnd = 587;
constexpr size_t kDaysBefore = 591;
constexpr size_t kDaysAfter = 593;
constexpr size_t kRangeType = 595;
constexpr size_t kNumberBlock1 = 597;       // four unsigned 32-bit
constexpr size_t kSlots = 613;              // 16 slots: signed 16-bit code, 16 data bytes
constexpr size_t kSlotCount = 16;
constexpr size_t kSlotSize = 18;
constexpr size_t kSlotDataSize = 16;
constexpr size_t kTextD = 901;              constexpr size_t kTextDSize = 31;
constexpr size_t kOption15 = 932;           // signed 16-bit
constexpr size_t kOption16 = 934;           // unsigned 32-bit
constexpr size_t kOption17 = 938;           // signed 16-bit
constexpr size_t kChangeMask1 = 940;        // unsigned 64-bit
constexpr size_t kChangeMask2 = 948;        // unsigned 64-bit
constexpr size_t kOption18 = 956;           // signed 16-bit
constexpr size_t kNumberBlock2 = 958;       // four unsigned 32-bit
constexpr size_t kNumberBlock3 = 974;       // four unsigned 32-bit
constexpr size_t kNumberBlockCount = 4;
constexpr size_t kByteBlock1 = 990;         constexpr size_t kByteBlockSize = 32;
constexpr size_t kByteBlock2 = 1022;
constexpr size_t kFlags = 1054;             constexpr size_t kFlagCount = 15;
constexpr size_t kUnused = 1069;
static_assert(kSlots + kSlotCount * kSlotSize == kTextD, "profile record layout");
static_assert(kUnused + 1 == kSize, "profile record layout");
} // namespace ProfileLayout

// The flat profile file cvsync.cfg: a header whose configuration number the
// import checks, then records of the first 597 bytes of a profile record.
namespace LegacyProfileLayout {
constexpr size_t kHeaderSize = 1018;
constexpr size_t kConfigurationNumber = 31; // signed 16-bit
constexpr size_t kFirstRecord = 35;
constexpr size_t kRecordSize = 597;
} // namespace LegacyProfileLayout

// The file map of a profile.
namespace FileMapLayout {
constexpr size_t kMapHeaderSize = 8;        // next key, two-list flag (unsigned 32-bit each)
constexpr size_t kLengthField = 4;          // total and section lengths count themselves
constexpr size_t kStampSize = 8;            // two 32-bit halves, low half first
} // namespace FileMapLayout

// Bits of the change masks: which fields a save changed.
namespace ChangeBits {
constexpr uint64_t kTextC = 0x1;
constexpr uint64_t kOption6 = 0x2;
constexpr uint64_t kPartnerSystemId = 0x4;
constexpr uint64_t kTextA = 0x8;
constexpr uint64_t kTextB = 0x10;
constexpr uint64_t kOption5 = 0x20;
constexpr uint64_t kOption10 = 0x40;
constexpr uint64_t kOption7 = 0x80;
constexpr uint64_t kOption2 = 0x100;
constexpr uint64_t kOption8 = 0x200;
constexpr uint64_t kOption9 = 0x400;
constexpr uint64_t kOption11 = 0x800;
constexpr uint64_t kOption12 = 0x1000;
constexpr uint64_t kOption13 = 0x2000;
constexpr uint64_t kOption14 = 0x4000;
constexpr uint64_t kOption17 = 0x8000;
constexpr uint64_t kOption15 = 0x10000;
constexpr uint64_t kOption16 = 0x20000;
constexpr uint64_t kDateRange = 0x40000;
constexpr uint64_t kSlots = 0x80000;
constexpr uint64_t kFileMap = 0x100000;
} // namespace ChangeBits

} // namespace cu
