#pragma once

#include <QString>

namespace core {

// Trims every character of code 32 or below (blanks, tabs, line ends, other control
// characters) at both ends; inner characters stay.
QString trimControls(const QString& text);

}  // namespace core
