// The page view on the offscreen platform: what it shows at any zoom and scroll position is
// the page as the report paints it, its drawn parts stay within the cache's budget at every
// zoom, and a page that cannot be painted is reported once while the window carries on.

#include <QFile>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest>

#include "PageViewImage.h"
#include "common/ScriptedDesktop.h"
#include "reports/ReportFixture.h"
#include "ui/PageView.h"
#include "ui/PreviewWindow.h"

using fixture::Job;
using fixture::numberedRecords;
using reports::Report;
using ui::PageView;
using ui::PreviewWindow;

namespace {

// Every page in view against the page painted by the report. Returns the pages compared; ""
// in why when all match.
int compareView(PageView& view, Report& report, QString* why) {
    int compared = 0;
    for (int page = 0; page < view.pageCount(); ++page) {
        if (!view.pageRect(page).intersects(view.viewport()->rect())) continue;
        if (!fixture::viewShowsPage(view, report, page, why)) return compared;
        ++compared;
    }
    return compared;
}

// The bytes of the whole tiles that the view shows parts of (a tile: kTile pixels square, or
// less at a page's right and bottom edges; 4 bytes a pixel).
qint64 tileBytesInView(PageView& view) {
    qint64 bytes = 0;
    for (int page = 0; page < view.pageCount(); ++page) {
        const QRect r = view.pageRect(page);
        const QRect part = (r & view.viewport()->rect()).translated(-r.topLeft());
        if (part.isEmpty()) continue;
        const int k = PageView::kTile;
        const QRect tiles(part.left() / k * k, part.top() / k * k,
                          (part.right() / k - part.left() / k + 1) * k,
                          (part.bottom() / k - part.top() / k + 1) * k);
        const QRect kept = tiles & QRect(QPoint(0, 0), r.size());
        bytes += qint64(kept.width()) * kept.height() * 4;
    }
    return bytes;
}

void scrollTo(PageView& view, double fx, double fy) {
    view.horizontalScrollBar()->setValue(qRound(fx * view.horizontalScrollBar()->maximum()));
    view.verticalScrollBar()->setValue(qRound(fy * view.verticalScrollBar()->maximum()));
}

// A prepared report of four numbered records in a page view of that size, shown.
struct Shown {
    Job job{numberedRecords(4)};
    Report report;
    PageView view;
    Shown(const QString& templ, const QSize& size) : report(templ) {
        report.setDataset(&job.dataset);
        report.PrepareReport();
        view.resize(size);
        view.setPages(report.pageCount(), report.paperMm(),
                      [this](QPainter& p, int page) { report.paintPage(p, page); });
        view.show();
    }
};

}  // namespace

