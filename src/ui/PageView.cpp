/*
 * Shows a document as a scrolling column of pages, each drawn by a painter callback the caller
 * supplies, at a zoom that is either set or fitted to the view. Pages are rendered in square tiles
 * of device pixels, which are kept in a cache whose cost is counted in bytes, so that a scroll
 * redraws only the tiles it has not yet seen. setPages and every zoom or resize change clear the
 * cache and lay the scroll bars out again, keeping the view's top at the same place in the
 * document. Scrolling by the operator updates the current page; scrolling done here sets
 * scrollingToPage_ so that it does not. The first painting error after setPages is reported once,
 * through paintFailed.
 */
#include "ui/PageView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <new>

#include "core/Error.h"

namespace ui {

namespace {

constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 8;
constexpr double kZoomStep = 1.25;

}  // namespace

// The background is not filled automatically because paintEvent fills the damaged area itself.
PageView::PageView(QWidget* parent) : QAbstractScrollArea(parent) {
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
    horizontalScrollBar()->setSingleStep(40);
}

void PageView::setPages(int count, const QSizeF& paperMm,
                        std::function<void(QPainter&, int)> paint) {
    // A negative count shows no pages, and an invalid or empty paper size keeps the previous one;
    // the mark and the failure flag are reset so that a new document can report its own error.
    count_ = std::max(0, count);
    if (paperMm.isValid() && !paperMm.isEmpty()) paperMm_ = paperMm;
    paint_ = std::move(paint);
    markPage_ = -1;
    paintFailed_ = false;
    clearCache();
    applyFit();
    relayout(0);
    setCurrentPage(1);
    viewport()->update();
}

// For example, 96 logical dpi at zoom 1.25 on a screen with pixel ratio 2 gives 240 dots per inch.
double PageView::pageDpi() const {
    // Whole dots per inch: the renderer reads the device's resolution as an integer, so the
    // image is sized by the same figure and the page fills it exactly.
    return std::max(1.0, std::round(logicalDpiX() * zoom_ * devicePixelRatioF()));
}

// Viewport-pixel size of a page: A4 width 210 mm at 240 device dpi and ratio 2 is 210 / 25.4 × 120
// ≈ 992 pixels.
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
    // Computed in 64 bits and clamped to half the int range, so that far pages of a long document
    // overflow neither here nor in QRect's edge arithmetic.
    const qint64 y = kGap + qint64(page) * (size.height() + kGap) - verticalScrollBar()->value();
    return QRect(x, int(std::clamp<qint64>(y, INT_MIN / 2, INT_MAX / 2)), size.width(),
                 size.height());
}

// Width fit divides the room by the page width at zoom 1; whole-page fit also takes the height
// ratio, and the smaller one wins. A room 760 pixels wide and A4 at 96 dpi (793.7 pixels) give a
// zoom of about 0.958; a room too small is clamped to 0.1.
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

// The range and the position are set under scrollingToPage_, so the scroll they cause does not
// recompute the current page; the earlier flag is restored afterwards.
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
    // The anchor is scaled by the new page step: an anchor of 2.5 still puts the view's top
    // half-way down page 3 after a zoom change.
    v->setValue(int(std::clamp<double>(std::round(anchor * (size.height() + kGap)), 0, INT_MAX)));
    scrollingToPage_ = wasScrolling;
}

void PageView::clearCache() { cache_.clear(); }

void PageView::setZoom(Fit fit, double factor) {
    // The anchor is taken before the zoom changes, because it is measured with the old page
    // height.
    const double anchor = anchorOfView();
    fit_ = fit;
    zoom_ = std::clamp(factor, kMinZoom, kMaxZoom);
    applyFit();
    clearCache();
    relayout(anchor);
    viewport()->update();
}

void PageView::setZoomFactor(double factor) { setZoom(Fit::None, factor); }

// The current zoom is passed only to fill the argument, since applyFit replaces it.
void PageView::fitToWidth() { setZoom(Fit::Width, zoom_); }

void PageView::fitInView() { setZoom(Fit::WholePage, zoom_); }

// Zooming in or out leaves any fit mode, stepping by a factor of 1.25 within 0.1 to 8.
void PageView::zoomIn() { setZoomFactor(zoom_ * kZoomStep); }

