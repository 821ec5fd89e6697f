#pragma once

#include <QString>

namespace core {

// The program directory: the directory of the executable, with a trailing '/'.
// Worked out anew at each call; tests may point it elsewhere with setProgramDirOverride.
QString programDir();

// An empty text removes the override.
void setProgramDirOverride(const QString& dir);

}  // namespace core
