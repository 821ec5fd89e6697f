#include "ui/TelaPrincipal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

#include "core/DesktopServices.h"
#include "core/Error.h"
#include "core/JobConverter.h"
#include "core/ProgramDir.h"
#include "reports/Report.h"
#include "ui/Application.h"
#include "ui/FfrmImpressaoAR.h"
#include "ui/Glyphs.h"
#include "ui/Guard.h"
#include "ui/JobRunner.h"
#include "ui/KeyPreview.h"
#include "ui_TelaPrincipal.h"

QString Caminho;
TfrmPrincipal* frmPrincipal = nullptr;

namespace {

// A printer list holds exactly the system's printers: typed text adds no entry, and the selected
// position follows the text (the entry that it spells exactly; none, -1, when no entry does).
// Enter on a text that names an entry in other letter case chooses that entry. A drop on the list's
// edit field goes on to the window's drop handler instead of landing as text.
void makePrinterList(QComboBox* list) {
    list->setInsertPolicy(QComboBox::NoInsert);
    list->lineEdit()->setAcceptDrops(false);
    QObject::connect(list, &QComboBox::editTextChanged, list, [list](const QString& text) {
        int index = -1;
        for (int i = 0; i < list->count() && index < 0; ++i)
            if (list->itemText(i) == text) index = i;
        if (index == list->currentIndex()) return;
        const QSignalBlocker blocker(list->lineEdit());
        const int cursor = list->lineEdit()->cursorPosition();
        list->setCurrentIndex(index);
        list->setEditText(text);
        list->lineEdit()->setCursorPosition(cursor);
    });
}

}  // namespace

TfrmPrincipal::TfrmPrincipal(QWidget* parent) : QMainWindow(parent), ui(new Ui::frmPrincipal) {
    ui->setupUi(this);
    makePrinterList(ui->lst_impzebra);
    makePrinterList(ui->lst_implazer);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(215, 228, 242));  // inactive-caption gradient colour
    setPalette(pal);
    ui->SpeedButton1->setIcon(ui::printerGlyph(QColor(40, 40, 40)));
    ui->SpeedButton2->setIcon(ui::printerGlyph(QColor(30, 70, 140)));
    ui->SpeedButton1->setAutoFillBackground(true);
    QPalette highlight = ui->SpeedButton1->palette();
    highlight.setColor(QPalette::Button, palette().color(QPalette::Highlight).lighter(170));
    ui->SpeedButton1->setPalette(highlight);
    setAcceptDrops(true);
    adjustSize();
    setFixedSize(size());
    qApp->installEventFilter(this);  // sees keys before the focused control
    connectHandlers();
    createReports();  // the templates are loaded and checked with the window
    frmPrincipal = this;
    ui::runHandler([this] { FormCreate(); });
    // The jobs from outside come to this window's drop handler, through the job runner.
    ui::JobRunner::instance().attach(this);
}

TfrmPrincipal::~TfrmPrincipal() {
    if (frmPrincipal == this) frmPrincipal = nullptr;
    delete ui;
}

void TfrmPrincipal::connectHandlers() {
    auto on = [this](auto* sender, auto signal, void (TfrmPrincipal::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { ui::runHandler([&] { (this->*handler)(); }); });
    };
    on(ui->Button1, &QPushButton::clicked, &TfrmPrincipal::Button1Click);
    on(ui->Button2, &QPushButton::clicked, &TfrmPrincipal::Button2Click);
    on(ui->Button3, &QPushButton::clicked, &TfrmPrincipal::Button3Click);
    on(ui->SpeedButton1, &QToolButton::clicked, &TfrmPrincipal::SpeedButton1Click);
    on(ui->SpeedButton2, &QToolButton::clicked, &TfrmPrincipal::SpeedButton2Click);
    on(ui->MenuItem4, &QAction::triggered, &TfrmPrincipal::MenuItem4Click);
    on(ui->MenuItem5, &QAction::triggered, &TfrmPrincipal::MenuItem5Click);
    on(ui->MenuItem6, &QAction::triggered, &TfrmPrincipal::MenuItem6Click);
    on(ui->MenuItem7, &QAction::triggered, &TfrmPrincipal::MenuItem7Click);
    on(ui->MenuItem8, &QAction::triggered, &TfrmPrincipal::MenuItem8Click);
    on(ui->MenuItem10, &QAction::triggered, &TfrmPrincipal::MenuItem10Click);
    on(ui->MenuItem11, &QAction::triggered, &TfrmPrincipal::MenuItem11Click);
    on(ui->MenuItem12, &QAction::triggered, &TfrmPrincipal::MenuItem12Click);
    on(ui->MenuItem13, &QAction::triggered, &TfrmPrincipal::MenuItem13Click);
}

