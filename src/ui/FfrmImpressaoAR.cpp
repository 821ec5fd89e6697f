#include "ui/FfrmImpressaoAR.h"

#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QPointer>
#include <QSaveFile>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <exception>

#include "core/ArRequests.h"
#include "core/DesktopServices.h"
#include "core/Error.h"
#include "core/IniFile.h"
#include "core/Scramble.h"
#include "core/Text.h"
#include "ui/Glyphs.h"
#include "ui/Guard.h"
#include "ui/JobRunner.h"
#include "ui/KeyPreview.h"
#include "ui/TcpBlockServer.h"
#include "ui/TelaPrincipal.h"
#include "ui/WaitCursor.h"
#include "ui/ffrmfuncoes.h"
#include "ui_FfrmImpressaoAR.h"

QString UrlConfig;
TFrmImpressaoAR* FrmImpressaoAR = nullptr;

namespace {

const QColor kLightGreen(145, 255, 145);
const QColor kRed(255, 0, 0);
const char kSection[] = "ImpressaoAR";
const char kJobFile[] = "TempImp.qrx";

// What the operator may type or paste into the code field (the form's maximum length, which
// also cuts a paste to what fits); a code received from the network is taken whole (the
// listener's framing keeps it within its longest line). The status line is plain text: it
// shows codes and the server's texts.
constexpr int kTypedLength = 13;

QString queueKey(const QString& code) { return code.toCaseFolded(); }

// A decimal 32-bit integer, as the settings store indexes; throws naming the text otherwise.
int toInteger(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok) throw core::Error(QString("\"%1\" is an invalid integer").arg(text));
    return value;
}

// The message of an error on its way to the error dialog.
QString failureText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const core::Error& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return {};
}

}  // namespace

TFrmImpressaoAR::TFrmImpressaoAR(QWidget* parent)
    : QMainWindow(parent), ui(new Ui::FrmImpressaoAR), Server(new TcpBlockServer(this)) {
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(215, 228, 242));  // inactive-caption gradient colour
    setPalette(pal);
    networkTurn_ = new QTimer(this);
    networkTurn_->setSingleShot(true);
    networkTurn_->setInterval(0);
    ui->BitBtn4->setIcon(ui::removeGlyph());
    ui->BitBtn1->setIcon(ui::printerGlyph(QColor(30, 70, 140)));
    setStatus(ui->lblInfo->text(), kLightGreen);
    ui->Paineis->setCurrentWidget(ui->PainelPrincipal);
    printRoutine = [](const QString& FileName, int TipoRel) {
        if (frmPrincipal) frmPrincipal->ImprimeArquivo(FileName, TipoRel);
    };
    adjustSize();
    setFixedSize(size());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    connectHandlers();
    qApp->installEventFilter(this);  // sees keys before the focused control
    FrmImpressaoAR = this;
}

TFrmImpressaoAR::~TFrmImpressaoAR() {
    if (FrmImpressaoAR == this) FrmImpressaoAR = nullptr;
    // The list empties itself as it is destroyed, after ui is gone.
    disconnect(ui->Lista->model(), nullptr, this, nullptr);
    delete ui;
}

void TFrmImpressaoAR::connectHandlers() {
    auto on = [this](auto* sender, auto signal, void (TFrmImpressaoAR::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { ui::runHandler([&] { (this->*handler)(); }); });
    };
    connect(ui->BitBtn1, &QPushButton::clicked, this,
            [this] { inTurn([this] { BitBtn1Click(); }); });
    on(ui->BitBtn4, &QPushButton::clicked, &TFrmImpressaoAR::BitBtn4Click);
    on(ui->MenuItem2, &QAction::triggered, &TFrmImpressaoAR::MenuItem2Click);
    on(ui->BitBtn2, &QPushButton::clicked, &TFrmImpressaoAR::BitBtn2Click);
    on(ui->BitBtn3, &QPushButton::clicked, &TFrmImpressaoAR::BitBtn3Click);
    connect(ui->chkImp, &QCheckBox::toggled, this, [this] {
        if (!loading_) ui::runHandler([this] { chkImpChange(); });
    });
    connect(ui->cmbAR, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && !loading_) ui::runHandler([this] { cmbARChange(); });
    });
    rdgSistemaGroup_ = new QButtonGroup(this);
    rdgSistemaGroup_->addButton(ui->rdgSistemaLumo, 0);
    rdgSistemaGroup_->addButton(ui->rdgSistemaKest, 1);
    connect(rdgSistemaGroup_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked) ui::runHandler([this] { rdgSistemaClick(); });
    });
    // Codes from the network are taken one per turn of the event loop, so the window repaints
    // and answers between them.
    connect(Server, &TcpBlockServer::codesWaiting, this, [this] {
        if (!networkTurn_->isActive()) networkTurn_->start();
    });
    connect(networkTurn_, &QTimer::timeout, this, &TFrmImpressaoAR::takeNetworkCode);
    // The set of queued codes (case-folded) follows the list, whoever changes it.
    QAbstractItemModel* model = ui->Lista->model();
    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                for (int row = first; row <= last; ++row)
                    ++queued_[queueKey(ui->Lista->item(row)->text())];
            });
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                for (int row = first; row <= last; ++row) {
                    const auto it = queued_.find(queueKey(ui->Lista->item(row)->text()));
                    if (it != queued_.end() && --it.value() <= 0) queued_.erase(it);
                }
            });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { rebuildQueued(); });
    connect(model, &QAbstractItemModel::dataChanged, this, [this] { rebuildQueued(); });
}

