/*
 * The preview dialog: it builds a toolbar of actions and keys around a PageView, runs every action
 * through runHandler, and shows report_, which is either the report it was given or one it loaded
 * and owns in loaded_. Pages reach the view through showReport(), which hands it a paint function
 * bound to the report current at that call. Search results live in matches_ and matchIndex_, and
 * the marked one is both kept in mark_ and passed to the view. Opening files, find text and print
 * settings go through the askFileName, askFindText and askPrint hooks, so tests can replace the Qt
 * dialogs.
 */
#include "ui/PreviewWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPrintDialog>
#include <QScreen>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/DesktopServices.h"
#include "core/Error.h"
#include "ui/Guard.h"
#include "ui/JobRunner.h"
#include "ui/PageView.h"
#include "ui/WaitCursor.h"

namespace ui {

namespace {

// askFileName tells the two formats apart by comparing the chosen filter with kPdfFilter, so these
// strings are also the keys for that check.
const QString kPreparedFilter = QStringLiteral("Relatório preparado (*.rpr)");
const QString kPdfFilter = QStringLiteral("Documento PDF (*.pdf)");

// UTF-8 bytes: help() reads them with QString::fromUtf8 and shows them as rich text.
const char* const kHelp =
    "<b>Botões</b><br>"
    "<b>Zoom</b>: página inteira, largura da página ou um percentual (Ctrl++ e Ctrl+- "
    "ampliam e reduzem).<br>"
    "<b>Abrir</b>: abre um relatório preparado salvo antes (Ctrl+O).<br>"
    "<b>Salvar</b>: salva o relatório preparado, para abrir depois, ou em PDF (Ctrl+S).<br>"
    "<b>Imprimir</b>: imprime uma cópia na impressora do relatório; as páginas a imprimir "
    "são escolhidas no diálogo (Ctrl+P).<br>"
    "<b>Localizar</b>: procura um texto nas páginas e o marca (Ctrl+F; F3 vai à próxima "
    "ocorrência).<br>"
    "<b>Ajuda</b>: esta ajuda (F1).<br>"
    "<b>Sair</b>: fecha a visualização (Esc).<br><br>"
    "<b>Teclas</b><br>"
    "Page Down e Page Up: próxima página e página anterior.<br>"
    "Home e End: primeira e última página.";

}  // namespace

PreviewWindow::PreviewWindow(reports::Report& report, QWidget* parent)
    : QDialog(parent), report_(&report) {
    setObjectName("PreviewWindow");
    setModal(true);
    setSizeGripEnabled(true);

    askFileName = [this](bool save, QString* format) {
        QString filter;
        const QString path =
            save ? QFileDialog::getSaveFileName(this, "Salvar relatório", QString(),
                                                kPreparedFilter + ";;" + kPdfFilter, &filter)
                 : QFileDialog::getOpenFileName(this, "Abrir relatório preparado", QString(),
                                                kPreparedFilter);
        // Any filter other than kPdfFilter gives "rpr", including an empty one; save() also checks
        // the path's extension.
        if (format) *format = filter == kPdfFilter ? "pdf" : "rpr";
        return path;
    };
    askFindText = [this](const QString& last) {
        return QInputDialog::getText(this, "Localizar", "Texto a localizar:", QLineEdit::Normal,
                                     last);
    };
    askPrint = [this](QPrinter& printer, int pages) {
        QPrintDialog dialog(&printer, this);
        setUpPrintDialog(dialog, pages);
        return dialog.exec() == QDialog::Accepted;
    };

    // Every action runs guarded: whatever it throws (out of memory included) is shown as an
    // error and never reaches the event loop.
    auto* toolbar = new QToolBar(this);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Each action is added to the dialog as well as to the toolbar, so its shortcut works anywhere
    // in the dialog; the button gets an object name so button() can find it, and it is null if the
    // toolbar made no QToolButton.
    auto addButton = [&](const QString& name, const QString& text, const QString& tip,
                         const QKeySequence& key, const std::function<void()>& run) {
        auto* action = new QAction(text, this);
        action->setToolTip(tip);
        if (!key.isEmpty()) action->setShortcut(key);
        // run is copied into the slot because the parameter is a reference that dies when the
        // constructor returns.
        connect(action, &QAction::triggered, this, [run] { runHandler(run); });
        addAction(action);
        toolbar->addAction(action);
        auto* b = qobject_cast<QToolButton*>(toolbar->widgetForAction(action));
        if (b) b->setObjectName(name);
        return b;
    };

    // Zoom: a button with its levels as a menu.
    auto* zoomMenu = new QMenu(this);
    auto* zoomGroup = new QActionGroup(this);
    // The order must match the Zoom enum: entry i is cast to Zoom here, and setZoom() indexes
    // zoomActions_ by Zoom.
    const QStringList levels = {
        "Página inteira", "Largura da página", "50%", "75%", "100%", "150%", "200%"};
    for (int i = 0; i < levels.size(); ++i) {
        QAction* a = zoomMenu->addAction(levels[i]);
        a->setCheckable(true);
        zoomGroup->addAction(a);
        connect(a, &QAction::triggered, this,
                [this, i] { runHandler([&] { setZoom(static_cast<Zoom>(i)); }); });
        zoomActions_ << a;
    }
    auto* zoom = new QToolButton(toolbar);
    zoom->setObjectName("btnZoom");
    zoom->setText("Zoom");
    zoom->setToolTip("Ampliar ou reduzir as páginas (Ctrl++ e Ctrl+-)");
    zoom->setMenu(zoomMenu);
    // Clicking the button opens the menu at once; the button itself has no action.
    zoom->setPopupMode(QToolButton::InstantPopup);
    toolbar->addWidget(zoom);

    addButton("btnAbrir", "Abrir", "Abrir um relatório preparado salvo antes (Ctrl+O)",
              QKeySequence::Open, [this] { load(); });
    addButton("btnSalvar", "Salvar", "Salvar o relatório preparado ou em PDF (Ctrl+S)",
              QKeySequence::Save, [this] { save(); });
    addButton("btnImprimir", "Imprimir", "Imprimir o relatório (Ctrl+P)", QKeySequence::Print,
              [this] { print(); });
    addButton("btnLocalizar", "Localizar", "Localizar um texto nas páginas (Ctrl+F; F3: próximo)",
              QKeySequence::Find, [this] { find(); });
    addButton("btnAjuda", "Ajuda", "Ajuda da visualização (F1)", QKeySequence(Qt::Key_F1),
              [this] { help(); });
    // No shortcut here: Esc already reaches reject() through QDialog's own key handling.
    addButton("btnSair", "Sair", "Fechar a visualização (Esc)", QKeySequence(),
              [this] { reject(); });

    pageLabel_ = new QLabel(this);
    pageLabel_->setObjectName("lblPagina");
    pageLabel_->setContentsMargins(12, 0, 12, 0);
    toolbar->addWidget(pageLabel_);

    // Keys without a button.
    auto addKey = [this](const QKeySequence& key, const std::function<void()>& run) {
        auto* action = new QAction(this);
        action->setShortcut(key);
        connect(action, &QAction::triggered, this, [run] { runHandler(run); });
        addAction(action);
    };
    // goToPage() ignores pages out of range, so Page Up on page 1 or Page Down on the last page
    // does nothing.
    addKey(QKeySequence(Qt::Key_F3), [this] { findNext(); });
    addKey(QKeySequence(Qt::Key_PageDown), [this] { goToPage(currentPage() + 1); });
    addKey(QKeySequence(Qt::Key_PageUp), [this] { goToPage(currentPage() - 1); });
    addKey(QKeySequence(Qt::Key_Home), [this] { goToPage(1); });
    addKey(QKeySequence(Qt::Key_End), [this] { goToPage(pageCount()); });
    addKey(QKeySequence::ZoomIn, [this] { zoomBy(true); });
    // Ctrl+= is added beside the standard zoom-in sequence.
    addKey(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { zoomBy(true); });
    addKey(QKeySequence::ZoomOut, [this] { zoomBy(false); });

    view_ = new PageView(this);
    view_->setObjectName("paginas");
    connect(view_, &PageView::currentPageChanged, this, [this] { updatePageLabel(); });
    // Reported during a paint: the dialog waits until the paint is over.
    connect(
        view_, &PageView::paintFailed, this, [this](const QString& message) { fail(message); },
        Qt::QueuedConnection);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar);
    layout->addWidget(view_, 1);