void TfrmPrincipal::FormCreate() {
    Caminho = core::programDir();
    const QString img = Caminho + "img";
    if (!QDir(img).exists() && !QDir().mkdir(img))
        throw core::Error(QString("Não foi possível criar o diretório \"%1\"").arg(img));
    // The window shows before the printing system answers; the lists fill when it does (or
    // stay empty when it does not in time), and a print waits for them first.
    auto configRead = std::make_shared<bool>(false);
    QPointer<TfrmPrincipal> window(this);
    core::desktop().printerNamesLater([window, configRead](const QStringList& printers) {
        if (!window) return;
        window->ui->lst_impzebra->addItems(printers);
        window->ui->lst_implazer->addItems(printers);
        window->ui->lst_impzebra->setCurrentIndex(-1);
        window->ui->lst_implazer->setCurrentIndex(-1);
        if (*configRead) window->LerImpressoras();
    });
    LerConfig();
    *configRead = true;
}

void TfrmPrincipal::DropFiles(const QStringList& FileNames) {
    if (FileNames.isEmpty()) return;
    ImprimeArquivo(FileNames.first(), 0);
}

bool TfrmPrincipal::TransformaXML(const QString& FileName) {
    core::PerJobValues values{UrlLumo, UsrLumo, RemId, ConId, CarId, SerId};
    const bool ok = core::convertJobFile(FileName, Memo2Lines, values);
    UrlLumo = values.UrlLumo;
    UsrLumo = values.UsrLumo;
    RemId = values.RemId;
    ConId = values.ConId;
    CarId = values.CarId;
    SerId = values.SerId;
    return ok;
}

void TfrmPrincipal::FormKeyDown(int key) {
    if (key == Qt::Key_F2) MenuItem13Click();
}

bool TfrmPrincipal::eventFilter(QObject* watched, QEvent* event) {
    if (const int key = ui::previewedKey(this, watched, event))
        ui::runHandler([&] { FormKeyDown(key); });
    return QMainWindow::eventFilter(watched, event);
}

void TfrmPrincipal::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfrmPrincipal::dropEvent(QDropEvent* event) {
    QStringList names;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) names << url.toLocalFile();
    event->acceptProposedAction();
    // The job runs once the drop has been delivered: the road may end the program, and ending
    // closes the window that the window system's drag code still answers for.
    ui::queueDrop(names);
}

void TfrmPrincipal::closeEvent(QCloseEvent* event) {
    event->accept();
    core::desktop().quit();
}

void TfrmPrincipal::Button1Click() {
    GravaConfig();
    core::desktop().quit();
}

void TfrmPrincipal::MenuItem7Click() { Button1Click(); }

void TfrmPrincipal::Button2Click() { core::desktop().quit(); }

void TfrmPrincipal::MenuItem8Click() { Button2Click(); }

void TfrmPrincipal::MenuItem13Click() {
    if (!FrmImpressaoAR) printArQueuesOf(new TFrmImpressaoAR());
    FrmImpressaoAR->show();
    FrmImpressaoAR->raise();
    FrmImpressaoAR->activateWindow();
}

void TfrmPrincipal::Button3Click() { MenuItem13Click(); }

void TfrmPrincipal::printArQueuesOf(TFrmImpressaoAR* window) {
    window->printRoutine = [main = QPointer<TfrmPrincipal>(this)](const QString& file,
                                                                  int tipoRel) {
        if (main) main->ImprimeArquivo(file, tipoRel);
    };
}
