// The configurations of the benchmark: an old configuration of the Palm
// handheld whose profiles pair it with Palm Desktop for four data types, and
// the stand-in product that upgrades it, both shaped by a BenchShape.
//
// The old configuration {dir}\{profile}.CFG holds (on top of the sample old
// configuration's settings and ProdInfo.cfg):
//   cvsync.psf   profilesPerType profiles of each data type; each with a file
//                map of foldersPerSide folders on the Palm's side (list B) and
//                as many on Palm Desktop's (list A), history kept, slot 0
//                naming the first filter of its data type
//   tables.itb   the systems of the Palm handheld and Palm Desktop, a field list
//                of fieldsPerList user-defined fields per system and data type
//                (labelled as the new fields are named) and mapsPerType maps
//                between the two per data type, stored in either direction
//   FILTERS.CV   filtersPerType filters of Palm Desktop's table per data type,
//                each with two conditions on old fields
// and the profile directory {dir}\{profile} holds cvlink.ini (historyLines
// lines of other pairs, then one line per data type) and one history file of
// historyItems items per data type.
//
// The product is the standard stand-in installation whose new configurations
// have profilesPerType profiles per data type with Palm Desktop, fields
// "Field 0" .. "Field n-1" in every field list of both connectors, and whose
// Palm Desktop handler comes from historyconnector.dll (it translates history
// ids, so that every history item goes through a handler).
#pragma once

#include "tests/support/ProductLayout.h"

#include <string>

namespace cutest {

struct BenchShape {
    int profilesPerType = 0;
    int foldersPerSide = 0;
    int fieldsPerList = 0;
    int mapsPerType = 0;
    int filtersPerType = 0;
    int historyItems = 0;
    int historyLines = 0;
};

// The data types of the profiles (appointments, contacts, tasks, memos).
constexpr int kBenchDataTypeCount = 4;
// The new name of the profiles' partner connector.
constexpr const char kBenchPartnerName[] = "Palm Desktop";
// The history file of data type index t is {number}.ish in the old profile
// directory, {number}.ush in the new one.
int BenchHistoryNumber(int dataTypeIndex);

// The dimensions that a run grows, one at a time or all together.
enum class BenchAxis { Profiles, Folders, Fields, Maps, Filters, History, All };

// "profiles", "folders", "fields", "maps", "filters", "history", "all".
const char* AxisName(BenchAxis axis);
bool ParseAxis(const std::string& text, BenchAxis& axis);
// What the axis grows, for the report's heading.
std::string AxisDescription(BenchAxis axis);

// The shape of size 1 of every axis.
BenchShape BaseShape();
// Sets one dimension of base by its name ("profiles", "folders", "fields",
// "maps", "filters", "history" for the items of a history file, "lines" for
// the other lines of cvlink.ini); false for an unknown name.
bool SetBaseDimension(BenchShape& base, const std::string& name, int value);

// base with the axis's dimensions multiplied by size.
BenchShape ShapeFor(BenchAxis axis, int size, const BenchShape& base);

// Writes the old configuration; "" on success, else what failed.
std::string WriteBenchOldConfiguration(const BenchShape& shape, const std::wstring& dir, const std::wstring& profile);

// Shapes the stand-in product's layout for the shape.
void ShapeBenchProduct(const BenchShape& shape, ProductLayout& layout);

} // namespace cutest
