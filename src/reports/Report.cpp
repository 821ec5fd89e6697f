#include "reports/Report.h"

#include <QHash>
#include <QPageLayout>
#include <QPageRanges>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrintEngine>
#include <QTemporaryDir>

#include "core/DesktopServices.h"
#include "core/Error.h"
#include "core/JobTable.h"
#include "reports/Content.h"
#include "reports/PreparedReportFile.h"
#include "reports/PrintJob.h"
#include "reports/PrintingSystem.h"
#include "reports/Renderer.h"
#include "reports/ReportObject.h"
#include "reports/Template.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace reports {

namespace {

// The PDF engine (PDF files, and the print path, which hands CUPS a PDF) deflates every page
// with a fresh zlib stream of a few hundred kilobytes. With glibc's adaptive thresholds that
// memory goes back to the system after each page and is faulted in again for the next,
// which costs more than drawing the page. Keep freed memory in the heap instead; the peak
// stays the same.
void keepFreedMemoryInHeap() {
#ifdef __GLIBC__
    static const bool done = [] {
        mallopt(M_MMAP_THRESHOLD, 64 << 20);
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
        return true;
    }();
    Q_UNUSED(done);
#endif
}

// A print dialog's choices as options for the printing system: its sides, and the options that
// Qt's dialog keeps for the CUPS engine (name, value, name, value...). A page list chosen there
// becomes the printer's page range instead: the pages are picked here, so that a queue without
// filters gets only them too.
printing::Choices dialogChoices(QPrinter& printer) {
    printing::Choices choices;
    switch (printer.duplex()) {
        case QPrinter::DuplexNone:
            choices.append(qMakePair(QByteArray("sides"), QByteArray("one-sided")));
            break;
        case QPrinter::DuplexAuto:
        case QPrinter::DuplexLongSide:
            choices.append(qMakePair(QByteArray("sides"), QByteArray("two-sided-long-edge")));
            break;
        case QPrinter::DuplexShortSide:
            choices.append(qMakePair(QByteArray("sides"), QByteArray("two-sided-short-edge")));
            break;
    }
    // Qt's key for the CUPS options of its print engine.
    constexpr auto kCupsOptions = QPrintEngine::PrintEnginePropertyKey(0xfe00);
    const QStringList options =
        printer.printEngine() ? printer.printEngine()->property(kCupsOptions).toStringList()
                              : QStringList();
    for (int i = 0; i + 1 < options.size(); i += 2) {
        if (options[i] == QLatin1String("page-ranges")) {
            const QPageRanges pages = QPageRanges::fromString(options[i + 1]);
            if (!pages.isEmpty()) {
                printer.setPrintRange(QPrinter::PageRange);
                printer.setPageRanges(pages);
            }
            continue;
        }
        choices.append({options[i].toUtf8(), options[i + 1].toUtf8()});
    }
    return choices;
}

// A printer for PDF output (or only for a page set-up), made off the UI thread: QPrinter asks
// the printing system for its default printer as it is made, with no bound on the wait.
std::shared_ptr<QPrinter> pdfPrinter(const QString& printerName) {
    auto made = std::make_shared<std::shared_ptr<QPrinter>>();
    printing::runBoundedCall(
        [made] {
            auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
            printer->setOutputFormat(QPrinter::PdfFormat);
            *made = std::move(printer);
        },
        printerName);
    return *made;
}

}  // namespace

struct Report::Impl {
    std::unique_ptr<Template> t;
    core::JobDataset* dataset = nullptr;
    QString printerName;
    bool prepared = false;
    int preparedPages = 0;
    // The pages as laid out at preparation (the preview's pages) and their paper.
    PageGeometry preparedGeometry;
    QPageSize preparedPaper;
    // The renderer of single pages (the preview), kept for its text layouts while the
    // resolution stays the same.
    std::unique_ptr<Renderer> pageRenderer;
    int pageDpiX = 0, pageDpiY = 0;
    std::function<void()> progress;
    // As at preparation: the date the pages print and the objects' visibility.
    QString today;
    QList<QPair<QString, bool>> visibility;
    // A loaded prepared report: its paper and its own copy of the records.
    QSizeF loadedPaperMm;
    std::unique_ptr<QTemporaryDir> loadedDir;
    std::unique_ptr<core::JobDataset> loadedDataset;
    // What printers said of themselves (by name and paper), asked once per preparation or print.
    mutable QHash<QString, printing::Facts> facts;

