#pragma once

#include <QGuiApplication>

namespace ui {

// The wait cursor for as long as it lives: while blocking work (a request, a print, a search)
// holds the user-interface thread.
class WaitCursor {
  public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace ui
