#pragma once

#include <QAbstractScrollArea>
#include <QCache>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <functional>

namespace ui {

// A column of pages of one paper size, drawn only where they come into view. A page is drawn
// in square tiles at the zoom shown, only the tiles in view, and the tiles are kept in a cache
// of bounded size: neither the number of pages nor the zoom costs memory beyond the view.
class PageView : public QAbstractScrollArea {
    Q_OBJECT

  public:
    enum class Fit { None, Width, WholePage };

    // Room around and between pages, pixels.
    static constexpr int kGap = 10;
    // Bytes of drawn tiles kept; the tiles in view are always kept.
    static constexpr qint64 kCacheBytes = 32LL << 20;
    // Side of a tile, device pixels (1 MiB a tile).
    static constexpr int kTile = 512;

    explicit PageView(QWidget* parent = nullptr);

    // The pages to show: their count, their paper in millimetres, and how page n (from 0) is
    // painted on a painter whose origin is the paper's top-left corner (the device's logical
    // resolution gives the scale). Drops every drawn page and shows page 1 at its top.
    void setPages(int count, const QSizeF& paperMm, std::function<void(QPainter&, int page)> paint);
    int pageCount() const { return count_; }

    // From 1: the page that was last gone to, or the one that fills most of the view once the
    // operator scrolls.
    int currentPage() const { return current_; }
    // Scrolls to the top of a page (from 1).
    void setCurrentPage(int page);

    // 1 = the paper at its real size on the screen.
    double zoomFactor() const { return zoom_; }
    void setZoomFactor(double factor);
    Fit fit() const { return fit_; }
    void fitToWidth();
    void fitInView();
    void zoomIn();
    void zoomOut();

    // A rectangle in millimetres marked over a page (from 0); page -1: none.
    void setMark(int page, const QRectF& rectMm);

    // Where a page (from 0) lies in the viewport, pixels.
    QRect pageRect(int page) const;
    // Pages with drawn tiles kept now, and the bytes of those tiles (tests and benchmarks).
    int cachedPages() const;
    qint64 cachedBytes() const { return cache_.totalCost(); }

  signals:
    void currentPageChanged(int page);
    // A paint of the view has drawn pages on the screen.
    void pagesPainted();
    // Painting a page failed (its records could not be read, or memory ran out): the part
    // drawn is shown. Emitted once per set of pages, during a paint: show it later.
    void paintFailed(const QString& message);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    // Device pixels per inch of the drawn pages at the current zoom.
    double pageDpi() const;
    QSize pageSize() const;  // viewport pixels
    void applyFit();
    void relayout(double anchor);
    double anchorOfView() const;
    void updateCurrentFromView();
    // The page's size in device pixels at the current zoom.
    QSize pageDevicePixels() const;
    // The tile at column x, row y of a page, drawn when not kept. Valid until the next tile
    // is asked for.
    const QImage& drawnTile(int page, int x, int y);
    void setZoom(Fit fit, double factor);
    void failed(const QString& message);
    void clearCache();

    int count_ = 0;
    QSizeF paperMm_{210, 297};
    std::function<void(QPainter&, int)> paint_;
    int current_ = 0;
    bool scrollingToPage_ = false;
    double zoom_ = 1;
    Fit fit_ = Fit::Width;
    int markPage_ = -1;
    QRectF markMm_;

    bool paintFailed_ = false;

    // Drawn tiles by page, row and column; the cost of a tile is its bytes. The budget grows
    // to hold the tiles of a view larger than it.
    QCache<quint64, QImage> cache_{kCacheBytes};
};

}  // namespace ui
