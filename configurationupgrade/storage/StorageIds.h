// Identifiers of the settings storages: the class identifier from which the
// name of the value stream is formed, and the interface identifiers of every
// storage, folder map and folder interface. Defined here once; nothing else
// spells these values.
#pragma once

#include <windows.h>

namespace cu {

// Class identifier of the data storage {12106304-7EB9-4A04-B272-5F3104F6497B}.
// Its first 31 hexadecimal digits name the value stream of every settings
// storage file, so changing it makes every stored configuration unreadable.
inline constexpr GUID CLSID_DataStorage = {0x12106304, 0x7EB9, 0x4A04, {0xB2, 0x72, 0x5F, 0x31, 0x04, 0xF6, 0x49, 0x7B}};

// {ABEB094F-108A-4B5D-B770-46388C01DFC1}
inline constexpr GUID IID_IDataStorage = {0xABEB094F, 0x108A, 0x4B5D, {0xB7, 0x70, 0x46, 0x38, 0x8C, 0x01, 0xDF, 0xC1}};
// {1A5B3D76-B88A-4860-A475-46BA21331C2F}
inline constexpr GUID IID_IDataStorage2 = {0x1A5B3D76, 0xB88A, 0x4860, {0xA4, 0x75, 0x46, 0xBA, 0x21, 0x33, 0x1C, 0x2F}};
// {34847897-09C1-45BD-9E25-C3F020FF11BD}
inline constexpr GUID IID_IUserDataStorage = {0x34847897, 0x09C1, 0x45BD, {0x9E, 0x25, 0xC3, 0xF0, 0x20, 0xFF, 0x11, 0xBD}};
// {DB7E7F3F-271A-4824-AC0D-BB9212B75863}
inline constexpr GUID IID_IUserDataStorage2 = {0xDB7E7F3F, 0x271A, 0x4824, {0xAC, 0x0D, 0xBB, 0x92, 0x12, 0xB7, 0x58, 0x63}};
// {D1A907C4-6D85-4534-95EF-8E1EA32CC412}
inline constexpr GUID IID_IFolderDataStorage = {0xD1A907C4, 0x6D85, 0x4534, {0x95, 0xEF, 0x8E, 0x1E, 0xA3, 0x2C, 0xC4, 0x12}};
// {3EF6BD4F-D61C-4C27-857A-78679B0CB301}
inline constexpr GUID IID_IFolderDataStorageMap = {0x3EF6BD4F, 0xD61C, 0x4C27, {0x85, 0x7A, 0x78, 0x67, 0x9B, 0x0C, 0xB3, 0x01}};
// Second identity of the folder storage map, answered like the first.
// {9197FB13-B0A9-44C2-95C9-A720F236306F}
inline constexpr GUID IID_IFolderDataStorageMapAlt = {0x9197FB13, 0xB0A9, 0x44C2, {0x95, 0xC9, 0xA7, 0x20, 0xF2, 0x36, 0x30, 0x6F}};
// {1BE4336A-4784-452F-AADB-C864C36DA1E4}
inline constexpr GUID IID_IFolder = {0x1BE4336A, 0x4784, 0x452F, {0xAA, 0xDB, 0xC8, 0x64, 0xC3, 0x6D, 0xA1, 0xE4}};

// The value stream's name: the first 31 of the 32 hexadecimal digits of
// CLSID_DataStorage (31 characters is the longest element name a compound file
// accepts).
struct StreamNameText {
    wchar_t text[32];
};

constexpr StreamNameText MakeStreamName(const GUID& id)
{
    const wchar_t digits[] = L"0123456789ABCDEF";
    unsigned char bytes[16] = {
        static_cast<unsigned char>(id.Data1 >> 24), static_cast<unsigned char>(id.Data1 >> 16),
        static_cast<unsigned char>(id.Data1 >> 8),  static_cast<unsigned char>(id.Data1),
        static_cast<unsigned char>(id.Data2 >> 8),  static_cast<unsigned char>(id.Data2),
        static_cast<unsigned char>(id.Data3 >> 8),  static_cast<unsigned char>(id.Data3),
        id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6], id.Data4[7]};
    StreamNameText name{};
    for (int i = 0; i < 31; ++i) {
        const unsigned char b = bytes[i / 2];
        name.text[i] = digits[(i % 2 == 0) ? (b >> 4) : (b & 0x0F)];
    }
    name.text[31] = L'\0';
    return name;
}

inline constexpr StreamNameText kDataStorageStreamName = MakeStreamName(CLSID_DataStorage);
inline constexpr const wchar_t* DataStorageStreamName = kDataStorageStreamName.text;

} // namespace cu
