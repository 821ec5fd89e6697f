#include "reports/Report.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>

#include "core/DesktopServices.h"
#include "core/Error.h"
#include "core/JobTable.h"
#include "reports/Content.h"
#include "reports/Renderer.h"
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

}  // namespace

struct Report::Impl {
    std::unique_ptr<Template> t;
    core::JobDataset* dataset = nullptr;
    QString printerName;
    bool prepared = false;
    int preparedPages = 0;

    int recordCount() const { return dataset && dataset->active() ? dataset->recordCount() : 0; }

    QPageSize paperFor(const QString& printer) const {
        if (t->pageKind() == Template::PageKind::A4) return QPageSize(QPageSize::A4);
        if (!printer.isEmpty()) {
            const QPageSize loaded = QPrinterInfo::printerInfo(printer).defaultPageSize();
            if (loaded.isValid()) return loaded;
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
        printer.setPageSize(paperFor(printerName));
        printer.setPageOrientation(QPageLayout::Portrait);
        printer.setFullPage(true);
        printer.setDocName(t->title());
    }

    // Paints pages [firstPage, pageEnd) of the records; newPage is called between pages.
    void paintPages(QPainter& painter, const PageGeometry& geometry, int firstPage, int pageEnd,
                    const std::function<void()>& newPage) {
        keepFreedMemoryInHeap();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPaintDevice* device = painter.device();
        Renderer renderer(*t, device->logicalDpiX(), device->logicalDpiY(), todayText());
        const int perPage = geometry.bandsPerPage(t->bandHeightMm());
        const int records = recordCount();
        for (int page = firstPage; page < pageEnd; ++page) {
            if (page > firstPage) newPage();
            const int first = page * perPage;
            const int end = std::min(records, first + perPage);
            for (int i = first; i < end; ++i) {
                const RecordView record(dataset->record(i));
                renderer.drawBand(painter, record,
                                  geometry.topMm + (i - first) * t->bandHeightMm());
            }
        }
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
    QPrinter printer(QPrinter::HighResolution);
    d->setUpPrinter(printer);
    d->preparedPages = d->pagesFor(d->printerGeometry(printer));
    return true;
}

void Report::setUpPrinter(QPrinter& printer) const { d->setUpPrinter(printer); }

int Report::pageCount() const { return d->prepared ? d->preparedPages : 0; }

void Report::ShowReport() {
    if (!PrepareReport()) return;
    QPrinter printer(QPrinter::HighResolution);
    d->setUpPrinter(printer);
    core::desktop().showPreview(d->t->title(), printer, [this](QPrinter& p) { paint(p); });
}

void Report::PrintPreparedReport(const QString& /*pages: only "" (all) is used*/, int copies) {
    if (!d->prepared) return;
    QPrinter printer(QPrinter::HighResolution);
    d->setUpPrinter(printer);
    printer.setCopyCount(copies <= 0 ? 1 : copies);
    paint(printer);
}

void Report::paint(QPrinter& printer) {
    printer.setFullPage(true);
    const PageGeometry geometry = d->printerGeometry(printer);
    QPainter painter;
    if (!painter.begin(&printer))
        throw core::Error(
            QString("Não foi possível abrir a impressora %1.").arg(printer.printerName()));
    d->paintPages(painter, geometry, 0, std::max(1, d->pagesFor(geometry)),
                  [&] { printer.newPage(); });
    painter.end();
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
