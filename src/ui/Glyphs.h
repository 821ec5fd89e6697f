#pragma once

#include <QColor>
#include <QIcon>

namespace ui {

// Button glyphs, painted rather than decoded or looked up in an icon theme, so that creating
// the windows at start-up costs no image loading.
QIcon printerGlyph(const QColor& body);
QIcon removeGlyph();

}  // namespace ui
