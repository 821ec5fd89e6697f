// The triage window: controls, life cycle, keys and the filling from the job.
#include "ui/triagem.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QValidator>

#include "core/Error.h"
#include "core/JobTable.h"
#include "core/LookupAnswer.h"
#include "core/Text.h"
#include "ui/Guard.h"
#include "ui/KeyPreview.h"
#include "ui/TelaPrincipal.h"
#include "ui_triagem.h"

TfrmTriagem* frmTriagem = nullptr;

namespace {

constexpr int kClientWidth = 753;
constexpr int kClientHeight = 734;

// Limits what the operator types; text that the program puts into the field is taken whole,
// and a longer text may still be shortened by the operator.
class TypedLimit : public QValidator {
  public:
    TypedLimit(QLineEdit* field, int limit) : QValidator(field), limit_(limit) {
        connect(field, &QLineEdit::textChanged, this,
                [this](const QString& text) { accepted_ = text.size(); });
    }
    State validate(QString& input, int&) const override {
        return input.size() <= limit_ || input.size() < accepted_ ? Acceptable : Invalid;
    }

  private:
    int limit_;
    qsizetype accepted_ = 0;
};

// Letters become capitals, whether typed or put there by the program.
void capitals(QLineEdit* field) {
    QObject::connect(field, &QLineEdit::textChanged, field, [field](const QString& text) {
        const QString upper = text.toUpper();
        if (upper == text) return;
        const int cursor = field->cursorPosition();
        field->setText(upper);
        field->setCursorPosition(std::min(cursor, static_cast<int>(upper.size())));
    });
}

// Runs `closing` when the scope ends, also after an error.
template <class F>
struct Finally {
    F closing;
    ~Finally() { closing(); }
};
template <class F>
Finally(F) -> Finally<F>;

}  // namespace

TfrmTriagem::TfrmTriagem(QWidget* parent)
    : QMainWindow(parent),
      ui(new Ui::frmTriagem),
      Timer1(new QTimer(this)),
      Barra(new QProgressBar(this)) {
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(kClientWidth, kClientHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    statusPanel_ = new QLabel(QStringLiteral("Pronto"), this);
    statusPanel_->setTextFormat(Qt::PlainText);
    ui->StatusBar1->addWidget(statusPanel_, 1);
    ui->StatusBar1->setSizeGripEnabled(false);  // the window has a fixed size
    Barra->setRange(0, 100);
    Barra->setValue(0);
    Barra->setTextVisible(false);
    Barra->setFixedWidth(200);
    ui->StatusBar1->addPermanentWidget(Barra);

    // The panel in front hides the other one whole: it paints its own background, and the
    // one behind is hidden, so that neither its look nor its controls reach the operator.
    ui->pnTriagem->setAutoFillBackground(true);
    ui->pnBalanca->setAutoFillBackground(true);
    ui->pnTriagem->setGeometry(clientRect());
    ui->pnBalanca->setGeometry(clientRect().translated(kClientWidth + 8, 0));
    ui->pnBalanca->hide();
    ui->pLista->hide();
    listaFocusPolicy_ = ui->ListaDest->focusPolicy();
    ui->btnbuscaCEP->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));
    ui->SpeedButton4->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    setUpFields();
    setUpScale();
    connectHandlers();

    jobValues = [] {
        if (!frmPrincipal) return core::PerJobValues{};
        const TfrmPrincipal& m = *frmPrincipal;
        return core::PerJobValues{m.UrlLumo, m.UsrLumo, m.RemId, m.ConId, m.CarId, m.SerId};
    };

    Timer1->setInterval(1000);
    Timer1->start();
    qApp->installEventFilter(this);  // sees keys before the focused control
    frmTriagem = this;
    FormCreate();
}

TfrmTriagem::~TfrmTriagem() {
    if (frmTriagem == this) frmTriagem = nullptr;
    delete ui;
}

