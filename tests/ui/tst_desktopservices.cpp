// The real message boxes show outside text (codes from the network, server answers) as typed.
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>
#include <functional>

#include "core/DesktopServices.h"
#include "ui/QtDesktopServices.h"

class TestDesktopServices : public QObject {
    Q_OBJECT

  private slots:
    // Each row picks one of three entry points: 0 calls showMessage, 1 calls messageBox with a
    // warning icon, 2 calls showError.
    void boxesShowPlainText_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("message") << 0;
        QTest::newRow("message box") << 1;
        QTest::newRow("error") << 2;
    }
    void boxesShowPlainText() {
        QFETCH(int, kind);
        // The image tag and bold markup would turn a Qt::AutoText label into rich text, so the
        // test passes only if the markup is shown as typed.
        const QString text = "Registro: <img src=\"/tmp/x.png\"><b>SX123</b>";
        ui::QtDesktopServices desktop;
        Qt::TextFormat format = Qt::AutoText;
        QString shown;
        QTimer poll;
        // The boxes are modal and block inside the call, so a 20 ms timer reads the label of
        // whatever message box is open and accepts it, which lets the call return.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                if (auto* label = box->findChild<QLabel*>("qt_msgbox_label")) {
                    format = label->textFormat();
                    shown = label->text();
                }
                box->accept();
            }
        });
        poll.start(20);
        if (kind == 0) desktop.showMessage(text);
        else if (kind == 1) desktop.messageBox(text, "Aviso", core::MB_ICONWARNING);
        else desktop.showError(text);
        QCOMPARE(shown, text);
        QCOMPARE(format, Qt::PlainText);
    }
};

QTEST_MAIN(TestDesktopServices)
#include "tst_desktopservices.moc"