    // Large enough to read a label or a sheet at the page's width.
    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // 4/5 of the width and 9/10 of the height of the free area, centred; for 1920×1040 that
        // gives 1536×936. With no screen the dialog keeps Qt's default size.
        resize(area.width() * 4 / 5, area.height() * 9 / 10);
        move(area.center() - rect().center());
    }
    // The fit is set before the first pages arrive, so the first layout is already at the page's
    // width.
    setZoom(PageWidth);
    showReport();
}

PreviewWindow::~PreviewWindow() = default;

reports::Report& PreviewWindow::report() const { return *report_; }

int PreviewWindow::currentPage() const { return view_->currentPage(); }

int PreviewWindow::pageCount() const { return view_->pageCount(); }

QToolButton* PreviewWindow::button(const QString& objectName) const {
    return findChild<QToolButton*>(objectName);
}

void PreviewWindow::showReport() {
    setWindowTitle(report_->title());
    // The lambda holds the pointer's value, not report_, so it keeps painting this report until a
    // later showReport() replaces it.
    reports::Report* report = report_;
    view_->setPages(report->pageCount(), report->paperMm(),
                    [report](QPainter& painter, int page) { report->paintPage(painter, page); });
    updatePageLabel();
}

void PreviewWindow::setUpPrintDialog(QPrintDialog& dialog, int pages) {
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setOption(QAbstractPrintDialog::PrintCollateCopies, false);
    // The page range runs from 1 to pages, matching currentPage().
    dialog.setMinMax(1, pages);
    // One copy is printed: the dialog offers no other number.
    for (QSpinBox* copies : dialog.findChildren<QSpinBox*>("copies")) {
        // Any spin box named "copies" in the dialog is held at 1 and disabled; if there is none,
        // nothing changes.
        copies->setRange(1, 1);
        copies->setEnabled(false);
    }
}

