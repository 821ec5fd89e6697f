// The version display, the menu update check against a real web server process, the
// newer-version offer and the help entry.

#include <QAction>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include "ui/MakerSiteFixture.h"
#include "ui/QtDesktopServices.h"
#include "ui/TelaPrincipal.h"
#include "ui_TelaPrincipal.h"

namespace {
// The path the update check requests; every route in these tests is registered under it, and
// menuCheck checks that the one recorded request went here.
const QString versionPage = "/downloads/versaoQRX.php";
QString offer(const QString& own, const QString& other) {
    return "Existe uma Versão Mais nova deste Executável.\rEste exe: " + own +
           " - Atual: " + other +
           "\r\rDeseja Baixar o instalador Agora? Execute-o como administrador para atualização";
}
}  // namespace

class TestVersionMenu : public QObject, MakerSiteFixture {
    Q_OBJECT

  private slots:
    // The web server process is started once for the whole class and stopped after the last test,
    // while setUp and tearDown run around each test function.
    void initTestCase() { startServer(); }
    void cleanupTestCase() { stopServer(); }
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void versionEntryShowsTheRecordsVersion() {
        TfrmPrincipal w;
        QCOMPARE(w.GetVersion(), QString("2.3.0.0"));
        w.ui->MenuItem12->trigger();
        QCOMPARE(desktop->messages, QStringList{"Versão: 2.3.0.0"});
    }

    void menuCheck_data() {
        QTest::addColumn<QJsonObject>("answer");
        // The part before the first colon picks which recorder must hold the text; section(':', 1)
        // keeps any later colons in the text.
        QTest::addColumn<QString>("shown");  // "offer:<other>", "message:<text>" or "error:<text>"
        auto body = [](const QByteArray& b, int status = 200) {
            return FakeWebServer::answer(b, status);
        };
        QTest::newRow("newer build") << body("2.3.0.1") << "offer:2.3.0.1";
        QTest::newRow("same") << body("2.3.0.0") << "message:Versão Atualizada: 2.3.0.0";
        QTest::newRow("older") << body("2.2.0.0") << "message:Versão Atualizada: 2.3.0.0";
        QTest::newRow("two-digit release is older")
            << body("2.2.10.0") << "message:Versão Atualizada: 2.3.0.0";
        QTest::newRow("two-digit minor is newer") << body("2.10.0.0") << "offer:2.10.0.0";
        QTest::newRow("only the first line (CR LF)")
            << body("2.3.0.1\r\n9.9.9.9\r\n") << "offer:2.3.0.1";
        QTest::newRow("only the first line (CR)") << body("2.4\r2.0") << "offer:2.4";
        // The body of a 500 answer is read like any other, so the status code never stops an
        // offer.
        QTest::newRow("status not looked at") << body("2.3.0.1", 500) << "offer:2.3.0.1";
        // In the error rows the first line reaches an integer conversion with its dots dropped, so
        // an empty line, a trailing blank, markup or a byte-order mark each fail it with that
        // text.
        QTest::newRow("empty first line")
            << body("\n2.3.0.1") << "error:\"\" is an invalid integer";
        QTest::newRow("blank after the digits")
            << body("2.3.0.1 \n") << "error:\"2301 \" is an invalid integer";
        QTest::newRow("error page")
            << body("<html>x</html>", 404) << "error:\"<html>x</html>\" is an invalid integer";
        QTest::newRow("byte-order mark before the version") << body(
                                                                   "\xEF\xBB\xBF"
                                                                   "2.3.0.0")
                                                            << "error:\"\uFEFF"
                                                               "2300\" is an invalid integer";
        // An empty body, a closed connection and a stalled answer all leave no line at all and end
        // in the same index error.
        QTest::newRow("empty body") << body("") << "error:List index (0) out of bounds";
        QTest::newRow("connection closed, no answer")
            << FakeWebServer::hangUp() << "error:List index (0) out of bounds";
        QTest::newRow("no answer for a while, then closed")
            << FakeWebServer::stall(1) << "error:List index (0) out of bounds";
    }
    void menuCheck() {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, shown);
        web->setRoute(versionPage, QJsonArray{answer});
        TfrmPrincipal w;
        // Yes is queued so that an offer is accepted and opens the installer; rows that show no
        // box never consume it.
        desktop->answers.enqueue(core::IDYES);
        w.ui->MenuItem6->trigger();

        const QString kind = shown.section(':', 0, 0), text = shown.section(':', 1);
        if (kind == "offer") {
            QCOMPARE(desktop->boxes.size(), 1);
            QCOMPARE(desktop->boxes[0].text, offer("2.3.0.0", text));
            QCOMPARE(desktop->boxes[0].caption, QString("Informação:"));
            QCOMPARE(desktop->boxes[0].flags,
                     core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2);
            QCOMPARE(desktop->openedUrls,
                     QStringList{web->baseUrl() + "/downloads/InstaladorQRX.exe"});
        } else {
            QVERIFY(desktop->boxes.isEmpty());
            QVERIFY(desktop->openedUrls.isEmpty());
        }
        QCOMPARE(desktop->messages, kind == "message" ? QStringList{text} : QStringList{});
        QCOMPARE(desktop->errors, kind == "error" ? QStringList{text} : QStringList{});
        QCOMPARE(desktop->quitRequests, 0);  // the program stays open in every case

