/*
 * Passes kind and text on to CFilterBase, which holds both.
 */
#include "configurationupgrade/steps/CUserFilterOperator.h"

namespace cu {

CUserFilterOperator::CUserFilterOperator(int32_t kind, const std::string& text) : CFilterBase(kind, text) {}

} // namespace cu
