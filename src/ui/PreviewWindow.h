#pragma once

#include <QDialog>
#include <QList>
#include <QPrinter>
#include <functional>
#include <memory>

#include "reports/Report.h"

class QAction;
class QLabel;
class QPrintDialog;
class QToolButton;

namespace ui {

class PageView;

// The modal preview of a prepared report: its pages on the report's printer and paper, with
// the buttons zoom, load, save, print, find, help and exit, and page navigation by keys
// (Page Up/Down, Home, End). It opens large enough to read a label or an A4 sheet, at the
// page's width and the top of page 1. Pages are drawn only as they come into view, so a job
// of any size opens as fast as a small one.
class PreviewWindow : public QDialog {
    Q_OBJECT

  public:
    explicit PreviewWindow(reports::Report& report, QWidget* parent = nullptr);
    ~PreviewWindow() override;

    // The dialogs the buttons open; Qt's by default, scripted by tests.
    // The file to open (save false) or to save (save true, format: "pdf" or "rpr"); "" when
    // the operator cancels.
    std::function<QString(bool save, QString* format)> askFileName;
    // The text to find, given the last one; "" when the operator cancels.
    std::function<QString(const QString& last)> askFindText;
    // The print dialog on the printer (page range from 1 to pages, one copy); true to print.
    std::function<bool(QPrinter& printer, int pages)> askPrint;

    // The report shown: the one given, or the last one loaded.
    reports::Report& report() const;
    int currentPage() const;  // from 1
    int pageCount() const;
    // The occurrence that the last search marked; page -1 when none.
    const reports::Report::Match& mark() const { return mark_; }

    enum Zoom { WholePage, PageWidth, Percent50, Percent75, Percent100, Percent150, Percent200 };
    void setZoom(Zoom zoom);

    // The buttons' operations.
    void load();
    void save();
    void print();
    void find();
    void findNext();
    void help();

    QToolButton* button(const QString& objectName) const;
    PageView* pages() const { return view_; }

    // The print dialog as the print button opens it: a page range of 1 to pages, one copy.
    static void setUpPrintDialog(QPrintDialog& dialog, int pages);

  private:
    void showReport();
    void goToPage(int page);
    void showMatch(int index);
    void updatePageLabel();
    void fail(const QString& message);
    void zoomBy(bool in);

    reports::Report* report_;
    std::unique_ptr<reports::Report> loaded_;
    PageView* view_ = nullptr;
    QLabel* pageLabel_ = nullptr;
    QList<QAction*> zoomActions_;
    QDialog* help_ = nullptr;

    QString findText_;
    QList<reports::Report::Match> matches_;
    int matchIndex_ = -1;
    reports::Report::Match mark_{-1, {}};
};

}  // namespace ui