class tst_PageView : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedDesktop> desktop_;

  private slots:
    void init() { desktop_ = std::make_unique<ScriptedDesktop>(); }
    void cleanup() { desktop_.reset(); }

    // Drawn in parts, the view shows exactly the whole page cropped to what is in view, at
    // every zoom, also where parts drawn at one scroll position are shown again at another.
    void showsTheWholePageInView_data() {
        QTest::addColumn<QString>("templ");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QPointF>("from");  // scroll positions, fractions of the range
        QTest::addColumn<QPointF>("to");
        QTest::newRow("label 100%") << "Zebra" << 1.0 << QPointF(0, 0) << QPointF(0, 0.4);
        QTest::newRow("label 50%, between pages")
            << "Zebra" << 0.5 << QPointF(0, 0.37) << QPointF(0, 0.61);
        QTest::newRow("label 800%, middle")
            << "Zebra" << 8.0 << QPointF(0.5, 0.1) << QPointF(0.47, 0.12);
        QTest::newRow("label 800%, bottom right")
            << "Zebra" << 8.0 << QPointF(1, 1) << QPointF(0.9, 0.98);
        QTest::newRow("sheet 75%") << "CEPNET" << 0.75 << QPointF(0, 0.45) << QPointF(0, 0.5);
        QTest::newRow("sheet 200%") << "CEPNET" << 2.0 << QPointF(0.3, 0.2) << QPointF(0.33, 0.21);
    }
    void showsTheWholePageInView() {
        QFETCH(QString, templ);
        QFETCH(double, zoom);
        QFETCH(QPointF, from);
        QFETCH(QPointF, to);
        Shown shown(templ, QSize(700, 500));
        QVERIFY(QTest::qWaitForWindowExposed(&shown.view));
        PageView& view = shown.view;
        view.setZoomFactor(zoom);
        for (const QPointF& at : {from, to}) {
            scrollTo(view, at.x(), at.y());
            QString why;
            const int compared = compareView(view, shown.report, &why);
            QVERIFY2(why.isEmpty(), qPrintable(why));
            QVERIFY(compared > 0);
        }
    }

    // At 800 % an A4 sheet is over 200 MB as one image: scrolled over two sheets, the drawn
    // parts kept stay within the budget.
    void cacheWithinBudgetAtAnyZoom() {
        Shown shown("CEPNET", QSize(800, 600));
        QVERIFY(QTest::qWaitForWindowExposed(&shown.view));
        QCOMPARE(shown.report.pageCount(), 2);
        PageView& view = shown.view;
        view.setZoomFactor(8);
        QScrollBar* v = view.verticalScrollBar();
        QScrollBar* h = view.horizontalScrollBar();
        qint64 most = 0;
        for (int y = 0, step = 0; y <= v->maximum(); y += v->pageStep() / 2, ++step) {
            v->setValue(y);
            h->setValue(step % 2 == 0 ? 0 : h->maximum());
            view.viewport()->repaint();
            most = std::max(most, view.cachedBytes());
        }
        QVERIFY(most > 0);
        QVERIFY2(most <= PageView::kCacheBytes, qPrintable(QString("%1 bytes kept").arg(most)));
    }

    // A view larger than the budget keeps every tile in view: painted again where it stands,
    // it draws nothing anew; the tiles kept stay within the larger of the budget and the view.
    void viewLargerThanTheBudgetIsDrawnOnce() {
        PageView view;
        view.resize(3600, 2800);  // at 800 %: 8 x 6 tiles of 1 MiB over an A4 sheet
        int tiles = 0;
        view.setPages(2, QSizeF(210, 297), [&](QPainter&, int) { ++tiles; });
        view.setZoomFactor(8);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // Across the two sheets: more tiles in view than at the top.
        scrollTo(view, 0.5, 0.5);
        view.viewport()->repaint();
        const int drawn = tiles;
        QVERIFY(drawn > 0);
        QVERIFY2(view.cachedBytes() > PageView::kCacheBytes &&
                     view.cachedBytes() <= std::max(tileBytesInView(view), PageView::kCacheBytes),
                 qPrintable(QString("%1 bytes kept, %2 in view")
                                .arg(view.cachedBytes())
                                .arg(tileBytesInView(view))));
        view.viewport()->repaint();
        QCOMPARE(tiles, drawn);
        // Made small again: back within the budget.
        view.resize(800, 600);
        view.viewport()->repaint();
        QVERIFY2(view.cachedBytes() <= PageView::kCacheBytes,
                 qPrintable(QString("%1 bytes kept").arg(view.cachedBytes())));
    }

    // The job table becomes unreadable under an open preview: the page that needs it is
    // reported once, the window stays, and a search says so too.
    void unreadableRecordsAreReportedOnce() {
        // Enough labels that the records of the last page are not in the reader's window.
        Job job(numberedRecords(400));
        Report report("Zebra");
        report.setDataset(&job.dataset);
        QVERIFY(report.PrepareReport());
        PreviewWindow w(report);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(QFile::resize(job.path("ImpQrx.csv"), 0));
        const int last = w.pageCount();
        QTest::keyClick(&w, Qt::Key_End);
        w.pages()->viewport()->repaint();
        QTRY_COMPARE(desktop_->errors.size(), 1);
        QVERIFY2(desktop_->errors[0].contains("Não foi possível ler"),
                 qPrintable(desktop_->errors[0]));
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(&w, Qt::Key_PageUp);
            w.pages()->viewport()->repaint();
        }
        QCoreApplication::processEvents();
        QCOMPARE(desktop_->errors.size(), 1);
        QCOMPARE(w.currentPage(), last - 3);
        w.askFindText = [](const QString&) { return QString("Destinatario400"); };
        w.button("btnLocalizar")->click();
        QCOMPARE(desktop_->errors.size(), 2);
        QVERIFY(w.isVisible());
    }
};

QTEST_MAIN(tst_PageView)
#include "tst_pageview.moc"
