// The Outlook folder axis of the benchmark: what converting Outlook folder
// keys costs as their number grows.
//
// A run of n folders per data type makes a fresh new configuration and runs,
// for each of the four data types, the Outlook connector handler's folder
// order on the new Outlook settings storage: Initialize, UpgradeFolder for n
// folders whose keys "store;entry" all convert, Uninitialize and Release.
// The time runs from the first Initialize to the last Release (it includes
// writing the folder lists). The folder lists are then read back: each must
// hold its n records.
#pragma once

#include <string>

namespace cutest {

// Folders per data type of size 1 (size s runs s times as many).
constexpr int kOutlookBenchBaseFolders = 10;
constexpr const char kOutlookBenchAxisName[] = "outlook";

struct OutlookBenchResult {
    std::string error;  // "" when the run worked
    int folders = 0;    // per data type
    double totalMs = 0;
};

OutlookBenchResult RunOutlookFolderBench(int foldersPerType);

} // namespace cutest