    const printing::Facts& factsOf(const QString& printer, const QSizeF& paperMm = {}) const {
        const QString key = QString("%1|%2x%3").arg(printer).arg(paperMm.width()).arg(
            paperMm.height());
        auto it = facts.constFind(key);
        if (it == facts.constEnd()) it = facts.insert(key, printing::facts(printer, paperMm));
        return *it;
    }

    QString dateText() const { return today.isEmpty() ? todayText() : today; }

    int recordCount() const { return dataset && dataset->active() ? dataset->recordCount() : 0; }

    QPageSize paperFor(const QString& printer) const {
        if (t->pageKind() == Template::PageKind::A4) return QPageSize(QPageSize::A4);
        if (loadedPaperMm.isValid())
            return QPageSize(loadedPaperMm, QPageSize::Millimeter, "Etiqueta",
                             QPageSize::ExactMatch);
        if (!printer.isEmpty()) {
            const QSizeF loaded = factsOf(printer).defaultMediaMm;
            if (loaded.isValid() && !loaded.isEmpty())
                return QPageSize(loaded, QPageSize::Millimeter, "Etiqueta",
                                 QPageSize::ExactMatch);
        }
        return QPageSize(QSizeF(kDefaultLabelMm, kDefaultLabelMm), QPageSize::Millimeter,
                         "Etiqueta", QPageSize::ExactMatch);
    }

    // The paper without printer margins (PDF and images).
    PageGeometry plainGeometry() const {
        const QSizeF paper = paperFor(printerName).size(QPageSize::Millimeter);
        return PageGeometry{paper, 0, paper.height()};
    }

    PageGeometry printerGeometry(const QPrinter& printer) const {
        const QPageLayout layout = printer.pageLayout();
        const QSizeF paper = layout.fullRect(QPageLayout::Millimeter).size();
        PageGeometry g{paper, 0, paper.height()};
        if (t->usesPrinterMargins()) {
            // The printer's printable area: its own margins, whatever the page set-up says.
            QPageLayout inMm = layout;
            inMm.setUnits(QPageLayout::Millimeter);
            g.topMm = inMm.minimumMargins().top();
            g.bottomMm = paper.height() - inMm.minimumMargins().bottom();
        }
        return g;
    }

    void setUpPrinter(QPrinter& printer) const {
        if (!printerName.isEmpty()) printer.setPrinterName(printerName);
        setUpPage(printer, paperFor(printerName));
        printer.setDocName(t->title());
    }

    static void setUpPage(QPrinter& printer, const QPageSize& paper) {
        printer.setPageSize(paper);
        printer.setPageOrientation(QPageLayout::Portrait);
        printer.setFullPage(true);
    }

    // The pages on the chosen printer's paper, within its margins when the template keeps them;
    // as the printing system gives them (asked off the UI thread, not through QPrinter).
    PageGeometry chosenPrinterGeometry(const QPageSize& paper) const {
        const QSizeF size = paper.size(QPageSize::Millimeter);
        PageGeometry g{size, 0, size.height()};
        if (t->usesPrinterMargins() && !printerName.isEmpty()) {
            const QMarginsF margins = factsOf(printerName, size).marginsMm;
            g.topMm = margins.top();
            g.bottomMm = size.height() - margins.bottom();
        }
        return g;
    }

    // Lays the pages out for the chosen printer.
    void prepare() {
        preparedPaper = paperFor(printerName);
        preparedGeometry = chosenPrinterGeometry(preparedPaper);
        preparedPages = pagesFor(preparedGeometry);
        pageRenderer.reset();
    }

    void drawPage(QPainter& painter, Renderer& renderer, const PageGeometry& geometry, int page) {
        const int perPage = geometry.bandsPerPage(t->bandHeightMm());
        const int first = page * perPage;
        const int end = std::min(recordCount(), first + perPage);
        for (int i = first; i < end; ++i) {
            const RecordView record(dataset->record(i));
            renderer.drawBand(painter, record, geometry.topMm + (i - first) * t->bandHeightMm());
        }
    }

