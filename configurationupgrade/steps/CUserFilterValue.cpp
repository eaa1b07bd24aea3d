/*
 * Hands kind and text to CFilterBase unchanged; the value node adds no state, and CUserFilterTuple
 * cuts the text beforehand.
 */
#include "configurationupgrade/steps/CUserFilterValue.h"

namespace cu {

CUserFilterValue::CUserFilterValue(int32_t kind, const std::string& text) : CFilterBase(kind, text) {}

} // namespace cu
