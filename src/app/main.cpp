#include <QApplication>

#include "ui/Application.h"

int main(int argc, char* argv[]) {
    // No display name: Qt would append it to every caption that the window system shows.
    QApplication::setApplicationName(QString::fromUtf8(ui::applicationTitle));
    QApplication app(argc, argv);
    // The desktop entry passes the job files to open; nothing else is read from the command line.
    const QStringList openDocuments = app.arguments().mid(1);
    // Decided before any window exists: a later start's job is taken even while a start-up error
    // is shown. This start's own jobs are queued by the call when they stay here.
    if (ui::handOverToRunningInstance(openDocuments)) return 0;
    ui::installQtTranslation();
    ui::createWindows({});
    return app.exec();
}