void TfrmTriagem::setUpFields() {
    struct Field {
        QLineEdit* edit;
        int typed;  // most characters typed, 0: no limit
        bool upper;
    };
    const Field fields[] = {
        {ui->txtnomedest, 150, true}, {ui->txtpeso, 8, false},
        {ui->txtalt, 3, false},       {ui->txtlarg, 3, false},
        {ui->txtcomp, 3, false},      {ui->txtdecl, 0, false},
        {ui->txtcobra, 0, false},     {ui->txtend_dest, 255, true},
        {ui->txtnum_dest, 50, true},  {ui->txtcompl_dest, 150, true},
        {ui->txtbrr_dest, 150, true}, {ui->txtcid_dest, 150, true},
        {ui->txtpais, 0, true},       {ui->txtemail_dest, 150, true},
        {ui->txtserie, 5, true},      {ui->txtnota, 16, true},
        {ui->txtvalor, 8, true},      {ui->txtobs, 100, true},
        {ui->txtobs2, 100, true},     {ui->txtobs3, 100, true},
        {ui->txtcont, 100, true},
    };
    for (const Field& f : fields) {
        if (f.typed > 0) f.edit->setValidator(new TypedLimit(f.edit, f.typed));
        if (f.upper) capitals(f.edit);
    }
    // Every character typed into a filtered field must come as a key press the filter sees,
    // not as an input method's composed text.
    for (QWidget* w : {static_cast<QWidget*>(ui->txtpeso), static_cast<QWidget*>(ui->txtalt),
                       static_cast<QWidget*>(ui->txtlarg), static_cast<QWidget*>(ui->txtcomp),
                       static_cast<QWidget*>(ui->txtdecl), static_cast<QWidget*>(ui->txtcobra),
                       static_cast<QWidget*>(ui->txtvalor)})
        w->setAttribute(Qt::WA_InputMethodEnabled, false);
    ui->cmbuf->setCurrentIndex(-1);
    ui->cmbembalagem->setCurrentIndex(-1);
}

void TfrmTriagem::connectHandlers() {
    auto on = [this](auto* sender, auto signal, void (TfrmTriagem::*handler)()) {
        connect(sender, signal, this,
                [this, handler] { ui::runHandler([&] { (this->*handler)(); }); });
    };
    connect(Timer1, &QTimer::timeout, this, [this] { ui::runHandler([this] { Timer1Timer(); }); });
    ui->cmbcont->onChange = [this] { cmbcontChange(); };
    ui->cmbcart->onChange = [this] { cmbcartChange(); };
    ui->cmbserv->onChange = [this] { cmbservChange(); };
    on(ui->chkar, &QCheckBox::toggled, &TfrmTriagem::chkarChange);
    on(ui->chkad, &QCheckBox::toggled, &TfrmTriagem::chkadChange);
    on(ui->btnbuscaCEP, &QToolButton::clicked, &TfrmTriagem::btnbuscaCEPClick);
    on(ui->SpeedButton4, &QToolButton::clicked, &TfrmTriagem::SpeedButton4Click);
    on(ui->SpeedButton1, &QPushButton::clicked, &TfrmTriagem::SpeedButton1Click);
    on(ui->SpeedButton2, &QPushButton::clicked, &TfrmTriagem::SpeedButton2Click);
    on(ui->SpeedButton3, &QPushButton::clicked, &TfrmTriagem::SpeedButton3Click);
    on(ui->SpeedButton5, &QPushButton::clicked, &TfrmTriagem::SpeedButton5Click);
    on(ui->chkBalanca, &QCheckBox::toggled, &TfrmTriagem::chkBalancaChange);
    // A print option's handler runs when its button becomes the selected one.
    auto onSelected = [this](QRadioButton* button, void (TfrmTriagem::*handler)()) {
        connect(button, &QRadioButton::toggled, this, [this, handler](bool checked) {
            if (checked) ui::runHandler([&] { (this->*handler)(); });
        });
    };
    onSelected(ui->chkNaoImprime, &TfrmTriagem::chkNaoImprimeChange);
    onSelected(ui->chkAutomatico, &TfrmTriagem::chkAutomaticoChange);
    onSelected(ui->chkImpECT, &TfrmTriagem::chkImpECTChange);
    onSelected(ui->chkImpLumo, &TfrmTriagem::chkImpLumoChange);
}

QString TfrmTriagem::statusText() const { return statusPanel_->text(); }

// What the window sets is shown at once, also over a hint that the pointer left there.
void TfrmTriagem::setStatusText(const QString& text) {
    ui->StatusBar1->clearMessage();
    statusPanel_->setText(text);
}

// The client area without the status bar, where the two panels take turns.
QRect TfrmTriagem::clientRect() const {
    return QRect(0, 0, kClientWidth, kClientHeight - ui->StatusBar1->sizeHint().height());
}

