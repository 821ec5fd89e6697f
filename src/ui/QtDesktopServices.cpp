/*
 * Implements the desktop services with Qt: message boxes parented to the active window and
 * captioned with the application title, printer lists taken from reports::printing, the preview
 * shown as a modal PreviewWindow, and any window run modally. Texts are shown as plain text, with
 * CR line breaks turned into LF first.
 */
#include "ui/QtDesktopServices.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include "ui/Application.h"
#include "reports/PrintingSystem.h"
#include "ui/PreviewWindow.h"

namespace ui {

namespace {

// Message texts break lines with CR; Qt's labels break on LF only.
QString displayText(QString text) {
    // CRLF is replaced first, so "a\r\nb" gets one line break and not two.
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    return text;
}

QWidget* activeParent() { return QApplication::activeWindow(); }

QString title() { return QString::fromUtf8(applicationTitle); }

}  // namespace

// A plain message: no icon, an OK button, the application title as its caption.
void QtDesktopServices::showMessage(const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, title(), displayText(text), QMessageBox::Ok,
                    activeParent());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

int QtDesktopServices::messageBox(const QString& text, const QString& caption, int flags) {
    QMessageBox box(activeParent());
    box.setWindowTitle(caption);
    box.setTextFormat(Qt::PlainText);  // texts carry codes and server answers
    box.setText(displayText(text));
    // The high nibble of flags picks the icon and the low nibble the buttons; an unknown icon
    // value leaves the box without an icon.
    switch (flags & 0xF0) {
        case core::MB_ICONERROR:
            box.setIcon(QMessageBox::Critical);
            break;
        case core::MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case core::MB_ICONWARNING:
            box.setIcon(QMessageBox::Warning);
            break;
        case core::MB_ICONINFORMATION:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
    }
    if ((flags & 0xF) == core::MB_YESNO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // MB_DEFBUTTON2 makes No the default; the result is IDYES or IDNO, and any other button
        // setting shows OK and returns IDOK.
        box.setDefaultButton((flags & core::MB_DEFBUTTON2) ? QMessageBox::No : QMessageBox::Yes);
        return box.exec() == QMessageBox::Yes ? core::IDYES : core::IDNO;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return core::IDOK;
}

void QtDesktopServices::showError(const QString& message) {
    QMessageBox box(QMessageBox::Critical, title(), message, QMessageBox::Ok, activeParent());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void QtDesktopServices::openUrl(const QString& url) { QDesktopServices::openUrl(QUrl(url)); }

// Jobs from outside that run or wait go through before the program ends.
void QtDesktopServices::quit() { requestEnd(); }

QStringList QtDesktopServices::printerNames() { return reports::printing::printers().names; }

QString QtDesktopServices::defaultPrinterName() {
    return reports::printing::printers().defaultName;
}

void QtDesktopServices::printerNamesLater(const std::function<void(const QStringList&)>& done) {
    // The bool the printer lookup also passes is ignored; only the names reach done.
    reports::printing::printersLater(
        [done](const reports::printing::Printers& printers, bool) { done(printers.names); });
}

void QtDesktopServices::finishPrinterNames() { reports::printing::finishPrinters(); }

void QtDesktopServices::showPreview(reports::Report& report) {
    // The dialog lives on the stack, so it is destroyed as soon as exec() returns.
    PreviewWindow window(report, activeParent());
    window.exec();
}

int QtDesktopServices::showModal(QWidget* window) {
    if (auto* dialog = qobject_cast<QDialog*>(window)) return dialog->exec();
    // A plain window: block in a local loop until it is hidden or destroyed.
    QPointer<QWidget> guard(window);
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    QEventLoop loop;
    while (guard && guard->isVisible()) loop.processEvents(QEventLoop::WaitForMoreEvents);
    return 0;
}

}  // namespace ui