void PreviewWindow::zoomBy(bool in) {
    // A step zoom leaves the listed levels behind, so no menu entry stays checked.
    for (QAction* a : zoomActions_) a->setChecked(false);
    if (in)
        view_->zoomIn();
    else
        view_->zoomOut();
}

void PreviewWindow::setZoom(Zoom zoom) {
    zoomActions_.value(zoom)->setChecked(true);
    switch (zoom) {
        case WholePage:
            view_->fitInView();
            break;
        case PageWidth:
            view_->fitToWidth();
            break;
        default: {
            static const double factors[] = {0.5, 0.75, 1.0, 1.5, 2.0};
            // Percent levels follow Percent50 in the enum: Percent150 (5) − Percent50 (2) = 3
            // picks 1.5.
            view_->setZoomFactor(factors[zoom - Percent50]);
            break;
        }
    }
}

void PreviewWindow::goToPage(int page) {
    // Pages here count from 1; a report with no pages accepts no page at all.
    if (page < 1 || page > pageCount()) return;
    view_->setCurrentPage(page);
    updatePageLabel();
}

void PreviewWindow::updatePageLabel() {
    // For example "Página 3 de 12".
    pageLabel_->setText(QString("Página %1 de %2").arg(currentPage()).arg(pageCount()));
}

void PreviewWindow::fail(const QString& message) { core::desktop().showError(message); }

void PreviewWindow::load() {
    const QString path = askFileName(false, nullptr);
    if (path.isEmpty()) return;
    try {
        const WaitCursor wait;
        std::unique_ptr<reports::Report> loaded = reports::Report::loadPrepared(path);
        // The loaded report prints on the printer already chosen for the one shown.
        loaded->setPrinterName(report_->printerName());
        // loaded_ takes ownership, freeing any report loaded before; the report given to the
        // constructor is never owned.
        loaded_ = std::move(loaded);
        report_ = loaded_.get();
    } catch (const core::Error& e) {
        fail(e.message());
        return;
    } catch (const std::bad_alloc&) {
        fail(QString("Memória insuficiente para abrir o arquivo %1.").arg(path));
        return;
    }
    // Matches and the mark belong to the previous report, so the search starts over.
    findText_.clear();
    matches_.clear();
    matchIndex_ = -1;
    mark_ = {-1, {}};
    showReport();
    goToPage(1);
}

