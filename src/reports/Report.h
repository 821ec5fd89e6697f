#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <memory>

class QPainter;
class QPrinter;

namespace core {
class JobDataset;
}

namespace reports {

class ReportObject;
class Template;

// One report component: a template (loaded from the resources by name: "Zebra", "Pnet",
// "CEPNET", "AR", "ARDigital") over a job dataset, with the operations the print routine calls.
// Preview, direct printing, PDF and images all paint through the same renderer; pages are
// painted one after another straight to the device and never held.
//
// Pages: the sheet templates print on A4; the label templates on the label loaded in the
// chosen printer (its default page size), or on kDefaultLabelMm square when the printer
// reports none (or when rendering without a printer).
class Report {
  public:
    // 4 x 4 in: a common thermal label on which the tallest band (99.8 mm) fits.
    static constexpr double kDefaultLabelMm = 101.6;

    // Throws core::Error when the template cannot be loaded or fails its checks.
    explicit Report(const QString& templateName);
    // A report over a template of the caller's (benchmarks and tests).
    explicit Report(std::unique_ptr<Template> t);
    ~Report();

    const QString& name() const;
    // The report title: the preview's caption and the print job's name.
    const QString& title() const;
    void setDataset(core::JobDataset* dataset);
    Template& templ();

    // Points the report at the printer at newIndex of the system's printer list
    // (-1 = the system default printer). A position the list does not hold is reported
    // (error dialog) and the report falls back to position oldIndex; returns false then.
    bool ChangePrinter(int oldIndex, int newIndex);
    // The chosen printer's name ("" when none could be chosen).
    const QString& printerName() const;

    // The object of that name, letter case ignored, visible or not; nullptr when none.
    // Its visibility is read with Visible() and set with setVisible(); a setting lasts until
    // it is set again (the label's band rule also sets some objects before each label).
    ReportObject* FindObject(const QString& name);

    // Builds the pages and shows the modal preview, from which the operator may print.
    void ShowReport();
    // Builds the pages for direct printing; true on success (false without an open dataset).
    bool PrepareReport();
    // Prints all prepared pages on the chosen printer, one copy. Done only when the printing
    // system has taken the job: throws core::Error (with the system's reason) when it does not,
    // or when there is no printer or no answer.
    void PrintPreparedReport();

    // Sets a printer up for this report: the chosen printer, its paper, portrait, full page,
    // the title as the job's name.
    void setUpPrinter(QPrinter& printer) const;

    // Pages of the prepared report on the chosen printer's paper.
    int pageCount() const;
    // The paper of the prepared pages, millimetres.
    QSizeF paperMm() const;
    // Paints one prepared page (from 0), as the preview shows it, on a painter whose origin is
    // the paper's top-left corner; the device's logical resolution sets the scale. Pages may be
    // painted in any order: each depends only on its own records.
    void paintPage(QPainter& painter, int page);
    // Sets a printer's page to the prepared pages' paper (size, portrait, full page), keeping
    // its printer name and page range: what a print dialog changed there is set back.
    void setUpPage(QPrinter& printer) const;
    // Called after each page painted on a printer or a PDF (a long print keeps a window alive).
    void setProgress(std::function<void()> progress);

    // Paints the pages on a printer (preview, direct printing or a PDF-format printer with its
    // file): all pages, or the printer's page range when it has one. A printer of the system
    // gets them as one PDF job of one copy that the printing system must accept, on the
    // printer's paper, with the choices of its print dialog (sides, the dialog's options; a
    // page list chosen there is printed as the printer's page range); a refusal throws
    // core::Error with the system's reason. overlay, when
    // given, paints over each page after it (page from 0, the painter's origin at the paper's
    // top-left, device units). Throws core::Error when the device cannot be opened.
    void paint(QPrinter& printer,
               const std::function<void(QPainter&, int page)>& overlay = nullptr);
    // Writes every page to a PDF file without printer margins. Throws core::Error on failure.
    void renderToPdf(const QString& path);
    // Paints each page on a white image of that resolution, handing it over page by page.
    void renderToImages(double dpi, const std::function<void(int page, const QImage&)>& sink);

    // An occurrence of a text on the prepared pages: its page (from 0) and where its line
    // prints, in millimetres from the paper's top-left corner.
    struct Match {
        int page = 0;
        QRectF rectMm;
    };
    // Every occurrence of text (letter case ignored) in the printed texts, page by page, in
    // drawing order, on the prepared pages. Lays out only the texts that hold it; draws nothing.
    QList<Match> findText(const QString& text);

    // A prepared report saved to a file and loaded again prints the same pages: the file holds
    // the template's name, the records, the objects' visibility and the date as they were at
    // preparation, and the paper. Both throw core::Error (a message for the operator); a file
    // opens only when it is whole and of our form (PreparedReportFile.h).
    void savePrepared(const QString& path) const;
    static std::unique_ptr<Report> loadPrepared(const QString& path);
    // Points the report at a printer by name (a loaded report prints on the current one).
    void setPrinterName(const QString& name);

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace reports