        // Each trigger makes exactly one GET, with no query string.
        const QList<QJsonObject> requests = web->requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0]["method"].toString(), QString("GET"));
        QCOMPARE(requests[0]["path"].toString(), versionPage);
        QCOMPARE(requests[0]["query"].toString(), QString());
    }

    // With No answered, the installer is not opened and no further message follows the box.
    void offerAnsweredNoDoesNothing() {
        web->setRoute(versionPage, QJsonArray{FakeWebServer::answer("2.3.0.1\n")});
        TfrmPrincipal w;
        desktop->answers.enqueue(core::IDNO);
        w.ui->MenuItem6->trigger();
        QCOMPARE(desktop->boxes.size(), 1);
        QVERIFY(desktop->openedUrls.isEmpty());
        QVERIFY(desktop->messages.isEmpty());
        QCOMPARE(desktop->quitRequests, 0);
    }

    void unreachableSiteIsTheIndexError() {
        core::setMakerWebHostOverride("http://127.0.0.1:1");  // nothing listens there
        TfrmPrincipal w;
        w.ui->MenuItem6->trigger();
        // The override is restored before the compares, because a failing QCOMPARE returns at once
        // and would leave later tests pointed at the dead port.
        core::setMakerWebHostOverride(web->baseUrl());
        QCOMPARE(desktop->errors, QStringList{"List index (0) out of bounds"});
        QVERIFY(desktop->boxes.isEmpty());
    }

    void firstLineBytesAsTheyAre() {
        web->setRoute("/page", QJsonArray{FakeWebServer::answer("Versão 2\r\nrest")});
        TfrmPrincipal w;
        // The line ends at CR LF, and the accented text comes back intact.
        QCOMPARE(w.GetURLAsString(web->baseUrl() + "/page"), QString("Versão 2"));
    }

    // The real message box, as the operator sees it: no icon, the application title as caption.
    void plainMessagesCarryNoIcon_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("text");
        QTest::newRow("version") << "MenuItem12"
                                 << "Versão: 2.3.0.0";
        QTest::newRow("up to date") << "MenuItem6"
                                    << "Versão Atualizada: 2.3.0.0";
    }
    void plainMessagesCarryNoIcon() {
        QFETCH(QString, entry);
        QFETCH(QString, text);
        web->setRoute(versionPage, QJsonArray{FakeWebServer::answer("2.3.0.0")});
        TfrmPrincipal w;
        w.show();
        // The real desktop services show a real QMessageBox, which blocks inside trigger(); the
        // timer polls every 20 ms for the active modal widget, records its icon, title and text,
        // then accepts it so trigger() returns.
        ui::QtDesktopServices real;
        core::setDesktop(&real);
        // Starting from Critical makes the NoIcon compare fail if no box was ever caught.
        QMessageBox::Icon icon = QMessageBox::Critical;
        QString caption, shown;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                icon = box->icon();
                caption = box->windowTitle();
                shown = box->text();
                box->accept();
            }
        });
        poll.start(20);
        w.findChild<QAction*>(entry)->trigger();
        // The fake is put back before the compares, for the same reason as the override restore
        // above.
        core::setDesktop(desktop.get());
        QCOMPARE(shown, text);
        QCOMPARE(icon, QMessageBox::NoIcon);
        QCOMPARE(caption, QString("Central de Impressão Tamberly"));
    }

    void mensagemOffersAndGoesOn_data() {
        QTest::addColumn<int>("answer");
        QTest::newRow("Yes") << int(core::IDYES);
        QTest::newRow("No") << int(core::IDNO);
    }
    void mensagemOffersAndGoesOn() {
        QFETCH(int, answer);
        TfrmPrincipal w;
        desktop->answers.enqueue(answer);
        // Called directly with both versions, so no request reaches the server; only the answer
        // decides whether the installer opens.
        w.Mensagem("2.3.0.0", "2.4.0.0");
        QCOMPARE(desktop->boxes.size(), 1);
        QCOMPARE(desktop->boxes[0].text, offer("2.3.0.0", "2.4.0.0"));
        QCOMPARE(desktop->openedUrls,
                 answer == core::IDYES
                     ? QStringList{web->baseUrl() + "/downloads/InstaladorQRX.exe"}
                     : QStringList{});
        QCOMPARE(desktop->quitRequests, 0);
    }

    void helpEntryOpensTheHelpPage() {
        TfrmPrincipal w;
        w.ui->MenuItem5->trigger();
        QCOMPARE(desktop->openedUrls, QStringList{web->baseUrl() + "/ajuda/qrx"});
        // The help page is only opened through the desktop, so the server records no request.
        QVERIFY(web->requests().isEmpty());  // the browser fetches it, not the program
    }

    void buildTimeHostWithoutOverride() {
        // An empty override makes the host fall back to the build-time MAKER_WEB_HOST, and the
        // version page URL is built on that host.
        core::setMakerWebHostOverride({});
        QCOMPARE(core::makerWebHost(), QString(MAKER_WEB_HOST));
        QCOMPARE(core::versionPageUrl(), QString(MAKER_WEB_HOST "/downloads/versaoQRX.php"));
        core::setMakerWebHostOverride(web->baseUrl());
    }
};

QTEST_MAIN(TestVersionMenu)
#include "tst_versionmenu.moc"
