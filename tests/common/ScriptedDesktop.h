#pragma once

// Desktop services for tests: records every dialog, address and end request, answers
// questions from a script, and never blocks. Header-only so every test module can use it.

#include <QPrinter>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <functional>

#include "core/DesktopServices.h"
#include "reports/Report.h"

struct ScriptedDesktop : core::DesktopServices {
    struct Box {
        QString text, caption;
        int flags = 0;
    };
    QStringList messages;  // showMessage texts
    QList<Box> boxes;      // messageBox calls
    QStringList errors;    // error dialog messages
    QStringList openedUrls;
    int quitRequests = 0;
    QQueue<int> answers;   // answers for messageBox; IDNO when empty
    QStringList printers;  // the "system" printers
    QString defaultPrinter;
    int previews = 0;
    QStringList previewTitles;
    // Called in place of the modal preview with a printer set up for the report and a
    // callback that paints every page on a printer; by default renders nothing.
    std::function<void(QPrinter&, const std::function<void(QPrinter&)>&)> onPreview;
    reports::Report* previewed = nullptr;  // the report of the last preview
    int modals = 0;
    std::function<int(QWidget*)> onModal;

    ScriptedDesktop() { core::setDesktop(this); }
    ~ScriptedDesktop() override { core::setDesktop(nullptr); }

    void showMessage(const QString& text) override { messages << text; }
    int messageBox(const QString& text, const QString& caption, int flags) override {
        boxes << Box{text, caption, flags};
        if ((flags & 0xF) == core::MB_YESNO)
            return answers.isEmpty() ? core::IDNO : answers.dequeue();
        return core::IDOK;
    }
    void showError(const QString& message) override { errors << message; }
    void openUrl(const QString& url) override { openedUrls << url; }
    void quit() override { ++quitRequests; }
    QStringList printerNames() override { return printers; }
    QString defaultPrinterName() override { return defaultPrinter; }
    void showPreview(reports::Report& report) override {
        ++previews;
        previewTitles << report.title();
        previewed = &report;
        if (!onPreview) return;
        QPrinter printer(QPrinter::HighResolution);
        report.setUpPrinter(printer);
        onPreview(printer, [&report](QPrinter& p) { report.paint(p); });
    }
    int showModal(QWidget* window) override {
        ++modals;
        return onModal ? onModal(window) : 0;
    }
};