void TfrmTriagem::bringUp(QWidget* panel) {
    const bool scaleInFront = panel == ui->pnBalanca;
    QWidget* other = scaleInFront ? ui->pnTriagem : ui->pnBalanca;
    if (scaleInFront && !ui->pnBalanca->isVisible()) focusBeforeScale_ = focusWidget();
    // The recipient list belongs to the window, not to a panel: while the scale panel covers
    // it, it stays shown but out of the focus chain, so that no key reaches it unseen (Enter
    // there would fill the address behind the panel). It stays out until the scale panel is
    // hidden, so that hiding either panel never moves the focus onto it.
    ui->ListaDest->setFocusPolicy(Qt::NoFocus);
    panel->setGeometry(clientRect());
    panel->show();
    panel->raise();
    other->hide();  // stays where it is; the focus moves on to the panel in front
    if (scaleInFront) {
        if (ui->pLista->isAncestorOf(QApplication::focusWidget())) {
            for (QWidget* w = panel->nextInFocusChain(); w != panel; w = w->nextInFocusChain()) {
                if (panel->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) &&
                    w->isVisibleTo(panel) && w->isEnabled()) {
                    w->setFocus(Qt::TabFocusReason);
                    break;
                }
            }
            if (ui->pLista->isAncestorOf(QApplication::focusWidget())) ui->ListaDest->clearFocus();
        }
        return;
    }
    ui->ListaDest->setFocusPolicy(listaFocusPolicy_);
    if (ui->pLista->isVisible()) ui->pLista->raise();  // over the entry panel again, as before
    // Back where the operator was when the scale panel opened.
    QWidget* back = focusBeforeScale_;
    focusBeforeScale_ = nullptr;
    if (back && back->isVisible() && back->isEnabled() && back->focusPolicy() != Qt::NoFocus)
        back->setFocus(Qt::OtherFocusReason);
}

// ---- Life cycle ----

void TfrmTriagem::FormCreate() {}

void TfrmTriagem::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) ui::runHandler([this] { FormShow(); });
}

void TfrmTriagem::FormShow() {
    if (!Timer1->isActive()) Timer1->start();
    LerConfig();
}

void TfrmTriagem::Timer1Timer() {
    Barra->setValue(1);
    setStatusText(QStringLiteral("Aguarde...Carregando"));
    Preenche(0);
}

void TfrmTriagem::Preenche(int RecNo) {
    QCoreApplication::processEvents();  // paints the status text before the blocking work
    Finally closing{[this] {
        Timer1->stop();
        Barra->setValue(0);
        setStatusText(QStringLiteral("Pronto"));
    }};

    if (!SdfDataSet1) throw core::Error("O conjunto de dados não está aberto");
    core::JobDataset& job = *SdfDataSet1;
    if (RecNo <= 0)
        job.first();
    else
        job.setRecNo(RecNo);
    const auto column = [&job](const char* name) {
        return job.fieldAsString(QString::fromLatin1(name));
    };

    const QString cep = column("des_cep");
    ui->txtcep_dest->setMaskedText(cep.left(5) + u'-' + cep.right(3));
    ui->txtnomedest->setText(column("des_nom"));
    ui->txtpeso->setText(column("vol_pes"));
    ui->txtalt->setText(column("vol_dim"));
    ui->txtlarg->setText(column("vol_dim2"));
    ui->txtcomp->setText(column("vol_dim3"));
    ui->txtdecl->setText(column("ect_vdc"));
    ui->txtcobra->setText(column("ect_acb"));
    ui->txtetiq->setMaskedText(column("ect_reg"));
    ui->txtend_dest->setText(column("des_log"));
    ui->txtnum_dest->setText(column("des_nro"));
    ui->txtcompl_dest->setText(column("des_cpl"));
    ui->txtbrr_dest->setText(column("des_brr"));
    ui->txtcid_dest->setText(column("des_cid"));
    selectState(column("des_uf"));
    ui->txtpais->setText(column("des_pais"));
    ui->txttel_dest->setMaskedText(column("des_tel"));
    ui->txtcel_dest->setMaskedText(column("cto_sms"));
    ui->txtemail_dest->setText(column("des_eml"));
    ui->txtserie->setText(column("not_ser"));
    ui->txtnota->setText(column("not_num"));
    ui->txtvalor->setText(column("not_vlr"));
    ui->txtobs->setText(column("vol_obs1"));
    ui->txtobs2->setText(column("vol_obs2"));
    ui->txtobs3->setText(column("vol_obs3"));
    ui->txtcont->setText(column("conteudo"));

    // AD first: ticking AR afterwards unticks it, so "AD AR" ends with AR.
    const QString adicionais = column("ect_adc").toUpper();
    ui->chkad->setChecked(adicionais.contains(QLatin1String("AD")));
    ui->chkar->setChecked(adicionais.contains(QLatin1String("AR")));
    ui->chkmp->setChecked(adicionais.contains(QLatin1String("MP")));

    RemetenteLoad();
    ContratoLoad();
    if (ui->cmbcont->count() > 0) CartaoLoad();
    const core::PerJobValues values = jobValues();
    if (ui->cmbcart->count() > 0) {
        ui->cmbcart->selectEntry(core::indexOfId(CartaoIds, values.CarId));
        ServicoLoad();
    }
    if (ui->cmbserv->count() > 0)
        ui->cmbserv->selectEntry(core::indexOfId(ServicoIds, values.SerId));
}

