#pragma once

#include <exception>

#include "core/DesktopServices.h"
#include "core/Error.h"

namespace ui {

// Runs an event handler the way the event loop treats errors: an error that leaves the
// handler ends it and is shown in the default error dialog; the window stays as it was.
template <class Handler>
void runHandler(Handler&& handler) {
    try {
        handler();
    } catch (const core::Error& e) {
        core::desktop().showError(e.message());
    } catch (const std::exception& e) {
        core::desktop().showError(QString::fromUtf8(e.what()));
    }
}

}  // namespace ui
