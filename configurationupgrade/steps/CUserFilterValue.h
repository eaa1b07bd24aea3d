// The value node of a user filter tuple.
#pragma once

#include "configurationupgrade/steps/CFilterBase.h"

namespace cu {

class CUserFilterValue : public CFilterBase {
public:
    CUserFilterValue() = default;
    CUserFilterValue(int32_t kind, const std::string& text);
};

} // namespace cu