void TFrmImpressaoAR::rebuildQueued() {
    queued_.clear();
    for (int i = 0; i < ui->Lista->count(); ++i) ++queued_[queueKey(ui->Lista->item(i)->text())];
}

void TFrmImpressaoAR::takeNetworkCode() {
    // Not inside a print or another handler (a dialog's event loop): inTurn asks again after.
    if (printing_ || draining_ || !Server->hasCode()) return;
    const QByteArray code = Server->takeCode();
    inTurn([this, code] { ServerRecebeDados(code); });
    if (Server->hasCode() && !networkTurn_->isActive()) networkTurn_->start();
}

// ---- The queue ----

void TFrmImpressaoAR::setStatus(const QString& text, const QColor& background) {
    lblInfoText_ = text;
    printFailed_ = false;
    QString shown = text;
    shown.replace("\r\n", "\n");
    shown.replace('\r', '\n');
    ui->lblInfo->setText(shown);
    QPalette pal = ui->lblInfo->palette();
    pal.setColor(QPalette::Window, background);
    ui->lblInfo->setPalette(pal);
}

void TFrmImpressaoAR::IncluirRegistro() {
    const QString code = core::trimControls(ui->txtRegistro->text());
    if (queued_.contains(queueKey(code))) {
        setStatus("Registro " + code + " Já inserido nessa lista", kRed);
        ui->txtRegistro->clear();
        return;
    }
    if (VerificaExistencia(code)) {
        setStatus("OK! Aguardando Nova Leitura", kLightGreen);
        ui->Lista->addItem(code);
        ui->txtRegistro->clear();
        if (ui->Lista->count() >= 3 && ui->chkImp->isChecked()) ImprimeFila();
    } else {
        ui->txtRegistro->clear();
    }
}

void TFrmImpressaoAR::txtRegistroKeyDown(int key) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter) return;
    const QString typed = ui->txtRegistro->text();
    inTurn([this, typed] {
        if (ui->txtRegistro->text() != typed) ui->txtRegistro->setText(typed);
        IncluirRegistro();
    });
}

void TFrmImpressaoAR::ServerRecebeDados(const QByteArray& received) {
    const QString text = QString::fromUtf8(received);
    if (core::trimControls(text).isEmpty()) return;
    // The received code goes into the field whole; the typing limit applies again afterwards.
    ui->txtRegistro->setMaxLength(32767);
    const auto restore = qScopeGuard([this] { ui->txtRegistro->setMaxLength(kTypedLength); });
    ui->txtRegistro->setText(text);
    IncluirRegistro();
}

void TFrmImpressaoAR::BitBtn4Click() {
    const QList<QListWidgetItem*> selected = ui->Lista->selectedItems();
    if (selected.isEmpty()) return;
    delete selected.first();
    // The list would select the next item by itself; a second press must delete nothing.
    ui->Lista->setCurrentItem(nullptr);
    ui->Lista->clearSelection();
}

void TFrmImpressaoAR::BitBtn1Click() { ImprimeFila(); }

