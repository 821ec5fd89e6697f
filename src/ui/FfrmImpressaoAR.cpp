#include "ui/FfrmImpressaoAR.h"

#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScopedValueRollback>
#include <QScreen>
#include <QShowEvent>
#include <QValidator>

#include "core/ArRequests.h"
#include "core/DesktopServices.h"
#include "core/Error.h"
#include "core/IniFile.h"
#include "core/Scramble.h"
#include "core/Text.h"
#include "ui/Glyphs.h"
#include "ui/Guard.h"
#include "ui/KeyPreview.h"
#include "ui/TcpBlockServer.h"
#include "ui/TelaPrincipal.h"
#include "ui/ffrmfuncoes.h"
#include "ui_FfrmImpressaoAR.h"

QString UrlConfig;
TFrmImpressaoAR* FrmImpressaoAR = nullptr;

namespace {

const QColor kLightGreen(145, 255, 145);
const QColor kRed(255, 0, 0);
const char kSection[] = "ImpressaoAR";
const char kJobFile[] = "TempImp.qrx";

// Limits what the operator types to 13 characters; texts set by the program (a block received
// from the network) are taken whole, as setText does not validate.
class TypedLengthValidator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        return input.size() <= 13 ? Acceptable : Invalid;
    }
};

// A decimal 32-bit integer, as the settings store indexes; throws naming the text otherwise.
int toInteger(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok) throw core::Error(QString("\"%1\" is an invalid integer").arg(text));
    return value;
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
    ui->txtRegistro->setValidator(new TypedLengthValidator(ui->txtRegistro));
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
    connect(Server, &TcpBlockServer::dadosRecebidos, this, [this](const QByteArray& block) {
        inTurn([this, block] { ServerRecebeDados(block); });
    });
}

// ---- The queue ----

void TFrmImpressaoAR::setStatus(const QString& text, const QColor& background) {
    lblInfoText_ = text;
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
    for (int i = 0; i < ui->Lista->count(); ++i) {
        if (ui->Lista->item(i)->text().compare(code, Qt::CaseInsensitive) == 0) {
            setStatus("Registro " + code + " Já inserido nessa lista", kRed);
            ui->txtRegistro->clear();
            return;
        }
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
    // TCP is a stream: codes sent one after another may arrive in one read. Every non-blank
    // line is a code of its own; a block without a line break is one code.
    static const QRegularExpression lineBreak("[\r\n]");
    const QStringList lines = text.split(lineBreak, Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        if (core::trimControls(line).isEmpty()) continue;
        // Each code is handled like an event of its own: an error in one does not drop the next.
        ui::runHandler([&] {
            ui->txtRegistro->setText(line);
            IncluirRegistro();
        });
    }
}

void TFrmImpressaoAR::BitBtn4Click() {
    const QList<QListWidgetItem*> selected = ui->Lista->selectedItems();
    if (selected.isEmpty()) return;
    delete selected.first();
}

void TFrmImpressaoAR::BitBtn1Click() { ImprimeFila(); }

void TFrmImpressaoAR::inTurn(std::function<void()> action) {
    held_.enqueue(std::move(action));
    if (printing_ || draining_) return;
    QScopedValueRollback<bool> draining(draining_, true);
    while (!held_.isEmpty()) {
        const std::function<void()> next = held_.dequeue();
        ui::runHandler(next);
    }
}

// ---- The web server's requests ----

bool TFrmImpressaoAR::VerificaExistencia(const QString& code) {
    try {
        const core::HttpResponse answer =
            core::sendArRequest(ui->txtUsr->text(), ui->txtPwd->text(), {code});
        if (!answer.answered) return false;
        if (answer.status == 200) return true;
        setStatus(
            "Registro: " + core::trimControls(ui->txtRegistro->text()) + '\r' + answer.statusText,
            kRed);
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
        const core::HttpResponse answer =
            core::sendArRequest(ui->txtUsr->text(), ui->txtPwd->text(), codes);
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

void TFrmImpressaoAR::ImprimeFila() {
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
    {
        QScopedValueRollback<bool> printing(printing_, true);
        printRoutine(kJobFile, tipoRel);  // errors reach the handler's error dialog
    }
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
