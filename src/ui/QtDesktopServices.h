/*
 * The running program's desktop services, built on Qt message boxes, the printing system's printer
 * lists and modal windows.
 */
#pragma once

#include "core/DesktopServices.h"

namespace ui {

// The desktop services of the running program, on Qt Widgets and PrintSupport.
class QtDesktopServices : public core::DesktopServices {
  public:
    void showMessage(const QString& text) override;
    int messageBox(const QString& text, const QString& caption, int flags) override;
    void showError(const QString& message) override;
    void openUrl(const QString& url) override;
    void quit() override;
    QStringList printerNames() override;
    QString defaultPrinterName() override;
    void printerNamesLater(const std::function<void(const QStringList&)>& done) override;
    void finishPrinterNames() override;
    // Blocks until the operator closes the preview.
    void showPreview(reports::Report& report) override;
    int showModal(QWidget* window) override;
};

}  // namespace ui