void TFrmImpressaoAR::inTurn(std::function<void()> action) {
    held_.enqueue(std::move(action));
    if (printing_ || draining_) return;
    {
        QScopedValueRollback<bool> draining(draining_, true);
        while (!held_.isEmpty()) {
            const std::function<void()> next = held_.dequeue();
            ui::runHandler(next);
        }
    }
    // Codes from the network wait in the listener meanwhile.
    if (Server->hasCode() && !networkTurn_->isActive()) networkTurn_->start();
}

// ---- The web server's requests ----

bool TFrmImpressaoAR::VerificaExistencia(const QString& code) {
    try {
        core::HttpResponse answer;
        {
            const ui::WaitCursor wait;
            answer = core::sendArRequest(ui->txtUsr->text(), ui->txtPwd->text(), {code},
                                         core::kArCheckMaxBody);
        }
        // The status decides; the body is not read, so a body cut short or past the cap
        // does not matter.
        if (answer.status == 200) return true;
        // No status at all: the operator sees why instead of the previous code's verdict.
        const QString reason = answer.status != 0 ? answer.statusText : answer.error;
        setStatus("Registro: " + core::trimControls(ui->txtRegistro->text()) + '\r' + reason, kRed);
        return false;
    } catch (...) {
        return false;  // a failed check only keeps the code out of the queue
    }
}

bool TFrmImpressaoAR::SalvaArquivo() {
    if (ui->Lista->count() == 0) {
        core::desktop().showMessage("Nenhum registro na fila de Impressão");
        return false;
    }
    try {
        QStringList codes;
        for (int i = 0; i < ui->Lista->count(); ++i) codes << ui->Lista->item(i)->text();
        core::HttpResponse answer;
        {
            const ui::WaitCursor wait;
            answer = core::sendArRequest(ui->txtUsr->text(), ui->txtPwd->text(), codes,
                                         core::kArJobMaxBody);
        }
        // A job cut short or past the cap would print garbage: no job, the queue stays.
        if (!answer.answered) return false;
        if (answer.status != 200) {
            setStatus("Registro: " + core::trimControls(ui->txtRegistro->text()) + '\r' +
                          answer.statusText,
                      kRed);
            return false;
        }
        // The job lands whole or not at all; the queue is emptied only once it is on disk.
        QSaveFile file(kJobFile);
        file.setDirectWriteFallback(true);
        if (!file.open(QIODevice::WriteOnly)) return false;
        if (file.write(answer.body) != answer.body.size() || !file.commit()) return false;
        ui->Lista->clear();
        return true;
    } catch (...) {
        return false;
    }
}

// The queue's print waits its turn in the job runner while another print or its preview is open;
// the codes stay in the list meanwhile, and the print takes those that are there when it runs.
void TFrmImpressaoAR::ImprimeFila() {
    ui::JobRunner::instance().print(
        [window = QPointer<TFrmImpressaoAR>(this)] {
            if (window) window->printQueue();
        },
        this);
}

void TFrmImpressaoAR::printQueue() {
    QStringList sent;
    for (int i = 0; i < ui->Lista->count(); ++i) sent << ui->Lista->item(i)->text();
    if (!SalvaArquivo()) return;
    int tipoRel = 0;
    switch (ui->cmbAR->currentIndex()) {
        case 0:
            tipoRel = 5;
            break;
        case 1:
            tipoRel = 2;
            break;
        default:
            return;
    }
    try {
        QScopedValueRollback<bool> printing(printing_, true);
        printRoutine(kJobFile, tipoRel);  // errors reach the handler's error dialog
    } catch (...) {
        // Not printed: the ARs go back to the front of the queue, for the next attempt, and the
        // status line no longer says that all is well.
        ui->Lista->insertItems(0, sent);
        setStatus(failureText(std::current_exception()), kRed);
        printFailed_ = true;
        throw;
    }
    // The failure text of an earlier attempt no longer holds.
    if (printFailed_) setStatus("OK! Aguardando Nova Leitura", kLightGreen);
    // A print started outside inTurn (not the window's own roads) hands over what it held.
    inTurn([] {});
}

// ---- Keys, showing, panels ----

void TFrmImpressaoAR::FormKeyDown(int key) {
    if (key != Qt::Key_F5) return;
    if (Server->Ativo())
        Server->Desativar();
    else
        Server->Ativar();
}

bool TFrmImpressaoAR::eventFilter(QObject* watched, QEvent* event) {
    if (const int key = ui::previewedKey(this, watched, event)) {
        ui::runHandler([&] { FormKeyDown(key); });
        if (watched == ui->txtRegistro) txtRegistroKeyDown(key);
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFrmImpressaoAR::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) ui::runHandler([this] { FormShow(); });
}