// The state whose code equals the trimmed text, letter case ignored; none when no code does.
void TfrmTriagem::selectState(const QString& code) {
    const QString wanted = core::trimControls(code);
    int found = -1;
    for (int i = 0; i < ui->cmbuf->count() && found < 0; ++i)
        if (ui->cmbuf->itemText(i).compare(wanted, Qt::CaseInsensitive) == 0) found = i;
    ui->cmbuf->setCurrentIndex(found);
}

// ---- Keys ----

bool TfrmTriagem::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress: {
            const int key = ui::previewedKey(this, watched, event);
            if (!key) break;
            // Keys come to the window itself only while it is active. An inactive window with
            // no focus is one whose control passed a key on after a dialog, opened by that
            // key, took the activation: the key was seen at that control already.
            if (watched == this && !isActiveWindow()) break;
            auto* keyEvent = static_cast<QKeyEvent*>(event);
            const Qt::KeyboardModifiers shift = keyEvent->modifiers();
            ui::runHandler([&] { FormKeyDown(key); });
            if (watched == ui->txtnomedest)
                ui::runHandler([&] { txtnomedestKeyDown(key, shift); });
            else if (watched == ui->ListaDest)
                ui::runHandler([&] { ListaDestKeyDown(key, shift); });
            // Typed characters (control characters included; not Delete, which types nothing,
            // nor shortcuts such as Ctrl+V).
            const QString typed = keyEvent->text();
            if (typed.size() != 1 || typed.front() == QChar(0x7F) ||
                (shift & (Qt::ControlModifier | Qt::MetaModifier)))
                break;
            QChar ch = typed.front();
            FormKeyPress(ch);
            if (const auto handler = keyPressHandler(watched)) {
                ui::runHandler([&] { (this->*handler)(ch); });
                if (ch.isNull()) return true;  // discarded
            }
            break;
        }
        case QEvent::FocusOut: {
            // Leaving the field for another control; not the window losing the focus.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) break;
            if (watched == ui->txtdecl)
                ui::runHandler([this] { txtdeclExit(); });
            else if (watched == ui->txtcobra)
                ui::runHandler([this] { txtcobraExit(); });
            else if (watched == ui->txtvalor)
                ui::runHandler([this] { txtvalorExit(); });
            break;
        }
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
            if (watched == ui->Label40)
                ui::runHandler([this] { Label40Click(); });
            else if (watched == ui->StaticText1)
                ui::runHandler([this] { StaticText1Click(); });
            break;
        default:
            break;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Enter and Escape move the focus along the tab order; the key still reaches the control.
void TfrmTriagem::FormKeyDown(int Key) {
    if (Key == Qt::Key_Return || Key == Qt::Key_Enter)
        focusNextPrevChild(true);
    else if (Key == Qt::Key_Escape)
        focusNextPrevChild(false);
}

void TfrmTriagem::FormKeyPress(QChar&) {}

// ---- Panels and buttons ----

void TfrmTriagem::Label40Click() { bringUp(ui->pnBalanca); }

void TfrmTriagem::StaticText1Click() { Label40Click(); }

void TfrmTriagem::SpeedButton3Click() {
    GravaConfig();
    LerConfig();
    bringUp(ui->pnTriagem);
}

void TfrmTriagem::SpeedButton5Click() { bringUp(ui->pnTriagem); }

void TfrmTriagem::SpeedButton1Click() { Barra->setValue(1); }

void TfrmTriagem::SpeedButton4Click() {}
