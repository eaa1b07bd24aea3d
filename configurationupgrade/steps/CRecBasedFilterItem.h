// A group of tuples of a user filter of item kind 2: the tuples of one group
// must all hold, and any group may hold.
#pragma once

#include "configurationupgrade/steps/CFilterBase.h"
#include "configurationupgrade/steps/CUserFilterTuple.h"

#include <vector>

namespace cu {

class CRecBasedFilterItem : public CFilterBase {
public:
    CRecBasedFilterItem() = default;

    std::vector<CUserFilterTuple>& Tuples() { return tuples_; }
    const std::vector<CUserFilterTuple>& Tuples() const { return tuples_; }

private:
    std::vector<CUserFilterTuple> tuples_;
};

} // namespace cu
