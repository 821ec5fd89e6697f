#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <functional>
#include <list>

namespace ui {

// A column of pages of one paper size, drawn only when they come into view. Each page is
// painted once on an image at the zoom shown and kept in a cache of bounded size, so the
// number of pages costs neither time nor memory until the pages are looked at.
class PageView : public QAbstractScrollArea {
    Q_OBJECT

  public:
    enum class Fit { None, Width, WholePage };

    // Room around and between pages, pixels.
    static constexpr int kGap = 10;
    // Bytes of drawn pages kept; the pages in view are always kept.
    static constexpr qint64 kCacheBytes = 32LL << 20;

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
    // Pages drawn and kept now (for tests and benchmarks).
    int cachedPages() const { return int(cache_.size()); }

  signals:
    void currentPageChanged(int page);
    // A paint of the view has drawn pages on the screen.
    void pagesPainted();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    struct Drawn {
        int page;
        QImage image;
    };
    // Device pixels per inch of the drawn pages at the current zoom.
    double pageDpi() const;
    QSize pageSize() const;  // viewport pixels
    void applyFit();
    void relayout(double anchor);
    double anchorOfView() const;
    void updateCurrentFromView();
    const QImage& drawnPage(int page);
    void setZoom(Fit fit, double factor);
    void clearCache();
    // Drops the least recently shown pages over the budget, never the `keep` most recent.
    void trimCache(int keep);

    int count_ = 0;
    QSizeF paperMm_{210, 297};
    std::function<void(QPainter&, int)> paint_;
    int current_ = 0;
    bool scrollingToPage_ = false;
    double zoom_ = 1;
    Fit fit_ = Fit::Width;
    int markPage_ = -1;
    QRectF markMm_;

    // Most recently used first.
    std::list<Drawn> cache_;
    QHash<int, std::list<Drawn>::iterator> cacheIndex_;
    qint64 cacheBytes_ = 0;
};

}  // namespace ui
