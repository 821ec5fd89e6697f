#include "ui/Application.h"

#include <QApplication>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTranslator>

#include "ui/FfrmImpressaoAR.h"
#include "ui/JobRunner.h"
#include "ui/QtDesktopServices.h"
#include "ui/SingleInstance.h"
#include "ui/TelaPrincipal.h"
#include "ui/ffrmfuncoes.h"
#include "ui/sobre.h"

namespace ui {

const char* const applicationTitle = "Central de Impressão Tamberly";

namespace {

// The open-documents request of macOS arrives as file-open events.
class FileOpenFilter : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FileOpen) {
            queueDrop({static_cast<QFileOpenEvent*>(event)->file()});
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void queueDrop(const QStringList& files) { JobRunner::instance().queueDrop(files); }

bool deliverOpenDocuments(const QStringList& files) {
    return JobRunner::instance().handOver(files);
}

void requestEnd() { JobRunner::instance().requestEnd(); }

bool handOverToRunningInstance(const QStringList& openDocuments) {
    // The running instance has another working directory.
    QStringList files;
    for (const QString& f : openDocuments) files << QFileInfo(f).absoluteFilePath();
    JobRunner& runner = JobRunner::instance();
    const instance::Start start = instance::handOverOrListen(
        files,
        [](const QStringList& received) { return JobRunner::instance().handOver(received); });
    if (start == instance::Start::HandedOver) return true;
    // Later starts find no instance once the end is decided, and wait until this one is gone.
    QObject::connect(&runner, &JobRunner::ending, qApp, [] { instance::stopListening(); });
    // The jobs a killed instance acknowledged wait before this start's own.
    if (start == instance::Start::Instance) runner.useQueueFile(instanceServerName() + ".queue");
    runner.queueDrop(files);
    return false;
}

bool installQtTranslation() {
    auto* translator = new QTranslator(qApp);
    if (!translator->load(QLocale(QLocale::Portuguese, QLocale::Brazil), "qtbase", "_",
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

void createWindows(const QStringList& openDocuments) {
    static QtDesktopServices services;
    if (!core::hasDesktop()) core::setDesktop(&services);
    auto* main = new TfrmPrincipal();
    new TForm2(main);
    new TfrmFuncoes(main);
    main->printArQueuesOf(new TFrmImpressaoAR());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        main->move(screen->availableGeometry().center() - main->rect().center());
    main->show();
    qApp->installEventFilter(new FileOpenFilter(qApp));
    // Jobs handed over while the windows were being made (an error box at start-up) waited for
    // the main window, which took them over from the runner as it was made.
    queueDrop(openDocuments);
}

}  // namespace ui
