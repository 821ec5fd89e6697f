// A drag source for end-to-end tests under X11: a 200 × 200 window at the top left corner of
// the screen that starts a drag of the files named on its command line (text/uri-list) when
// the pointer button goes down on it. It reports on stdout, one line each:
//   "ready"        the window is shown and takes the pointer
//   "accepted"     a drop target under the pointer accepts the drag (the button can go up)
//   "done <n>"     the drag ended with drop action n (0: nothing was dropped)
// It then stays until it is stopped: under X11 the drag ends as the drop is sent, and the target
// asks the source for the data only after that.

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

class Source : public QWidget {
  public:
    explicit Source(const QList<QUrl>& urls) : urls_(urls) {
        setWindowTitle("drag source");
        setGeometry(0, 0, 200, 200);
    }

  protected:
    // The first paint: the window is mapped and exposed, so it receives the pointer.
    void paintEvent(QPaintEvent*) override {
        if (!painted_) say("ready");
        painted_ = true;
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        auto* mime = new QMimeData;
        mime->setUrls(urls_);
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        connect(drag, &QDrag::actionChanged, this, [](Qt::DropAction action) {
            if (action != Qt::IgnoreAction) say("accepted");
        });
        const Qt::DropAction done = drag->exec(Qt::CopyAction);
        std::printf("done %d\n", static_cast<int>(done));
        std::fflush(stdout);
    }

  private:
    QList<QUrl> urls_;
    bool painted_ = false;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QList<QUrl> urls;
    for (const QString& file : app.arguments().mid(1)) urls << QUrl::fromLocalFile(file);
    Source source(urls);
    source.show();
    return app.exec();
}