void PageView::zoomOut() { setZoomFactor(zoom_ / kZoomStep); }

void PageView::setCurrentPage(int page) {
    if (count_ == 0) {
        current_ = 0;
        return;
    }
    // The scroll bar may stop short of the requested page, for example for the last page; current_
    // still becomes that page.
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
    // Starts at the page at the view's top and chooses the page showing the most rows, stopping at
    // the first hidden page after it: 100 rows of page index 2 against 300 of index 3 make page 4
    // current.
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
    // The page is a 0-based index, compared against the pages drawn; the rectangle is in
    // millimetres from the page's top-left corner, and -1 draws no mark.
    markPage_ = page;
    markMm_ = rectMm;
    viewport()->update();
}

// The same page size in device pixels, the size in which tiles are cut.
QSize PageView::pageDevicePixels() const {
    const double dpi = pageDpi();
    return QSize(std::max(1, int(std::lround(paperMm_.width() / 25.4 * dpi))),
                 std::max(1, int(std::lround(paperMm_.height() / 25.4 * dpi))));
}

int PageView::cachedPages() const {
    QSet<int> pages;
    // The page is taken from the high 32 bits of each tile's key.
    for (const quint64 key : cache_.keys()) pages.insert(int(key >> 32));
    return int(pages.size());
}

const QImage& PageView::drawnTile(int page, int x, int y) {
    // Columns and rows stay below 2^16: a page would be over 33 million pixels across.
    const quint64 key =
        quint64(quint32(page)) << 32 | quint64(y & 0xFFFF) << 16 | quint64(x & 0xFFFF);
    if (const QImage* kept = cache_.object(key)) return *kept;
    // The tile is that part of the page's image at the zoom shown: the page is painted with
    // its origin moved by whole pixels, so every pixel comes out as on the whole page.
    const double dpi = pageDpi();
    // Clipped to the page, so tiles on the right and bottom edges come out smaller.
    const QRect part =
        QRect(x * kTile, y * kTile, kTile, kTile) & QRect(QPoint(0, 0), pageDevicePixels());
    const QString outOfMemory =
        QString("Não foi possível desenhar a página %1: memória insuficiente.").arg(page + 1);
    QImage image(part.size(), QImage::Format_RGB32);
    if (image.isNull()) {
        failed(outOfMemory);
    } else {
        // Storing the dpi as dots per metre lets the renderer read back the same figure: 240 /
        // 0.0254 ≈ 9449.
        image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
        image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
        image.fill(Qt::white);
        if (paint_) {
            QPainter painter(&image);
            // Moved so that page coordinates land on this tile's place within the whole page.
            painter.translate(-part.topLeft());
            // Nothing may unwind through the paint event: a page that cannot be painted keeps
            // what was drawn of it and is reported.
            try {
                paint_(painter, page);
            } catch (const core::Error& e) {
                failed(e.message());
            } catch (const std::bad_alloc&) {
                failed(outOfMemory);
            } catch (...) {
                failed(QString("Não foi possível desenhar a página %1.").arg(page + 1));
            }
        }
    }
    const qsizetype bytes = image.sizeInBytes();
    auto* tile = new QImage(std::move(image));
    // The budget holds every tile in view (paintEvent), so the tile is kept.
    cache_.insert(key, tile, bytes);
    return *tile;
}

void PageView::failed(const QString& message) {
    // Only the first failure after setPages is signalled, so a page that fails on each tile is
    // reported once.
    if (paintFailed_) return;
    paintFailed_ = true;
    emit paintFailed(message);
}

