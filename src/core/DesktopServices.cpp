/*
 * Holds the one installed DesktopServices pointer in a function-local static. desktop() throws
 * core::Error until setDesktop installs services.
 */
#include "core/DesktopServices.h"

#include "core/Error.h"

namespace core {

namespace {
DesktopServices*& installed() {
    static DesktopServices* services = nullptr;
    return services;
}
}  // namespace

DesktopServices& desktop() {
    if (!installed()) throw Error("Serviços da área de trabalho não instalados");
    return *installed();
}

bool hasDesktop() { return installed() != nullptr; }

void setDesktop(DesktopServices* services) { installed() = services; }

}  // namespace core
