#include "ui/PageView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace ui {

namespace {

constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 8;
constexpr double kZoomStep = 1.25;

}  // namespace

PageView::PageView(QWidget* parent) : QAbstractScrollArea(parent) {
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
    horizontalScrollBar()->setSingleStep(40);
}

void PageView::setPages(int count, const QSizeF& paperMm,
                        std::function<void(QPainter&, int)> paint) {
    count_ = std::max(0, count);
    if (paperMm.isValid() && !paperMm.isEmpty()) paperMm_ = paperMm;
    paint_ = std::move(paint);
    markPage_ = -1;
    clearCache();
    applyFit();
    relayout(0);
    setCurrentPage(1);
    viewport()->update();
}

double PageView::pageDpi() const {
    // Whole dots per inch: the renderer reads the device's resolution as an integer, so the
    // image is sized by the same figure and the page fills it exactly.
    return std::max(1.0, std::round(logicalDpiX() * zoom_ * devicePixelRatioF()));
}

QSize PageView::pageSize() const {
    const double dpi = pageDpi() / devicePixelRatioF();
    return QSize(std::max(1, int(std::lround(paperMm_.width() / 25.4 * dpi))),
                 std::max(1, int(std::lround(paperMm_.height() / 25.4 * dpi))));
}

QRect PageView::pageRect(int page) const {
    const QSize size = pageSize();
    const int contentWidth = size.width() + 2 * kGap;
    const int x = contentWidth <= viewport()->width() ? (viewport()->width() - size.width()) / 2
                                                      : kGap - horizontalScrollBar()->value();
    const qint64 y = kGap + qint64(page) * (size.height() + kGap) - verticalScrollBar()->value();
    return QRect(x, int(std::clamp<qint64>(y, INT_MIN / 2, INT_MAX / 2)), size.width(),
                 size.height());
}

void PageView::applyFit() {
    if (fit_ == Fit::None) return;
    const double dpi = logicalDpiX();
    const double widthAtOne = paperMm_.width() / 25.4 * dpi;
    const double heightAtOne = paperMm_.height() / 25.4 * dpi;
    const QSize room = viewport()->size() - QSize(2 * kGap, 2 * kGap);
    double zoom = room.width() / widthAtOne;
    if (fit_ == Fit::WholePage) zoom = std::min(zoom, room.height() / heightAtOne);
    zoom_ = std::clamp(zoom, kMinZoom, kMaxZoom);
}

// Where the view's top lies, in pages from the first page's top (2.5: half-way down page 3).
double PageView::anchorOfView() const {
    const int step = pageSize().height() + kGap;
    return double(verticalScrollBar()->value()) / step;
}

void PageView::relayout(double anchor) {
    const QSize size = pageSize();
    const qint64 height = kGap + qint64(count_) * (size.height() + kGap);
    const int width = size.width() + 2 * kGap;
    QScrollBar* v = verticalScrollBar();
    QScrollBar* h = horizontalScrollBar();
    const bool wasScrolling = scrollingToPage_;
    scrollingToPage_ = true;  // a new layout is no scroll by the operator
    v->setRange(0, int(std::clamp<qint64>(height - viewport()->height(), 0, INT_MAX)));
    v->setPageStep(viewport()->height());
    h->setRange(0, std::max(0, width - viewport()->width()));
    h->setPageStep(viewport()->width());
    v->setValue(int(std::clamp<double>(std::round(anchor * (size.height() + kGap)), 0, INT_MAX)));
    scrollingToPage_ = wasScrolling;
}

void PageView::clearCache() {
    cache_.clear();
    cacheIndex_.clear();
    cacheBytes_ = 0;
}

void PageView::setZoom(Fit fit, double factor) {
    const double anchor = anchorOfView();
    fit_ = fit;
    zoom_ = std::clamp(factor, kMinZoom, kMaxZoom);
    applyFit();
    clearCache();
    relayout(anchor);
    viewport()->update();
}

void PageView::setZoomFactor(double factor) { setZoom(Fit::None, factor); }

void PageView::fitToWidth() { setZoom(Fit::Width, zoom_); }

void PageView::fitInView() { setZoom(Fit::WholePage, zoom_); }

void PageView::zoomIn() { setZoomFactor(zoom_ * kZoomStep); }

