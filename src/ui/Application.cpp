#include "ui/Application.h"

#include <QApplication>
#include <QFileOpenEvent>
#include <QScreen>
#include <QTimer>

#include "ui/FfrmImpressaoAR.h"
#include "ui/Guard.h"
#include "ui/QtDesktopServices.h"
#include "ui/TelaPrincipal.h"
#include "ui/ffrmfuncoes.h"
#include "ui/sobre.h"

namespace ui {

namespace {

// The open-documents request of macOS arrives as file-open events.
class FileOpenFilter : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FileOpen && frmPrincipal) {
            const QString file = static_cast<QFileOpenEvent*>(event)->file();
            runHandler([&] { frmPrincipal->DropFiles({file}); });
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void createWindows(const QStringList& openDocuments) {
    static QtDesktopServices services;
    if (!core::hasDesktop()) core::setDesktop(&services);
    auto* main = new TfrmPrincipal();
    new TForm2(main);
    new TfrmFuncoes(main);
    new TFrmImpressaoAR();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        main->move(screen->availableGeometry().center() - main->rect().center());
    main->show();
    qApp->installEventFilter(new FileOpenFilter(qApp));
    if (!openDocuments.isEmpty())
        QTimer::singleShot(0, main, [main, openDocuments] {
            runHandler([&] { main->DropFiles(openDocuments); });
        });
}

}  // namespace ui
