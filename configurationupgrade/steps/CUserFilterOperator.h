// The operator node of a user filter tuple: its kind and localized text, and
// two working values that stay 0 here.
#pragma once

#include "configurationupgrade/steps/CFilterBase.h"

#include <cstdint>

namespace cu {

class CUserFilterOperator : public CFilterBase {
public:
    CUserFilterOperator() = default;
    CUserFilterOperator(int32_t kind, const std::string& text);

    int16_t Extra16() const { return extra16_; }
    int32_t Extra32() const { return extra32_; }

private:
    int16_t extra16_ = 0;
    int32_t extra32_ = 0;
};

} // namespace cu