void PageView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().color(QPalette::Dark));
    if (count_ == 0) return;
    const QSize pixels = pageDevicePixels();
    const int step = pageSize().height() + kGap;
    // Starts one page early when the view's top lies in the gap above a page; the loop stops at
    // the first page below the viewport.
    const int first = std::clamp(int((verticalScrollBar()->value() - kGap) / step), 0, count_ - 1);
    // The pages in view and their tiles in view (columns x0..x1, rows y0..y1).
    struct Shown {
        int page;
        QRect r;
        int x0, x1, y0, y1;
    };
    QVector<Shown> shownPages;
    qsizetype inView = 0;  // bytes of the tiles in view
    for (int page = first; page < count_; ++page) {
        const QRect r = pageRect(page);
        if (r.top() >= viewport()->height()) break;
        const QRect shown = r & event->rect();
        if (shown.isEmpty()) continue;
        // Device pixels of the page per viewport pixel (1 but on high-density screens).
        const double sx = double(pixels.width()) / r.width();
        const double sy = double(pixels.height()) / r.height();
        // Floor of the start and ceiling of the end, less one, give the first and last device
        // pixel in view, each divided into its tile index and clamped to the page's tiles.
        auto tileRange = [](double from, double to, int pixelsAcross) {
            const int last = (pixelsAcross - 1) / kTile;
            return std::make_pair(std::clamp(int(std::floor(from)) / kTile, 0, last),
                                  std::clamp((int(std::ceil(to)) - 1) / kTile, 0, last));
        };
        const auto [x0, x1] = tileRange((shown.left() - r.left()) * sx,
                                        (shown.right() + 1 - r.left()) * sx, pixels.width());
        const auto [y0, y1] = tileRange((shown.top() - r.top()) * sy,
                                        (shown.bottom() + 1 - r.top()) * sy, pixels.height());
        const QRect tiles =
            QRect(x0 * kTile, y0 * kTile, (x1 - x0 + 1) * kTile, (y1 - y0 + 1) * kTile) &
            QRect(QPoint(0, 0), pixels);
        // Four bytes per pixel, the same as the RGB32 tiles drawnTile makes.
        inView += qsizetype(tiles.width()) * tiles.height() * 4;  // 32-bit pixels
        shownPages.append(Shown{page, r, x0, x1, y0, y1});
    }
    // The tiles in view are always kept: while they are drawn the budget holds them all.
    cache_.setMaxCost(std::max({cache_.maxCost(), qsizetype(kCacheBytes), inView}));
    for (const Shown& s : shownPages) {
        const QRect& r = s.r;
        const double sx = double(pixels.width()) / r.width();
        const double sy = double(pixels.height()) / r.height();
        for (int y = s.y0; y <= s.y1; ++y)
            for (int x = s.x0; x <= s.x1; ++x) {
                const QImage& tile = drawnTile(s.page, x, y);
                // Tile positions and sizes go back from device pixels to viewport pixels through
                // the same scale.
                painter.drawImage(QRectF(r.left() + x * kTile / sx, r.top() + y * kTile / sy,
                                         tile.width() / sx, tile.height() / sy),
                                  tile);
            }
        painter.setPen(palette().color(QPalette::Shadow));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r.adjusted(-1, -1, 0, 0));
        if (s.page == markPage_) {
            // Millimetres go to viewport pixels by the page's scale; the outline is 0.3 mm wide
            // but never under one pixel.
            const double kx = r.width() / paperMm_.width();
            const double ky = r.height() / paperMm_.height();
            painter.save();
            painter.setPen(QPen(QColor(200, 0, 0), std::max(1.0, 0.3 * kx)));
            painter.setBrush(QColor(255, 210, 0, 110));
            painter.drawRect(QRectF(r.x() + markMm_.x() * kx, r.y() + markMm_.y() * ky,
                                    markMm_.width() * kx, markMm_.height() * ky));
            painter.restore();
        }
    }
    painter.end();
    // Then back to the budget, dropping the tiles shown least recently: those in view are the
    // most recent.
    cache_.setMaxCost(std::max(qsizetype(kCacheBytes), inView));
    // Signalled only when at least one page intersected the area painted.
    if (!shownPages.isEmpty()) emit pagesPainted();
}

void PageView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    const double anchor = anchorOfView();
    if (fit_ != Fit::None) {
        const double before = zoom_;
        applyFit();
        // The cache is kept when a resize leaves the fitted zoom unchanged, since its tiles are
        // still valid.
        if (zoom_ != before) clearCache();
    }
    relayout(anchor);
}

void PageView::scrollContentsBy(int, int) {
    viewport()->update();
    // Only a scroll by the operator moves the current page; scrolls made by setCurrentPage and
    // relayout leave it as set.
    if (!scrollingToPage_) updateCurrentFromView();
}

}  // namespace ui