void TFrmImpressaoAR::FormShow() {
    LerConfig();
    rdgSistemaClick();
}

void TFrmImpressaoAR::MenuItem2Click() { ui->Paineis->setCurrentWidget(ui->PainelConfig); }

void TFrmImpressaoAR::BitBtn2Click() {
    GravaConfig();
    LerConfig();
    ui->Paineis->setCurrentWidget(ui->PainelPrincipal);
}

void TFrmImpressaoAR::BitBtn3Click() { ui->Paineis->setCurrentWidget(ui->PainelPrincipal); }

void TFrmImpressaoAR::chkImpChange() { GravaConfig(); }

void TFrmImpressaoAR::cmbARChange() { GravaConfig(); }

// ---- Settings ----

int TFrmImpressaoAR::rdgSistemaIndex() const { return rdgSistemaGroup_->checkedId(); }

void TFrmImpressaoAR::setRdgSistemaIndex(int index) {
    if (index < -1 || index > 1)
        throw core::Error(QString("rdgSistema: index %1 out of bounds -1 .. 1").arg(index));
    if (index == rdgSistemaIndex()) return;
    {
        // Set quietly (exclusivity off, so that "none" is possible); the handler runs once below.
        const QSignalBlocker blocker(rdgSistemaGroup_);
        rdgSistemaGroup_->setExclusive(false);
        ui->rdgSistemaLumo->setChecked(index == 0);
        ui->rdgSistemaKest->setChecked(index == 1);
        rdgSistemaGroup_->setExclusive(true);
    }
    rdgSistemaClick();
}

void TFrmImpressaoAR::rdgSistemaClick() {
    if (rdgSistemaIndex() == 0) {
        ui->txtUrl->setText(core::lumoServerHost());
        ui->txtUrl->setEnabled(false);
    } else {
        ui->txtUrl->setText(UrlConfig);
        ui->txtUrl->setEnabled(true);
    }
}

void TFrmImpressaoAR::LerConfig() {
    // Setting the controls below must not write the settings back.
    QScopedValueRollback<bool> loading(loading_, true);
    const core::IniFile ini;
    const QByteArray imprimeTres = ini.readValue(kSection, "ImprimeTres", "0");
    const QString tipoAR = ini.readString(kSection, "TipoAR", "0");
    const QString sistema = ini.readString(kSection, "Sistema", "0");
    UrlConfig = ini.readString(kSection, "URL", "0");
    const QString usuario = ini.readString(kSection, "Usuario", "");
    const QByteArray senha = ini.readValue(kSection, "Senha", "");

    ui->txtUsr->setText(usuario);
    ui->txtPwd->setText(QString::fromUtf8(TfrmFuncoes::Desembaralha(senha, core::kScrambleKey)));
    if (imprimeTres == "1") ui->chkImp->setChecked(true);  // loading never unticks it
    const int tipo = toInteger(tipoAR);
    if (tipo >= -1 && tipo < ui->cmbAR->count()) ui->cmbAR->setCurrentIndex(tipo);
    setRdgSistemaIndex(toInteger(sistema));
    ui->txtUrl->setText(rdgSistemaIndex() == 1 ? UrlConfig : core::lumoServerHost());
}

void TFrmImpressaoAR::GravaConfig() {
    const QByteArray flag = ui->chkImp->isChecked() ? "1" : "0";
    if (rdgSistemaIndex() == 1) UrlConfig = ui->txtUrl->text();
    core::IniFile ini;  // the writer creates the ini directory when it is missing
    ini.writeValue(kSection, "ImprimeTres", flag);
    ini.writeValue(kSection, "TipoAR", QByteArray::number(ui->cmbAR->currentIndex()));
    ini.writeValue(kSection, "Sistema", QByteArray::number(rdgSistemaIndex()));
    ini.writeValue(kSection, "URL", core::trimControls(UrlConfig).toUtf8());
    ini.writeValue(kSection, "Usuario", core::trimControls(ui->txtUsr->text()).toUtf8());
    ini.writeValue(kSection, "Senha",
                   TfrmFuncoes::Embaralha(core::trimControls(ui->txtPwd->text()).toUtf8(),
                                          core::kScrambleKey));
}
