// Seeded, reproducible damage of an input file: input (seed, format, index)
// is always made of the same mutations of the same base bytes.
#pragma once

#include "tests/robustness/campaign/RobustnessFormats.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cutest {

// The damaged bytes of input index of a format; description receives what
// was done, for the log of a failing input.
std::vector<uint8_t> MutateInput(const std::vector<uint8_t>& base, InputShape shape, uint64_t seed,
                                 const std::string& format, uint64_t index, std::string& description);

} // namespace cutest
