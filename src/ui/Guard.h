#pragma once

#include <exception>
#include <new>

#include "core/DesktopServices.h"
#include "core/Error.h"

namespace ui {

// Runs an event handler the way the event loop treats errors: an error that leaves the
// handler ends it and is shown in the default error dialog; the window stays as it was.
// Nothing leaves: an exception that unwinds into Qt's event loop ends the program.
template <class Handler>
void runHandler(Handler&& handler) {
    try {
        handler();
    } catch (const core::Error& e) {
        core::desktop().showError(e.message());
    } catch (const std::bad_alloc&) {
        core::desktop().showError(QStringLiteral("Memória insuficiente."));
    } catch (const std::exception& e) {
        core::desktop().showError(QString::fromUtf8(e.what()));
    } catch (...) {
        core::desktop().showError(QStringLiteral("Erro desconhecido."));
    }
}

}  // namespace ui
