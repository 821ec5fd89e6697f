#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace reports {
class Report;
}

namespace core {

// Message box flags and answers, as the windows' message boxes use them.
enum MessageBoxFlags : int {
    MB_OK = 0x0,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON2 = 0x100,
};
enum MessageBoxResult : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Everything that leaves the program towards the operator's desktop goes through here:
// dialogs, the browser, the end request, the printer list and the modal report preview.
// The program installs the Qt implementation; tests install a scripted one that records
// what was shown and answers questions, so no test waits on a real modal dialog.
class DesktopServices {
  public:
    virtual ~DesktopServices() = default;

    // A plain message box with an OK button, captioned with the application title.
    virtual void showMessage(const QString& text) = 0;
    // A message box with caption, buttons and icon from MessageBoxFlags; returns the answer.
    virtual int messageBox(const QString& text, const QString& caption, int flags) = 0;
    // The default error dialog for an error that reached the event loop.
    virtual void showError(const QString& message) = 0;
    // Hands an address to the system browser; success is not reported.
    virtual void openUrl(const QString& url) = 0;
    // Asks the application to end after the current event.
    virtual void quit() = 0;

    // The system's printers in a stable order, and the default one ("" when none). Both throw
    // core::Error when the printing system does not answer in time.
    virtual QStringList printerNames() = 0;
    virtual QString defaultPrinterName() = 0;
    // The printers for a window that must show before the printing system answers: done gets
    // them later on this thread (none when the system did not answer in time), at the latest
    // from finishPrinterNames(). By default at once.
    virtual void printerNamesLater(const std::function<void(const QStringList&)>& done) {
        done(printerNames());
    }
    // Hands over now every list asked for with printerNamesLater(), waiting for it (bounded).
    virtual void finishPrinterNames() {}

    // Shows the prepared report in the modal preview window, captioned with its title, on its
    // printer. Returns when the operator closes the preview (he may print from it).
    virtual void showPreview(reports::Report& report) = 0;
    // Shows a window modally; returns when it is closed.
    virtual int showModal(QWidget* window) = 0;
};

// The installed services; the program installs the Qt ones at start.
DesktopServices& desktop();
// Whether services are installed.
bool hasDesktop();
// Installs services (not owned); nullptr uninstalls them.
void setDesktop(DesktopServices* services);

}  // namespace core