    // Paints pages [firstPage, pageEnd) of the records, those that printPage accepts when
    // given; newPage is called between pages, overlay after each page.
    void paintPages(QPainter& painter, const PageGeometry& geometry, int firstPage, int pageEnd,
                    const std::function<void()>& newPage,
                    const std::function<bool(int)>& printPage = nullptr,
                    const std::function<void(QPainter&, int)>& overlay = nullptr) {
        keepFreedMemoryInHeap();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPaintDevice* device = painter.device();
        Renderer renderer(*t, device->logicalDpiX(), device->logicalDpiY(), dateText());
        bool started = false;
        for (int page = firstPage; page < pageEnd; ++page) {
            if (printPage && !printPage(page)) continue;
            if (started) newPage();
            started = true;
            drawPage(painter, renderer, geometry, page);
            if (overlay) overlay(painter, page);
            if (progress) progress();
        }
    }

    // Paints the pages on device as they lie on printer's paper and margins: all pages, or the
    // printer's page range when it has one. False when the range holds none of the pages
    // (nothing painted).
    bool paintOn(QPrinter& printer, QPrinter& device, const QString& failure,
                 const std::function<void(QPainter&, int)>& overlay = nullptr,
                 const PageGeometry* laidOut = nullptr) {
        printer.setFullPage(true);
        const PageGeometry geometry = laidOut ? *laidOut : printerGeometry(printer);
        const int pages = std::max(1, pagesFor(geometry));
        std::function<bool(int)> inRange;
        const QPageRanges ranges = printer.pageRanges();
        if (printer.printRange() == QPrinter::PageRange && !ranges.isEmpty()) {
            // Pages of the range that the report does not have print nothing.
            if (ranges.firstPage() > pages) return false;
            inRange = [ranges](int page) { return ranges.contains(page + 1); };
        }
        QPainter painter;
        if (!painter.begin(&device)) throw core::Error(failure);
        paintPages(
            painter, geometry, 0, pages, [&] { device.newPage(); }, inRange, overlay);
        if (!painter.end()) throw core::Error(failure);
        return true;
    }

    // Prints the pages set up on printer on the system's queue destination ("" = the system's
    // default). Qt's print engine hands the job to the scheduler and drops its answer; so the
    // pages go to a PDF of ours, submitted where the answer can be read.
    void print(QPrinter& printer, const QString& destination,
               const printing::Choices& choices = {},
               const std::function<void(QPainter&, int)>& overlay = nullptr,
               const PageGeometry* laidOut = nullptr) {
        const QString cannotOpen = cannotOpenPrinter(destination);
        QTemporaryDir dir;
        if (!dir.isValid()) throw core::Error(cannotOpen);
        const QString file = dir.filePath("impressao.pdf");
        {
            const std::shared_ptr<QPrinter> made = pdfPrinter(destination);
            QPrinter& pdf = *made;
            pdf.setOutputFileName(file);
            pdf.setResolution(printer.resolution());
            pdf.setPageLayout(printer.pageLayout());
            pdf.setFullPage(true);
            // The queue's own colour mode, whatever a print dialog chose: pictures are embedded
            // alike from the preview and from direct printing.
            const QSizeF paperMm = printer.pageLayout().pageSize().size(QPageSize::Millimeter);
            pdf.setColorMode(destination.isEmpty() || !factsOf(destination, paperMm).color
                                 ? QPrinter::GrayScale
                                 : QPrinter::Color);
            pdf.setDocName(printer.docName());
            pdf.setCreator(printer.creator());
            if (!paintOn(printer, pdf, cannotOpen, overlay, laidOut)) return;
        }
        printing::submitPdf(destination, file, printer.docName(),
                            printer.pageLayout().pageSize().size(QPageSize::Millimeter), choices);
    }

    int pagesFor(const PageGeometry& geometry) const {
        const int perPage = geometry.bandsPerPage(t->bandHeightMm());
        return (recordCount() + perPage - 1) / perPage;
    }
};

Report::Report(const QString& templateName) : d(std::make_unique<Impl>()) {
    d->t = Template::load(templateName);
}

Report::Report(std::unique_ptr<Template> t) : d(std::make_unique<Impl>()) { d->t = std::move(t); }

Report::~Report() = default;

