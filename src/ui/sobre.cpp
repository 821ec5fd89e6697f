/*
 * Implements the about box: a fixed-size dialog centred on the primary screen, with its
 * description set by FormCreate. Two underlined labels act as links through this dialog's event
 * filter. Each handler runs inside ui::runHandler. The constructor registers the newest box as
 * Form2. The update link asks the main window for the site's version and its own, so it fails
 * while frmPrincipal is null.
 */
#include "ui/sobre.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

#include "core/DesktopServices.h"
#include "core/Error.h"
#include "core/MakerWebSite.h"
#include "core/Version.h"
#include "ui/Guard.h"
#include "ui/TelaPrincipal.h"
#include "ui_sobre.h"

TForm2* Form2 = nullptr;

// The picture lives in a resource of this static library; make sure it is linked in.
static void initAboutResources() { Q_INIT_RESOURCE(sobre); }

TForm2::TForm2(QWidget* parent) : QDialog(parent), ui(new Ui::Form2) {
    initAboutResources();
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // The size is fixed here, whatever the form file holds, so the picture and the description
    // keep their places.
    setFixedSize(389, 242);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(191, 205, 219));  // inactive window caption
    setPalette(pal);
    setAutoFillBackground(true);

    QFont small = ui->Label1->font();
    small.setPixelSize(11);
    ui->Label1->setFont(small);
    // Label2 and Label4 look like links, with larger underlined text, and this dialog filters
    // their mouse events to treat them as clicks.
    for (QLabel* link : {ui->Label2, ui->Label4}) {
        QFont large = link->font();
        large.setPixelSize(16);
        large.setUnderline(true);
        link->setFont(large);
        link->installEventFilter(this);
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    Form2 = this;
    ui::runHandler([this] { FormCreate(); });
}

TForm2::~TForm2() {
    if (Form2 == this) Form2 = nullptr;
    delete ui;
}

// Replaces the text Label1 got from the form file.
void TForm2::FormCreate() {
    QString text = "Foi desenvolvido especialmente para que se tenha\n";
    text += "controle total sobre as impressões especiais de\n";
    text += "etiquetas e formulários picotados.\n\n";
    text += "Todos os direitos reservados a Tamberly Sistemas.\n\n";
    text += "Abril de 2014.\n\nTelefone: (11) 0000-0000";
    ui->Label1->setText(text);
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        auto* label = static_cast<QWidget*>(watched);
        // A click counts only when the button is released inside the label; pressing it and
        // dragging off cancels the click.
        if (label->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
            if (watched == ui->Label2) ui::runHandler([this] { Label2Click(); });
            if (watched == ui->Label4) ui::runHandler([this] { Label4Click(); });
        }
    }
    // Nothing is consumed here, so the label still receives every event after the click has been
    // handled.
    return QDialog::eventFilter(watched, event);
}

void TForm2::Label2Click() { core::desktop().openUrl(core::helpPageUrl()); }

void TForm2::Label4Click() {
    if (!frmPrincipal) throw core::Error("A janela principal não existe");
    const QString site = frmPrincipal->GetURLAsString(core::versionPageUrl());
    const QString own = frmPrincipal->GetVersion();
    // Any difference, even an older version or a trailing blank, makes the offer.
    if (site == own) {
        core::desktop().showMessage("Versão Atualizada: " + own);
    } else if (core::offerNewerVersion(own, site)) {
        core::desktop().quit();  // ends without saving, like "Cancelar"
        reject();
    }
}
