/*
 * Builds and edits one filter condition, keeping its inherited text in step with its three parts.
 * Both Build overloads end in the one that takes a zone, which checks, cuts and stores the parts;
 * the setters replace one text each. Every change of a part's text must be followed by
 * UpdateDisplayText, because the display text is stored and not computed on reading.
 */
#include "configurationupgrade/steps/CUserFilterTuple.h"

#include "configurationupgrade/steps/UserFilterFormat.h"

#include <windows.h>

namespace cu {

CUserFilterTuple::CUserFilterTuple() : CFilterBase(kFilterNodeTuple, std::string()) {}

bool CUserFilterTuple::Build(int32_t fieldKind, const std::string& fieldText, int32_t operatorKind,
                             const std::string& operatorText, int32_t valueKind, const std::string& valueText)
{
    // Checked here as well as in the other overload, so that refused input costs no time zone
    // look-up.
    if (fieldText.empty() || operatorText.empty()) {
        return false;
    }
    return Build(fieldKind, fieldText, operatorKind, operatorText, valueKind, valueText, LocalTimeZone());
}

bool CUserFilterTuple::Build(int32_t fieldKind, const std::string& fieldText, int32_t operatorKind,
                             const std::string& operatorText, int32_t valueKind, const std::string& valueText,
                             const FilterTimeZone& zone)
{
    if (fieldText.empty() || operatorText.empty()) {
        return false;
    }
    field_ = CFilterBase(fieldKind, CutFilterText(fieldText, kFilterFieldTextMax));
    operator_ = CUserFilterOperator(operatorKind, CutFilterText(operatorText, kFilterOperatorTextMax));
    // The caller's valueKind and valueText are both ignored for this operator.
    if (operatorKind == kOperatorBoolean) {
        value_ = CUserFilterValue(kValueBoolean, std::string());
    } else {
        value_ = CUserFilterValue(valueKind, CutFilterText(valueText, kFilterValueTextMax));
    }
    UpdateDisplayText();
    timeZone_ = zone;
    return true;
}

// Unlike Build, the setters accept an empty text.
void CUserFilterTuple::SetFieldText(const std::string& text)
{
    field_.SetText(CutFilterText(text, kFilterFieldTextMax));
    UpdateDisplayText();
}

void CUserFilterTuple::SetOperatorText(const std::string& text)
{
    operator_.SetText(CutFilterText(text, kFilterOperatorTextMax));
    UpdateDisplayText();
}

void CUserFilterTuple::SetValueText(const std::string& text)
{
    value_.SetText(CutFilterText(text, kFilterValueTextMax));
    UpdateDisplayText();
}

// Field "Size", operator "EQ" and value "5" give "Size EQ 5"; with an empty value the result is
// "Size EQ", without a trailing blank.
void CUserFilterTuple::UpdateDisplayText()
{
    std::string display;
    display.reserve(field_.Text().size() + operator_.Text().size() + value_.Text().size() + 2);
    display += field_.Text();
    display += ' ';
    display += operator_.Text();
    if (!value_.Text().empty()) {
        display += ' ';
        display += value_.Text();
    }
    SetText(display);
}

FilterTimeZone CUserFilterTuple::LocalTimeZone()
{
    TIME_ZONE_INFORMATION info{};
    FilterTimeZone zone;
    // On failure all three hours stay 0.
    if (::GetTimeZoneInformation(&info) == TIME_ZONE_ID_INVALID) {
        return zone;
    }
    // Integer division drops part hours toward zero: a bias of -330 minutes becomes -5.
    zone.bias = info.Bias / 60;
    zone.standardBias = info.StandardBias / 60;
    zone.daylightBias = info.DaylightBias / 60;
    return zone;
}

} // namespace cu