const QString& Report::name() const { return d->t->name(); }
const QString& Report::title() const { return d->t->title(); }
void Report::setDataset(core::JobDataset* dataset) { d->dataset = dataset; }
Template& Report::templ() { return *d->t; }
const QString& Report::printerName() const { return d->printerName; }

bool Report::ChangePrinter(int oldIndex, int newIndex) {
    core::DesktopServices& desktop = core::desktop();
    const QStringList printers = desktop.printerNames();
    auto nameAt = [&](int index, QString& name) {
        if (index == -1) {
            name = desktop.defaultPrinterName();
            return !name.isEmpty();
        }
        if (index < 0 || index >= printers.size()) return false;
        name = printers[index];
        return true;
    };
    QString name;
    if (nameAt(newIndex, name)) {
        d->printerName = name;
        return true;
    }
    desktop.showError(
        newIndex == -1
            ? QString("Nenhuma impressora padrão definida no sistema.")
            : QString("Impressora inexistente: posição %1 da lista de impressoras.").arg(newIndex));
    if (!nameAt(oldIndex, d->printerName)) d->printerName.clear();
    return false;
}

ReportObject* Report::FindObject(const QString& name) { return d->t->find(name); }

bool Report::PrepareReport() {
    d->prepared = d->dataset && d->dataset->active();
    if (!d->prepared) return false;
    d->today = todayText();
    d->facts.clear();
    d->visibility.clear();
    for (const ReportObject& o : d->t->objects()) d->visibility.append({o.name(), o.Visible()});
    d->prepare();
    return true;
}

QSizeF Report::paperMm() const { return d->preparedGeometry.paperMm; }

void Report::paintPage(QPainter& painter, int page) {
    if (!d->prepared || page < 0 || page >= d->preparedPages) return;
    keepFreedMemoryInHeap();
    const QPaintDevice* device = painter.device();
    if (!d->pageRenderer || d->pageDpiX != device->logicalDpiX() ||
        d->pageDpiY != device->logicalDpiY()) {
        d->pageDpiX = device->logicalDpiX();
        d->pageDpiY = device->logicalDpiY();
        d->pageRenderer =
            std::make_unique<Renderer>(*d->t, d->pageDpiX, d->pageDpiY, d->dateText());
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    d->drawPage(painter, *d->pageRenderer, d->preparedGeometry, page);
}

void Report::setUpPage(QPrinter& printer) const { Impl::setUpPage(printer, d->preparedPaper); }

void Report::setProgress(std::function<void()> progress) { d->progress = std::move(progress); }

void Report::setUpPrinter(QPrinter& printer) const { d->setUpPrinter(printer); }

int Report::pageCount() const { return d->prepared ? d->preparedPages : 0; }

void Report::ShowReport() {
    if (!PrepareReport()) return;
    core::desktop().showPreview(*this);
}

void Report::PrintPreparedReport() {
    if (!d->prepared) return;
    // The page set-up only: a printer of the system given to QPrinter would be asked about on
    // this thread, without a bound. The pages go to the chosen printer as prepared ("" = the
    // system's default).
    const std::shared_ptr<QPrinter> made = pdfPrinter(d->printerName);
    QPrinter& printer = *made;
    Impl::setUpPage(printer, d->preparedPaper);
    printer.setDocName(d->t->title());
    d->print(printer, d->printerName, {}, nullptr, &d->preparedGeometry);
}

void Report::paint(QPrinter& printer, const std::function<void(QPainter&, int)>& overlay) {
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        d->paintOn(printer, printer,
                   QString("Não foi possível gravar o arquivo %1.").arg(printer.outputFileName()),
                   overlay);
        return;
    }
    // The printer a print dialog shows; Qt turns a printer into a PDF printer without a file
    // when the system has none at all: then the report's own choice.
    d->facts.clear();
    const bool native = printer.outputFormat() == QPrinter::NativeFormat;
    const printing::Choices choices = native ? dialogChoices(printer) : printing::Choices();
    d->print(printer, native ? printer.printerName() : d->printerName, choices, overlay);
}

