#include <QApplication>

#include "ui/Application.h"

int main(int argc, char* argv[]) {
    QApplication::setApplicationName("Central de Impressão Tamberly");
    QApplication::setApplicationDisplayName("Central de Impressão Tamberly");
    QApplication app(argc, argv);
    // The desktop entry passes the job files to open; nothing else is read from the command line.
    const QStringList openDocuments = app.arguments().mid(1);
    ui::createWindows(openDocuments);
    return app.exec();
}
