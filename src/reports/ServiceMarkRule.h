#pragma once

#include <memory>

#include "reports/Template.h"

namespace reports {

// The address label's service mark: before each label, the record's service family
// (ctt_cbo) chooses the mark shape and whether the contract line, "Correios" and the
// symbol print, and Italico chooses the upright or italic service name.
// Throws core::Error when the template lacks one of the objects it sets.
std::unique_ptr<BandRule> makeServiceMarkRule(Template& t);

}  // namespace reports