void PageView::zoomOut() { setZoomFactor(zoom_ / kZoomStep); }

void PageView::setCurrentPage(int page) {
    if (count_ == 0) {
        current_ = 0;
        return;
    }
    page = std::clamp(page, 1, count_);
    scrollingToPage_ = true;
    verticalScrollBar()->setValue(
        int(std::min<qint64>(qint64(page - 1) * (pageSize().height() + kGap), INT_MAX)));
    scrollingToPage_ = false;
    if (page != current_) {
        current_ = page;
        emit currentPageChanged(current_);
    }
}

void PageView::updateCurrentFromView() {
    if (count_ == 0) return;
    const int step = pageSize().height() + kGap;
    const int first = std::clamp(int(verticalScrollBar()->value() / step), 0, count_ - 1);
    int best = first;
    int bestHeight = -1;
    for (int page = first; page < count_; ++page) {
        const QRect r = pageRect(page) & viewport()->rect();
        if (r.isEmpty() && page > first) break;
        if (r.height() > bestHeight) {
            best = page;
            bestHeight = r.height();
        }
    }
    if (best + 1 != current_) {
        current_ = best + 1;
        emit currentPageChanged(current_);
    }
}

void PageView::setMark(int page, const QRectF& rectMm) {
    markPage_ = page;
    markMm_ = rectMm;
    viewport()->update();
}

const QImage& PageView::drawnPage(int page) {
    const double dpi = pageDpi();
    const QSize pixels(std::max(1, int(std::lround(paperMm_.width() / 25.4 * dpi))),
                       std::max(1, int(std::lround(paperMm_.height() / 25.4 * dpi))));
    const auto found = cacheIndex_.constFind(page);
    if (found != cacheIndex_.constEnd()) {
        if ((*found)->image.size() == pixels) {
            cache_.splice(cache_.begin(), cache_, *found);
            return cache_.front().image;
        }
        cacheBytes_ -= (*found)->image.sizeInBytes();
        cache_.erase(*found);
        cacheIndex_.erase(found);
    }
    QImage image(pixels, QImage::Format_RGB32);
    image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    image.fill(Qt::white);
    if (paint_) {
        QPainter painter(&image);
        paint_(painter, page);
    }
    cacheBytes_ += image.sizeInBytes();
    cache_.push_front(Drawn{page, std::move(image)});
    cacheIndex_.insert(page, cache_.begin());
    return cache_.front().image;
}

void PageView::trimCache(int keep) {
    while (cacheBytes_ > kCacheBytes && int(cache_.size()) > keep) {
        cacheBytes_ -= cache_.back().image.sizeInBytes();
        cacheIndex_.remove(cache_.back().page);
        cache_.pop_back();
    }
}

void PageView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().color(QPalette::Dark));
    if (count_ == 0) return;
    const int step = pageSize().height() + kGap;
    const int first = std::clamp(int((verticalScrollBar()->value() - kGap) / step), 0, count_ - 1);
    int drawn = 0;
    for (int page = first; page < count_; ++page) {
        const QRect r = pageRect(page);
        if (r.top() >= viewport()->height()) break;
        if (!r.intersects(event->rect())) continue;
        painter.drawImage(r, drawnPage(page));
        painter.setPen(palette().color(QPalette::Shadow));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r.adjusted(-1, -1, 0, 0));
        if (page == markPage_) {
            const double kx = r.width() / paperMm_.width();
            const double ky = r.height() / paperMm_.height();
            painter.save();
            painter.setPen(QPen(QColor(200, 0, 0), std::max(1.0, 0.3 * kx)));
            painter.setBrush(QColor(255, 210, 0, 110));
            painter.drawRect(QRectF(r.x() + markMm_.x() * kx, r.y() + markMm_.y() * ky,
                                    markMm_.width() * kx, markMm_.height() * ky));
            painter.restore();
        }
        ++drawn;
    }
    painter.end();
    trimCache(drawn);
    if (drawn > 0) emit pagesPainted();
}

void PageView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const double anchor = anchorOfView();
    if (fit_ != Fit::None) {
        const double before = zoom_;
        applyFit();
        if (zoom_ != before) clearCache();
    }
    relayout(anchor);
}

void PageView::scrollContentsBy(int, int) {
    viewport()->update();
    if (!scrollingToPage_) updateCurrentFromView();
}

}  // namespace ui
