// The about box: a new one at every opening, its contents, the help link and its own update
// check (a text comparison) against a real web server process.

#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include "ui/MakerSiteFixture.h"
#include "ui/TelaPrincipal.h"
#include "ui/sobre.h"
#include "ui_TelaPrincipal.h"
#include "ui_sobre.h"

// Each test gets a fresh main window from init, on top of the shared fixture's web server process,
// desktop services and program directory.
class TestAbout : public QObject, MakerSiteFixture {
    Q_OBJECT

    std::unique_ptr<TfrmPrincipal> main;
    // Filled by the onModal hook set in init, in the order the windows were handed over.
    QList<QWidget*> shown;  // windows handed to showModal

    // Form2 is read after the menu trigger, so it is always the box that this opening made, not an
    // earlier one.
    TForm2* openAbout() {
        main->ui->MenuItem4->trigger();
        return Form2;
    }
    // The route and the queued answer must be in place before the click, because the check runs
    // and the message box is answered within the click itself. The default answer is No, which
    // leaves the about box open.
    void checkSite(const QByteArray& body, int answer = core::IDNO) {
        web->setRoute("/downloads/versaoQRX.php", QJsonArray{FakeWebServer::answer(body)});
        desktop->answers.enqueue(answer);
        QTest::mouseClick(Form2->ui->Label4, Qt::LeftButton);
    }

  private slots:
    void initTestCase() { startServer(); }
    void cleanupTestCase() { stopServer(); }
    void init() {
        setUp();
        shown.clear();
        // Returning at once, without an event loop, keeps the box visible while the test goes on
        // to inspect and click it.
        desktop->onModal = [this](QWidget* w) {
            shown << w;
            w->show();
            return 0;
        };
        main = std::make_unique<TfrmPrincipal>();
    }
    // The main window goes first; the about boxes are its children and go with it, before the
    // fixture's own tearDown runs.
    void cleanup() {
        main.reset();
        tearDown();
    }

    // Both boxes outlive each other's opening, and they share one parent, so they can be compared
    // side by side.
    void everyOpeningMakesANewAboutBox() {
        TForm2* first = openAbout();
        TForm2* second = openAbout();
        QVERIFY(first && second && first != second);
        QCOMPARE(shown, (QList<QWidget*>{first, second}));
        QCOMPARE(first->parent(), main.get());
        QCOMPARE(second->parent(), main.get());
        QCOMPARE(second->ui->Label1->text(), first->ui->Label1->text());
        QCOMPARE(first->ui->Label1->text(),
                 QString("Foi desenvolvido especialmente para que se tenha\n"
                         "controle total sobre as impressões especiais de\n"
                         "etiquetas e formulários picotados.\n\n"
                         "Todos os direitos reservados a Tamberly Sistemas.\n\n"
                         "Abril de 2014.\n\nTelefone: (11) 0000-0000"));
    }

