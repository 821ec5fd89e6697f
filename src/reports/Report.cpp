#include "reports/Report.h"
