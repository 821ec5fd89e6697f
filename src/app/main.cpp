#include <QApplication>

#include "ui/Application.h"

int main(int argc, char* argv[]) {
    // No display name: Qt would append it to every caption that the window system shows.
    QApplication::setApplicationName(QString::fromUtf8(ui::applicationTitle));
    QApplication app(argc, argv);
    // The desktop entry passes the job files to open; nothing else is read from the command line.
    const QStringList openDocuments = app.arguments().mid(1);
    if (ui::handOverToRunningInstance(openDocuments)) return 0;
    ui::installQtTranslation();
    ui::createWindows(openDocuments);
    return app.exec();
}