    void layout() {
        TForm2* about = openAbout();
        QCOMPARE(about->objectName(), QString("Form2"));
        QCOMPARE(about->windowTitle(), QString("QRX"));
        QCOMPARE(about->size(), QSize(389, 242));
        // Equal minimum and maximum sizes mean the box cannot be resized.
        QCOMPARE(about->minimumSize(), about->maximumSize());
        QVERIFY(!(about->windowFlags() &
                  (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QCOMPARE(about->ui->Label3->text(), QString("Controle de Impressão Tamberly:"));
        QVERIFY(about->ui->Label3->font().bold());
        QCOMPARE(about->ui->Image1->geometry(), QRect(16, 40, 80, 80));
        QCOMPARE(about->ui->Image1->pixmap().size(), QSize(64, 64));
        QVERIFY(about->ui->Image1->pixmap().hasAlphaChannel());
        QCOMPARE(about->ui->Label1->geometry(), QRect(104, 40, 280, 160));
        QCOMPARE(about->ui->Label1->font().pixelSize(), 11);
        QCOMPARE(about->ui->Label2->text(), QString("Ajuda"));
        QCOMPARE(about->ui->Label4->text(), QString("Verificar Atualização"));
        for (QLabel* link : {about->ui->Label2, about->ui->Label4}) {
            QVERIFY(link->font().underline());
            QCOMPARE(link->font().pixelSize(), 16);
            QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
        }
        QCOMPARE(about->ui->Label2->pos(), QPoint(16, 184));
        QCOMPARE(about->ui->Label4->pos(), QPoint(16, 212));
    }

    // The link leaves the about box open, and the menu item opens the same URL. The base URL comes
    // from the web server process, so it is not hard-coded.
    void helpLinkAndMenuOpenTheSamePage() {
        openAbout();
        QTest::mouseClick(Form2->ui->Label2, Qt::LeftButton);
        main->ui->MenuItem5->trigger();
        const QString help = web->baseUrl() + "/ajuda/qrx";
        QCOMPARE(desktop->openedUrls, (QStringList{help, help}));
        QVERIFY(Form2->isVisible());
    }

    void sameVersionTextIsUpToDate() {
        openAbout();
        checkSite("2.3.0.0\r\n");
        QVERIFY(desktop->boxes.isEmpty());
        QCOMPARE(desktop->messages, QStringList{"Versão Atualizada: 2.3.0.0"});
        QVERIFY(Form2->isVisible());
    }

    void anyOtherTextIsOffered_data() {
        QTest::addColumn<QByteArray>("site");
        QTest::addColumn<QString>("named");  // what the offer names after " - Atual: "
        QTest::newRow("newer") << QByteArray("2.3.0.1") << "2.3.0.1";
        QTest::newRow("older") << QByteArray("2.2.0.0") << "2.2.0.0";
        QTest::newRow("trailing blank") << QByteArray("2.3.0.0 ") << "2.3.0.0 ";
        QTest::newRow("same number, other text") << QByteArray("2.3.0") << "2.3.0";
        QTest::newRow("error page") << QByteArray("<html>") << "<html>";
        // The UTF-8 byte-order mark is kept as U+FEFF in the text, so it spoils an otherwise equal
        // version.
        QTest::newRow("byte-order mark before the own version")
            << QByteArray(
                   "\xEF\xBB\xBF"
                   "2.3.0.0")
            << QString(QChar(0xFEFF)) + "2.3.0.0";
    }
    void anyOtherTextIsOffered() {
        QFETCH(QByteArray, site);
        QFETCH(QString, named);
        openAbout();
        checkSite(site, core::IDNO);
        QCOMPARE(desktop->boxes.size(), 1);
        QCOMPARE(
            desktop->boxes[0].text,
            "Existe uma Versão Mais nova deste Executável.\rEste exe: 2.3.0.0 - Atual: " + named +
                "\r\rDeseja Baixar o instalador Agora? Execute-o como administrador para "
                "atualização");
        QCOMPARE(desktop->boxes[0].caption, QString("Informação:"));
        QCOMPARE(desktop->boxes[0].flags,
                 core::MB_YESNO | core::MB_ICONQUESTION | core::MB_DEFBUTTON2);
        // No: nothing happens, the about box stays open.
        QVERIFY(desktop->openedUrls.isEmpty());
        QCOMPARE(desktop->quitRequests, 0);
        QVERIFY(Form2->isVisible());
    }

    // Yes ends the program through one quit request. The box closes as rejected, and no settings
    // file is written in the program directory.
    void yesOpensTheInstallerAndEndsWithoutSaving() {
        openAbout();
        checkSite("2.4.0.0", core::IDYES);
        QCOMPARE(desktop->openedUrls, QStringList{web->baseUrl() + "/downloads/InstaladorQRX.exe"});
        QCOMPARE(desktop->quitRequests, 1);
        QVERIFY(!Form2->isVisible());
        QCOMPARE(Form2->result(), int(QDialog::Rejected));
        QVERIFY(!QFile::exists(dir->path() + "/ini/QRX.ini"));
    }

    // A hang-up leaves no line to read, so the check reports an index error rather than any
    // version message.
    void unreachableSiteShowsTheIndexError() {
        openAbout();
        web->setRoute("/downloads/versaoQRX.php", QJsonArray{FakeWebServer::hangUp()});
        QTest::mouseClick(Form2->ui->Label4, Qt::LeftButton);
        QCOMPARE(desktop->errors, QStringList{"List index (0) out of bounds"});
        QVERIFY(desktop->boxes.isEmpty() && desktop->messages.isEmpty());
        QCOMPARE(desktop->quitRequests, 0);
        QVERIFY(Form2->isVisible());
    }
};

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
