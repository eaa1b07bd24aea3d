// One condition of a user filter: a field, an operator and (except for the
// boolean test) a value, with the application field id of the field, a flag
// and the time zone in effect when the condition was made.
//
// The tuple's own kind is kFilterNodeTuple and its text is the display text:
// field text, a blank, operator text, and a blank and the value text when the
// value is not empty.
#pragma once

#include "configurationupgrade/steps/CFilterBase.h"
#include "configurationupgrade/steps/CUserFilterOperator.h"
#include "configurationupgrade/steps/CUserFilterValue.h"

#include <cstdint>
#include <string>

namespace cu {

// Hours of the local time zone: bias, standard bias and daylight bias (minutes
// divided by 60).
struct FilterTimeZone {
    int32_t bias = 0;
    int32_t standardBias = 0;
    int32_t daylightBias = 0;
};

class CUserFilterTuple : public CFilterBase {
public:
    CUserFilterTuple();

    // Fills the tuple from its parts and takes the local time zone. The field
    // text and the operator text must not be empty (false, tuple unchanged).
    // Texts are cut to their bounds (field and operator 64 bytes, value 256).
    // For the boolean test (operator kind 22) the value is dropped and its kind
    // is 14.
    bool Build(int32_t fieldKind, const std::string& fieldText, int32_t operatorKind,
               const std::string& operatorText, int32_t valueKind, const std::string& valueText);
    // The same with the time zone given (one read from a record, or the local
    // one taken once for many tuples: each look-up costs a system call).
    bool Build(int32_t fieldKind, const std::string& fieldText, int32_t operatorKind, const std::string& operatorText,
               int32_t valueKind, const std::string& valueText, const FilterTimeZone& zone);

    const CFilterBase& Field() const { return field_; }
    const CUserFilterOperator& Operator() const { return operator_; }
    const CUserFilterValue& Value() const { return value_; }

    // Replaces the texts of the parts (kinds stay) and renews the display text.
    void SetFieldText(const std::string& text);
    void SetOperatorText(const std::string& text);
    void SetValueText(const std::string& text);

    bool Flag() const { return flag_; }
    void SetFlag(bool flag) { flag_ = flag; }
    uint32_t FieldId() const { return fieldId_; }
    void SetFieldId(uint32_t id) { fieldId_ = id; }
    const FilterTimeZone& TimeZone() const { return timeZone_; }
    void SetTimeZone(const FilterTimeZone& zone) { timeZone_ = zone; }

    // The hours of the local time zone now.
    static FilterTimeZone LocalTimeZone();

private:
    void UpdateDisplayText();

    CFilterBase field_;
    CUserFilterOperator operator_;
    CUserFilterValue value_;
    bool flag_ = false;
    uint32_t fieldId_ = 0;
    FilterTimeZone timeZone_;
};

} // namespace cu