QList<Report::Match> Report::findText(const QString& text) {
    QList<Match> found;
    if (text.isEmpty() || !d->prepared) return found;
    const PageGeometry& geometry = d->preparedGeometry;
    // Positions come back in millimetres, whatever the resolution.
    Renderer renderer(*d->t, kTextLayoutDpi, kTextLayoutDpi, d->dateText());
    const int perPage = geometry.bandsPerPage(d->t->bandHeightMm());
    for (int i = 0; i < d->recordCount(); ++i) {
        const RecordView record(d->dataset->record(i));
        const double top = geometry.topMm + (i % perPage) * d->t->bandHeightMm();
        for (const QRectF& r : renderer.findText(record, top, text))
            found.append(Match{i / perPage, r});
    }
    return found;
}

void Report::setPrinterName(const QString& name) {
    d->printerName = name;
    if (d->prepared) d->prepare();
}

void Report::savePrepared(const QString& path) const {
    PreparedReportHeader header;
    header.templateName = d->t->name();
    header.date = d->dateText();
    header.paperMm = d->prepared ? d->preparedGeometry.paperMm
                                 : d->paperFor(d->printerName).size(QPageSize::Millimeter);
    if (d->visibility.isEmpty()) {
        for (const ReportObject& o : d->t->objects())
            header.visibility.append({o.name(), o.Visible()});
    } else {
        header.visibility = d->visibility;
    }
    header.records = d->recordCount();
    writePreparedReport(path, header,
                        [this](int i) -> const QStringList& { return d->dataset->record(i); });
}

std::unique_ptr<Report> Report::loadPrepared(const QString& path) {
    const QString notPrepared = QString("O arquivo %1 não é um relatório preparado.").arg(path);
    // The records, checked, go to a job table of the report's own.
    auto dir = std::make_unique<QTemporaryDir>();
    if (!dir->isValid())
        throw core::Error(
            QString("Não foi possível criar uma pasta temporária para abrir %1.").arg(path));
    const QString table = dir->filePath("registros.csv");
    const PreparedReportHeader header = readPreparedReport(path, table);
    std::unique_ptr<Report> report;
    try {
        report = std::make_unique<Report>(header.templateName);
    } catch (const core::Error&) {
        throw core::Error(notPrepared);
    }
    Impl& d = *report->d;
    d.today = header.date;
    d.loadedPaperMm = header.paperMm;
    for (const auto& [name, visible] : header.visibility) {
        ReportObject* o = report->FindObject(name);
        if (!o) throw core::Error(notPrepared);
        o->setVisible(visible);
        d.visibility.append({o->name(), o->Visible()});
    }
    d.loadedDir = std::move(dir);
    d.loadedDataset = std::make_unique<core::JobDataset>();
    d.loadedDataset->setFileName(table);
    d.loadedDataset->open();
    if (d.loadedDataset->recordCount() != header.records) throw core::Error(notPrepared);
    d.dataset = d.loadedDataset.get();
    d.prepared = true;
    d.prepare();
    return report;
}

void Report::renderToPdf(const QString& path) {
    const PageGeometry geometry = d->plainGeometry();
    QPdfWriter writer(path);
    writer.setPageSize(d->paperFor(d->printerName));
    writer.setPageMargins(QMarginsF());
    writer.setTitle(d->t->title());
    writer.setCreator(d->t->title());
    QPainter painter;
    if (!painter.begin(&writer))
        throw core::Error(QString("Não foi possível gravar o arquivo %1.").arg(path));
    d->paintPages(painter, geometry, 0, std::max(1, d->pagesFor(geometry)),
                  [&] { writer.newPage(); });
    if (!painter.end())
        throw core::Error(QString("Não foi possível gravar o arquivo %1.").arg(path));
}

void Report::renderToImages(double dpi, const std::function<void(int, const QImage&)>& sink) {
    const PageGeometry geometry = d->plainGeometry();
    const int pages = d->pagesFor(geometry);
    const QSize size(qRound(geometry.paperMm.width() / 25.4 * dpi),
                     qRound(geometry.paperMm.height() / 25.4 * dpi));
    for (int page = 0; page < pages; ++page) {
        QImage image(size, QImage::Format_RGB32);
        image.setDotsPerMeterX(qRound(dpi / 0.0254));
        image.setDotsPerMeterY(qRound(dpi / 0.0254));
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            d->paintPages(painter, geometry, page, page + 1, [] {});
        }
        sink(page, image);
    }
}

}  // namespace reports
