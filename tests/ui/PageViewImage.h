#pragma once

// What a page view shows, read from its own image, against the page as the report paints it.

#include <QImage>
#include <QPainter>

#include "reports/Report.h"
#include "reports/ReportFixture.h"
#include "ui/PageView.h"

namespace fixture {

// n records whose recipients are "Destinatario1" … "Destinatario<n>".
inline QList<QStringList> numberedRecords(int n) {
    QList<QStringList> records;
    for (int i = 1; i <= n; ++i)
        records << fixture::record({{"des_nom", QString("Destinatario%1").arg(i)}});
    return records;
}

// The whole page as the report paints it at a resolution, white underneath.
inline QImage referencePage(reports::Report& report, int page, const QSize& size, int dpi) {
    QImage image(size, QImage::Format_RGB32);
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    image.fill(Qt::white);
    QPainter painter(&image);
    report.paintPage(painter, page);
    return image;
}

// The part of a page that the view shows against the same part of the page painted by the
// report at the resolution the view drew it with: what the operator sees is that page. False,
// with why, when the page is not in view or differs.
inline bool viewShowsPage(ui::PageView& view, reports::Report& report, int page, QString* why) {
    const QImage shown = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRect r = view.pageRect(page);
    const QRect visible = r & QRect(QPoint(0, 0), shown.size());
    if (visible.isEmpty()) {
        *why = QString("page %1 not in view").arg(page + 1);
        return false;
    }
    const int dpi = qRound(r.width() / (report.paperMm().width() / 25.4));
    const QImage expected = referencePage(report, page, r.size(), dpi);
    if (shown.copy(visible) != expected.copy(visible.translated(-r.topLeft()))) {
        *why = QString("page %1 at %2,%3 (%4x%5) differs from the page painted")
                   .arg(page + 1)
                   .arg(r.x())
                   .arg(r.y())
                   .arg(r.width())
                   .arg(r.height());
        return false;
    }
    return true;
}

}  // namespace fixture
