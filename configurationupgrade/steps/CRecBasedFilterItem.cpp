#include "configurationupgrade/steps/CRecBasedFilterItem.h"
