#pragma once

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace ui {

// A window that sees keys before its controls watches the application's events; this picks
// each key press once, where it is delivered to the focused control of that window (or to the
// window itself when nothing has the focus). Returns the key code, or 0.
inline int previewedKey(const QWidget* window, QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return 0;
    auto* widget = static_cast<QWidget*>(watched);
    const QWidget* focus = QApplication::focusWidget();
    const bool target = widget == focus || (widget == window && !focus);
    if (!target || widget->window() != window) return 0;
    return static_cast<QKeyEvent*>(event)->key();
}

}  // namespace ui