void PreviewWindow::save() {
    QString format;
    QString path = askFileName(true, &format);
    if (path.isEmpty()) return;
    // PDF when the PDF filter was picked or the name ends in .pdf: "x.PDF" saved under the
    // prepared filter is still a PDF.
    const bool pdf = format == "pdf" || path.endsWith(".pdf", Qt::CaseInsensitive);
    // The extension is added only when there is none: "vendas" becomes "vendas.pdf" or
    // "vendas.rpr", while "vendas.txt" keeps its name.
    if (QFileInfo(path).suffix().isEmpty()) path += pdf ? ".pdf" : ".rpr";
    const WaitCursor wait;
    // Only core::Error is handled here; anything else propagates to runHandler, which shows it.
    try {
        if (pdf)
            report_->renderToPdf(path);
        else
            report_->savePrepared(path);
    } catch (const core::Error& e) {
        fail(e.message());
    }
}

void PreviewWindow::print() {
    // Part of the run that opened the preview: nothing else starts while it prints.
    const auto printing = JobRunner::instance().markPrint();
    // The local object keeps the mark for the whole of print(), cancel included.
    QPrinter printer(QPrinter::HighResolution);
    report_->setUpPrinter(printer);
    printer.setCopyCount(1);
    if (!askPrint(printer, pageCount())) return;
    // The dialog may have put the printer's own paper in place (a queue that reports no label
    // size gives Letter): the pages print as they are shown, one copy.
    report_->setUpPage(printer);
    printer.setCopyCount(1);
    const WaitCursor wait;
    try {
        report_->paint(printer);
    } catch (const core::Error& e) {
        fail(e.message());
    }
}

void PreviewWindow::find() {
    const QString text = askFindText(findText_);
    if (text.isEmpty()) return;
    // Asking again for the same text (ignoring case) with matches already found moves to the next
    // one instead of searching again.
    if (text.compare(findText_, Qt::CaseInsensitive) == 0 && !matches_.isEmpty()) {
        findNext();
        return;
    }
    findText_ = text;
    try {
        const WaitCursor wait;
        matches_ = report_->findText(text);
    } catch (const core::Error& e) {
        matches_.clear();
        fail(e.message());
        return;
    }
    if (matches_.isEmpty()) {
        matchIndex_ = -1;
        mark_ = {-1, {}};
        view_->setMark(-1, {});
        core::desktop().showMessage(QString("Texto não encontrado: %1").arg(text));
        return;
    }
    // The first occurrence from the page shown on.
    int index = 0;
    while (index < matches_.size() && matches_[index].page + 1 < currentPage()) ++index;
    // With matches on pages 0, 2 and 5 (from 0) and page 3 shown, the loop skips page 0 and stops
    // at page 2, which is page 3 from 1; when every match lies before the page shown, it wraps to
    // the first.
    showMatch(index < matches_.size() ? index : 0);
}

void PreviewWindow::findNext() {
    if (matches_.isEmpty()) {
        find();
        return;
    }
    // Wraps around: with 3 matches, index 2 goes back to 0.
    showMatch((matchIndex_ + 1) % matches_.size());
}

void PreviewWindow::showMatch(int index) {
    matchIndex_ = index;
    // Match pages count from 0 while goToPage() counts from 1, hence the + 1.
    mark_ = matches_[index];
    view_->setMark(mark_.page, mark_.rectMm);
    goToPage(mark_.page + 1);
}

void PreviewWindow::help() {
    // Built the first time it is asked for and kept as a child of the preview; later calls only
    // show it again.
    if (!help_) {
        help_ = new QDialog(this);
        help_->setObjectName("ajuda");
        help_->setWindowTitle("Ajuda da visualização");
        auto* label = new QLabel(QString::fromUtf8(kHelp), help_);
        label->setWordWrap(true);
        label->setTextFormat(Qt::RichText);
        auto* layout = new QVBoxLayout(help_);
        layout->addWidget(label);
    }
    // Not modal: raise() brings an open help window to the front instead of opening a second one.
    help_->show();
    help_->raise();
}

}  // namespace ui
