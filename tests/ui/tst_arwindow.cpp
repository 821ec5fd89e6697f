// The AR queue window: controls, the queue, the web server's verdicts, queue printing, panels.
// Requests go to the fake web server process; the print routine is observed through the
// window's print seam, and the main window's real routine (previewing, and printing on a
// private scheduler's queue that refuses the job).

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>
#include <thread>

#include "PrinterQueues.h"
#include "RefusedPrint.h"
#include "common/HostileServer.h"
#include "core/Error.h"
#include "ui/ArWindowFixture.h"
#include "ui/TcpBlockServer.h"
#include "ui/TelaPrincipal.h"
#include "ui_FfrmImpressaoAR.h"
#include "ui_TelaPrincipal.h"

namespace {
const QColor kLightGreen(145, 255, 145);
const QColor kRed(255, 0, 0);
}  // namespace

class TestArWindow : public QObject, ArWindowFixture {
    Q_OBJECT

    std::unique_ptr<TFrmImpressaoAR> w;
    QList<PrintCall> prints;
    std::unique_ptr<HostileServer> hostile;
    PrinterQueues queues;

    // A window whose queue prints are recorded instead of printed.
    void makeWindow() {
        w = std::make_unique<TFrmImpressaoAR>();
        w->printRoutine = [this](const QString& fileName, int tipoRel) {
            QFile job(fileName);
            job.open(QIODevice::ReadOnly);
            prints << PrintCall{fileName, tipoRel, job.readAll()};
        };
    }
    void queueCodes(const QStringList& codes) {
        for (const QString& code : codes) {
            w->ui->txtRegistro->setText(code);
            w->txtRegistroKeyDown(Qt::Key_Return);
        }
    }

  private slots:
    void initTestCase() {
        startServer();
        hostile = std::make_unique<HostileServer>(20);
        QString why;
        QVERIFY2(queues.start({"Escritorio"}, &why), qPrintable(why));
    }
    void init() {
        setUp();
        prints.clear();
        makeWindow();
    }
    void cleanup() {
        w.reset();
        core::setArRequestLimitsOverride(0, 0);
        tearDown();
    }

    void controlsAsCreated() {
        QCOMPARE(w->windowTitle(), QString("Impressão de AR"));
        QCOMPARE(w->centralWidget()->size(), QSize(392, 316));
        QVERIFY(!(w->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(w->windowFlags() & Qt::WindowCloseButtonHint);
        QCOMPARE(w->ui->Paineis->currentWidget(), w->ui->PainelPrincipal);
        QCOMPARE(w->lblInfoText(), QString("AGUARDANDO LEITURA"));
        QCOMPARE(statusColour(*w), kLightGreen);
        QCOMPARE(w->ui->lblInfo->size(), QSize(338, 48));
        QVERIFY(w->ui->lblInfo->wordWrap() && w->ui->lblInfo->font().bold());
        QCOMPARE(w->ui->chkImp->text(), QString("Imprimir a cada 3 registros"));
        QVERIFY(!w->ui->chkImp->isChecked());
        QCOMPARE(w->ui->cmbAR->count(), 2);
        QCOMPARE(w->ui->cmbAR->itemText(0), QString("AR Comum"));
        QCOMPARE(w->ui->cmbAR->itemText(1), QString("AR Digital"));
        QCOMPARE(w->ui->cmbAR->currentIndex(), 0);
        QVERIFY(!w->ui->cmbAR->isEditable());
        QCOMPARE(w->ui->BitBtn1->text(), QString("Imprimir Fila"));
        QCOMPARE(w->ui->BitBtn4->text(), QString("Remover"));
        QCOMPARE(w->ui->BitBtn2->text(), QString("OK"));
        QCOMPARE(w->ui->BitBtn3->text(), QString("Cancelar"));
        QCOMPARE(w->ui->Label7->text(), QString("Configurações do Lumo"));
        QCOMPARE(w->ui->txtPwd->echoMode(), QLineEdit::Password);
        QVERIFY(w->ui->rdgSistema->isHidden() && w->ui->Label6->isHidden() &&
                w->ui->txtUrl->isHidden());
        QCOMPARE(w->ui->rdgSistema->title(), QString("Sistema"));
        QCOMPARE(w->rdgSistemaIndex(), 0);
        QCOMPARE(w->ui->MenuItem1->title(), QString("Menu"));
        QCOMPARE(w->ui->MenuItem1->actions(), QList<QAction*>{w->ui->MenuItem2});
        QCOMPARE(w->ui->MenuItem2->text(), QString("Configurações"));
        QVERIFY(!w->Server->Ativo());
        QVERIFY(w->ui->Lista->count() == 0);
    }

    void typedCodeIsCheckedAndQueued() {
        QVERIFY(showAndFocus(*w));
        typeCode(*w, "  jt123 ");
        QCOMPARE(listas(), (QList<QStringList>{{"jt123"}}));
        QCOMPARE(queue(*w), QStringList{"jt123"});
        QCOMPARE(w->lblInfoText(), QString("OK! Aguardando Nova Leitura"));
        QCOMPARE(statusColour(*w), kLightGreen);
        QVERIFY(w->ui->txtRegistro->text().isEmpty());
        // The operator types at most 13 characters, and a paste keeps what fits.
        QTest::keyClicks(w->ui->txtRegistro, "ABCDEFGHIJKLMNOP");
        QCOMPARE(w->ui->txtRegistro->text(), QString("ABCDEFGHIJKLM"));
        w->ui->txtRegistro->clear();
        QTest::keyClicks(w->ui->txtRegistro, "AB");
        QGuiApplication::clipboard()->setText("CDEFGHIJKLMNOPQRSTUVWXYZ");
        QTest::keyClick(w->ui->txtRegistro, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(w->ui->txtRegistro->text(), QString("ABCDEFGHIJKLM"));
    }

    void codeAlreadyQueuedAsksNothing() {
        queueCodes({"JT1BR"});
        web->clearRequests();
        queueCodes({"jt1br"});
        QCOMPARE(web->requests().size(), 0);
        QCOMPARE(queue(*w), QStringList{"JT1BR"});
        QCOMPARE(w->lblInfoText(), QString("Registro jt1br Já inserido nessa lista"));
        QCOMPARE(statusColour(*w), kRed);
        QVERIFY(w->ui->txtRegistro->text().isEmpty());
    }

    // Refusals and failures: the code stays out; only a status other than 200 says why.
    void verdicts_data() {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<QString>("status");
        QTest::newRow("200 with an empty body")
            << FakeWebServer::answer("") << true << "OK! Aguardando Nova Leitura";
        QTest::newRow("404 with its reason") << refuse(404, "Registro nao encontrado") << false
                                             << "Registro: JT9\rRegistro nao encontrado";
        QTest::newRow("500") << refuse(500, "Internal Server Error") << false
                             << "Registro: JT9\rInternal Server Error";
        // The status text is the system's 8-bit text (UTF-8), not Latin-1.
        QTest::newRow("404 with a UTF-8 reason")
            << QJsonObject{{"raw_b64", QString::fromLatin1(
                                           QByteArray("HTTP/1.0 404 N\xC3\xA3o encontrado\r\n\r\n")
                                               .toBase64())}}
            << false << "Registro: JT9\rNão encontrado";
        // No answer: the reason is shown rather than the previous code's verdict.
        QTest::newRow("connection closed, no answer")
            << FakeWebServer::hangUp() << false << "Registro: JT9\rResposta incompleta do servidor";
        QTest::newRow("stalled, then closed") << FakeWebServer::stall(1.5) << false
                                              << "Registro: JT9\rResposta incompleta do servidor";
    }
    void verdicts() {
        QFETCH(QJsonObject, answer);
        QFETCH(bool, queued);
        QFETCH(QString, status);
        queueCodes({"JT1"});
        queueCodes({"jt1"});  // red duplicate message as the status "before"
        answers({answer});
        queueCodes({" JT9\t"});
        QCOMPARE(listas().last(), QStringList{"JT9"});
        QCOMPARE(queue(*w).contains("JT9"), queued);
        QVERIFY(w->ui->txtRegistro->text().isEmpty());
        QCOMPARE(w->lblInfoText(), status);
        QCOMPARE(statusColour(*w), queued ? kLightGreen : kRed);
    }

    // A server that cannot be reached: the check shows why in red; the queue request shows
    // nothing and keeps the queue.
    void unreachableServer_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("reason");
        QTest::newRow("nothing listens") << "http://127.0.0.1:1"
                                         << "Sem resposta do servidor";
        QTest::newRow("name does not resolve") << "http://lumo.invalid"
                                               << "Servidor não encontrado";
    }
    void unreachableServer() {
        QFETCH(QString, host);
        QFETCH(QString, reason);
        core::setLumoServerHostOverride(host);
        queueCodes({"JT1"});
        QCOMPARE(queue(*w), QStringList());
        QCOMPARE(w->lblInfoText(), "Registro: JT1\r" + reason);
        QCOMPARE(statusColour(*w), kRed);
        w->ui->Lista->addItem("JT2");
        queueCodes({"jt2"});  // red duplicate message, kept by the failed queue request
        w->BitBtn1Click();
        QCOMPARE(queue(*w), QStringList{"JT2"});
        QVERIFY(prints.isEmpty());
        QCOMPARE(w->lblInfoText(), QString("Registro jt2 Já inserido nessa lista"));
        QVERIFY(!QFile::exists("TempImp.qrx"));
    }

    // Peers that misbehave: each request ends within its limits, a status 200 accepts the code
    // whatever its body does, a queue request whose job does not arrive whole writes no job and
    // keeps the queue, and the window takes the next code as usual.
    void hostilePeers_data() {
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<QString>("status");
        const QString ok = "OK! Aguardando Nova Leitura";
        QTest::newRow("stall after accept") << "stall"
                                            << "Registro: JT9\rTempo de espera esgotado";
        QTest::newRow("headers, then stall") << "head_stall" << ok;
        QTest::newRow("body at 2 bytes a second") << "slow_body" << ok;
        QTest::newRow("endless body") << "endless" << ok;
        QTest::newRow("reset mid-body") << "reset" << ok;
        QTest::newRow("body cut short") << "cut_short" << ok;
        QTest::newRow("no HTTP") << "not_http"
                                 << "Registro: JT9\rResposta inválida do servidor";
    }
    void hostilePeers() {
        QFETCH(QString, behaviour);
        QFETCH(QString, status);
        core::setArRequestLimitsOverride(1000, 3000);
        core::setLumoServerHostOverride(hostile->url(behaviour));
        w->ui->Lista->addItem("A1");
        queueCodes({"JT9"});
        QCOMPARE(w->lblInfoText(), status);
        const QStringList queued = queue(*w);
        QCOMPARE(queued, status.startsWith("OK") ? QStringList({"A1", "JT9"}) : QStringList{"A1"});
        QTest::mouseClick(w->ui->BitBtn1, Qt::LeftButton);
        QCOMPARE(queue(*w), queued);
        QVERIFY(!QFile::exists("TempImp.qrx"));
        QVERIFY(prints.isEmpty());
        QVERIFY(desktop->errors.isEmpty());
        QCOMPARE(hostile->served(behaviour), 2);
        // The window goes on as usual.
        core::setLumoServerHostOverride(web->baseUrl());
        queueCodes({"JT10"});
        QCOMPARE(queue(*w), queued + QStringList{"JT10"});
        QCOMPARE(w->lblInfoText(), QString("OK! Aguardando Nova Leitura"));
    }

    // While a request blocks the window, the wait cursor shows; afterwards it is gone.
    void waitCursorWhileARequestBlocks() {
        core::setArRequestLimitsOverride(1000, 3000);
        core::setLumoServerHostOverride(hostile->url("stall"));
        std::atomic<int> shapeDuringRequest{-1};
        std::thread observer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));  // mid-request
            const QCursor* cursor = QGuiApplication::overrideCursor();
            shapeDuringRequest = cursor ? int(cursor->shape()) : -2;
        });
        queueCodes({"JT1"});
        observer.join();
        QCOMPARE(shapeDuringRequest.load(), int(Qt::WaitCursor));
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // Texts from outside are shown as they are: markup in a received code is no picture.
    void statusLineShowsPlainText() {
        QImage picture(60, 16, QImage::Format_RGB32);
        const QColor marker(10, 200, 30);
        picture.fill(marker);
        const QString file = dir->filePath("picture.png");
        QVERIFY(picture.save(file));
        answers({refuse(404, "Not Found")});
        w->show();
        const QString code = "<img src=\"" + file + "\">";
        w->ServerRecebeDados(code.toUtf8());
        QCOMPARE(w->lblInfoText(), "Registro: " + code + "\rNot Found");
        const QImage shown = w->ui->lblInfo->grab().toImage();
        int markerPixels = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (shown.pixelColor(x, y) == marker) ++markerPixels;
        QCOMPARE(markerPixels, 0);
    }

    void returnInAnEmptyFieldAsksAboutAnEmptyCode() {
        QVERIFY(showAndFocus(*w));
        QTest::keyClick(w->ui->txtRegistro, Qt::Key_Return);
        QCOMPARE(listas(), (QList<QStringList>{{""}}));
        QCOMPARE(queue(*w), QStringList{""});
    }

    // Ticked: every third accepted code prints the whole queue with the kind's report type.
    void automaticPrintEveryThirdCode_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("tipoRel");
        QTest::newRow("AR Comum") << 0 << 5;
        QTest::newRow("AR Digital") << 1 << 2;
        QTest::newRow("no kind chosen") << -1 << 0;
    }
    void automaticPrintEveryThirdCode() {
        QFETCH(int, kind);
        QFETCH(int, tipoRel);
        {
            QFile old("TempImp.qrx");  // an earlier job is overwritten
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old job, longer than the new one");
        }
        w->ui->chkImp->setChecked(true);
        w->ui->cmbAR->setCurrentIndex(kind);
        acceptEverything("<qrx>job \xC3\xA7</qrx>\r\n");
        queueCodes({"C1", "A2"});
        QVERIFY(prints.isEmpty());
        queueCodes({"B3"});
        QCOMPARE(listas(), (QList<QStringList>{{"C1"}, {"A2"}, {"B3"}, {"C1", "A2", "B3"}}));
        QCOMPARE(queue(*w), QStringList());
        QFile job("TempImp.qrx");
        QVERIFY(job.open(QIODevice::ReadOnly));
        QCOMPARE(job.readAll(), QByteArray("<qrx>job \xC3\xA7</qrx>\r\n"));
        if (tipoRel == 0) {
            QVERIFY(prints.isEmpty());
        } else {
            QCOMPARE(prints.size(), 1);
            QCOMPARE(prints[0].fileName, QString("TempImp.qrx"));
            QCOMPARE(prints[0].tipoRel, tipoRel);
            QCOMPARE(prints[0].job, QByteArray("<qrx>job \xC3\xA7</qrx>\r\n"));
        }
        queueCodes({"D4", "E5"});
        QCOMPARE(queue(*w), (QStringList{"D4", "E5"}));
    }

    void untickedQueueWaitsForImprimirFila() {
        queueCodes({"A1", "A2", "A3", "A4"});
        QVERIFY(prints.isEmpty());
        QCOMPARE(queue(*w).size(), 4);
        QTest::mouseClick(w->ui->BitBtn1, Qt::LeftButton);
        QCOMPARE(listas().last(), (QStringList{"A1", "A2", "A3", "A4"}));
        QCOMPARE(prints.size(), 1);
        QCOMPARE(queue(*w), QStringList());
    }

    void failedQueueRequestKeepsQueueAndRetries() {
        {
            QFile old("TempImp.qrx");
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("earlier job");
        }
        w->ui->chkImp->setChecked(true);
        answers({FakeWebServer::answer("ok"), FakeWebServer::answer("ok"),
                 FakeWebServer::answer("ok"), refuse(404, "Not Found"), FakeWebServer::answer("ok"),
                 FakeWebServer::answer("the job")});
        queueCodes({"A1", "A2", "A3"});
        QCOMPARE(queue(*w), (QStringList{"A1", "A2", "A3"}));
        QCOMPARE(w->lblInfoText(), QString("Registro: \rNot Found"));
        QCOMPARE(statusColour(*w), kRed);
        QVERIFY(prints.isEmpty());
        QFile job("TempImp.qrx");
        QVERIFY(job.open(QIODevice::ReadOnly));
        QCOMPARE(job.readAll(), QByteArray("earlier job"));
        job.close();
        queueCodes({"A4"});  // the next accepted code tries the whole queue again
        QCOMPARE(listas().last(), (QStringList{"A1", "A2", "A3", "A4"}));
        QCOMPARE(queue(*w), QStringList());
        QCOMPARE(prints.size(), 1);
        QCOMPARE(prints[0].job, QByteArray("the job"));
    }

    void emptyQueueShowsTheMessageAndSendsNothing() {
        {
            QFile old("TempImp.qrx");
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("earlier job");
        }
        QTest::mouseClick(w->ui->BitBtn1, Qt::LeftButton);
        QCOMPARE(desktop->messages, QStringList{"Nenhum registro na fila de Impressão"});
        QCOMPARE(web->requests().size(), 0);
        QVERIFY(prints.isEmpty());
    }

    void jobThatCannotBeWrittenKeepsTheQueue() {
        QVERIFY(QDir().mkdir("TempImp.qrx"));  // a directory where the job file should go
        w->ui->Lista->addItems({"A1", "A2"});
        w->BitBtn1Click();
        QCOMPARE(queue(*w), (QStringList{"A1", "A2"}));
        QVERIFY(prints.isEmpty());
        QVERIFY(desktop->errors.isEmpty());
    }

    // An error from the print routine reaches the error dialog; the queue was sent, but nothing
    // printed: it keeps its codes, and the status line turns red with the error.
    void printRoutineErrorIsShown() {
        w->printRoutine = [](const QString&, int) {
            throw core::Error("\"x\" is an invalid integer");
        };
        w->ui->Lista->addItems({"A1", "A2"});
        QTest::mouseClick(w->ui->BitBtn1, Qt::LeftButton);
        QCOMPARE(desktop->errors, QStringList{"\"x\" is an invalid integer"});
        QCOMPARE(listas(), (QList<QStringList>{{"A1", "A2"}}));
        QCOMPARE(queue(*w), (QStringList{"A1", "A2"}));
        QCOMPARE(w->lblInfoText(), QString("\"x\" is an invalid integer"));
        QCOMPARE(statusColour(*w), kRed);
        queueCodes({"a2"});  // still queued: a duplicate
        QCOMPARE(w->lblInfoText(), QString("Registro a2 Já inserido nessa lista"));
    }

    // The third code prints the queue straight away through the main window's routine, on an
    // office queue that does not take the job: the error with the system's reason, the three
    // codes stay queued and the status line does not say all is well; the next code tries the
    // whole queue again.
    // One kind of refusal here: the print routine's tests run all three.
    void refusedQueuePrintKeepsTheQueue_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("queue rejecting jobs") << int(RefusedPrint::Rejecting);
    }
    void refusedQueuePrintKeepsTheQueue() {
        QFETCH(int, kind);
        QFile sample(FIXTURES_DIR "/sample-ar.qrx");
        QVERIFY(sample.open(QIODevice::ReadOnly));
        acceptEverything(sample.readAll());
        RefusedPrint refused(RefusedPrint::Kind(kind), "Escritorio", {"Escritorio"});
        QVERIFY(refused.ok());
        desktop->printers = refused.listed();
        TfrmPrincipal main;
        main.DiretoLaser = true;
        main.ui->lst_implazer->setCurrentIndex(refused.listed().indexOf(refused.queue()));
        w->printRoutine = [&main](const QString& fileName, int tipoRel) {
            main.ImprimeArquivo(fileName, tipoRel);
        };
        w->ui->chkImp->setChecked(true);
        QVERIFY(refused.refuse());
        queueCodes({"JT1", "JT2", "JT3"});
        QCOMPARE(listas().last(), (QStringList{"JT1", "JT2", "JT3"}));
        QCOMPARE(desktop->errors.size(), 1);
        QVERIFY2(desktop->errors[0].startsWith(
                     QString("A impressora %1 não aceitou o trabalho de impressão. ")
                         .arg(refused.queue())),
                 qPrintable(desktop->errors[0]));
        QCOMPARE(queue(*w), (QStringList{"JT1", "JT2", "JT3"}));
        QCOMPARE(w->lblInfoText(), desktop->errors[0]);
        QCOMPARE(statusColour(*w), kRed);
        QCOMPARE(desktop->quitRequests, 0);

        queueCodes({"JT4"});
        QCOMPARE(listas().last(), (QStringList{"JT1", "JT2", "JT3", "JT4"}));
        QCOMPARE(desktop->errors.size(), 2);
        QCOMPARE(queue(*w), (QStringList{"JT1", "JT2", "JT3", "JT4"}));
    }

    // After a refused print, a good print of the queue says that all is well again; a red text
    // that is no print failure (a duplicate code) stays, as a good print leaves the line alone.
    void aGoodPrintReplacesTheFailureText_data() {
        QTest::addColumn<bool>("failFirst");
        QTest::addColumn<QString>("status");
        QTest::newRow("after a refused print") << true << "OK! Aguardando Nova Leitura";
        QTest::newRow("after a duplicate code") << false << "Registro a1 Já inserido nessa lista";
    }
    void aGoodPrintReplacesTheFailureText() {
        QFETCH(bool, failFirst);
        QFETCH(QString, status);
        int calls = 0;
        w->printRoutine = [&](const QString&, int) {
            if (++calls == 1 && failFirst)
                throw core::Error("A impressora Escritorio não aceitou o trabalho de impressão.");
        };
        w->ui->Lista->addItems({"A1", "A2"});
        if (!failFirst) queueCodes({"a1"});
        QTest::mouseClick(w->ui->BitBtn1, Qt::LeftButton);
        QCOMPARE(queue(*w), failFirst ? QStringList({"A1", "A2"}) : QStringList());
        QCOMPARE(statusColour(*w), kRed);
        if (failFirst) QTest::mouseClick(w->ui->BitBtn1, Qt::LeftButton);
        QCOMPARE(queue(*w), QStringList());
        QCOMPARE(w->lblInfoText(), status);
        QCOMPARE(statusColour(*w), failFirst ? kLightGreen : kRed);
    }

    void removerDeletesTheSelectedItemOnly() {
        w->ui->Lista->addItems({"A1", "A2", "A3"});
        queueCodes({"a1"});  // red status, kept by "Remover"
        QTest::mouseClick(w->ui->BitBtn4, Qt::LeftButton);
        QCOMPARE(queue(*w), (QStringList{"A1", "A2", "A3"}));
        w->ui->Lista->setCurrentRow(1);
        web->clearRequests();
        QTest::mouseClick(w->ui->BitBtn4, Qt::LeftButton);
        QCOMPARE(queue(*w), (QStringList{"A1", "A3"}));
        QCOMPARE(web->requests().size(), 0);
        QCOMPARE(w->lblInfoText(), QString("Registro a1 Já inserido nessa lista"));
        // Nothing is selected after a removal: a second press deletes nothing.
        QVERIFY(w->ui->Lista->selectedItems().isEmpty());
        QTest::mouseClick(w->ui->BitBtn4, Qt::LeftButton);
        QCOMPARE(queue(*w), (QStringList{"A1", "A3"}));
        // A removed code may be queued again; the others still count as queued.
        queueCodes({"a2", "a3"});
        QCOMPARE(queue(*w), (QStringList{"A1", "A3", "a2"}));
        QCOMPARE(w->lblInfoText(), QString("Registro a3 Já inserido nessa lista"));
    }

    // Codes as the listener hands them over (its framing is tested with real sockets).
    void receivedCodes_data() {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<QString>("asked");
        QTest::newRow("blank ignored") << QByteArray(" \t\x01") << "";
        QTest::newRow("trimmed") << QByteArray("  JT2 BR ") << "JT2 BR";
        QTest::newRow("utf-8") << QByteArray("Ç1") << "Ç1";
        QTest::newRow("longer than the typing limit: whole")
            << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ") << "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    }
    void receivedCodes() {
        QFETCH(QByteArray, received);
        QFETCH(QString, asked);
        w->ui->txtRegistro->setText("half-typed");
        w->ServerRecebeDados(received);
        QCOMPARE(listas(), asked.isEmpty() ? QList<QStringList>{} : QList<QStringList>{{asked}});
        QCOMPARE(queue(*w), asked.isEmpty() ? QStringList() : QStringList{asked});
        QCOMPARE(w->ui->txtRegistro->text(), asked.isEmpty() ? QString("half-typed") : QString());
        QCOMPARE(w->ui->txtRegistro->maxLength(), 13);  // the typing limit is back
    }

    // While a queue print is under way (its preview's event loop runs), codes that arrive wait:
    // typed ones in arrival order, then those of the network in theirs; no print starts inside
    // another.
    void codesArrivingDuringAPrintWaitTheirTurn() {
        w->ui->chkImp->setChecked(true);
        const std::unique_ptr<QTcpSocket> client = connectClient(*w);
        QVERIFY(client);
        int depth = 0, maxDepth = 0;
        int requestsDuringFirstPrint = -1;
        w->printRoutine = [&](const QString&, int tipoRel) {
            ++depth;
            maxDepth = std::max(maxDepth, depth);
            prints << PrintCall{"TempImp.qrx", tipoRel, {}};
            if (prints.size() == 1) {
                const int before = web->requests().size();
                QEventLoop preview;  // stands for the modal preview
                QTimer::singleShot(0, w.get(), [&] {
                    send(*client, "D4\r\n");
                    w->ui->txtRegistro->setText("E5");
                    w->txtRegistroKeyDown(Qt::Key_Return);
                    send(*client, "F6\r\nG7\r\n");
                });
                QTimer::singleShot(200, &preview, &QEventLoop::quit);
                preview.exec();
                requestsDuringFirstPrint = web->requests().size() - before;
                QVERIFY(w->isPrinting());
            }
            --depth;
        };
        queueCodes({"A1", "B2", "C3"});
        QCOMPARE(requestsDuringFirstPrint, 0);
        QTRY_COMPARE(queue(*w), QStringList{"G7"});
        QCOMPARE(maxDepth, 1);
        QCOMPARE(prints.size(), 2);
        QCOMPARE(listas(), (QList<QStringList>{{"A1"},
                                               {"B2"},
                                               {"C3"},
                                               {"A1", "B2", "C3"},
                                               {"E5"},
                                               {"D4"},
                                               {"F6"},
                                               {"E5", "D4", "F6"},
                                               {"G7"}}));
        QCOMPARE(queue(*w), QStringList{"G7"});
        QVERIFY(!w->isPrinting());
    }

    void panelsSwitch() {
        w->ui->MenuItem2->trigger();
        QCOMPARE(w->ui->Paineis->currentWidget(), w->ui->PainelConfig);
        w->ui->txtPwd->setText("nova senha");
        QTest::mouseClick(w->ui->BitBtn3, Qt::LeftButton);
        QCOMPARE(w->ui->Paineis->currentWidget(), w->ui->PainelPrincipal);
        QVERIFY(!QFile::exists(iniPath()));  // "Cancelar" writes nothing
        // The typed account goes out with the next request.
        w->ui->txtUsr->setText(" loja ");
        queueCodes({"A1"});
        QCOMPARE(lastField("Usr"), QString("loja"));
        QCOMPARE(lastField("Pwd"), QString("nova senha"));
        w->ui->MenuItem2->trigger();
        QCOMPARE(w->ui->txtPwd->text(), QString("nova senha"));  // opening loads nothing
        QTest::mouseClick(w->ui->BitBtn2, Qt::LeftButton);
        QCOMPARE(w->ui->Paineis->currentWidget(), w->ui->PainelPrincipal);
        QVERIFY(QFile::exists(iniPath()));
    }

    // The close box hides the window; it keeps its queue and goes on taking codes.
    void closingHidesAndKeepsWorking() {
        w->show();
        queueCodes({"A1"});
        QVERIFY(w->close());
        QVERIFY(!w->isVisible());
        QVERIFY(FrmImpressaoAR == w.get());
        const std::unique_ptr<QTcpSocket> client = connectClient(*w);
        QVERIFY(client && send(*client, "B2\r\n"));
        QTRY_COMPARE(queue(*w), (QStringList{"A1", "B2"}));
        w->show();
        QCOMPARE(queue(*w), (QStringList{"A1", "B2"}));
    }

    // Without a seam: the main window's print routine gets the saved job with type 5.
    void queuePrintReachesTheMainWindowsPrintRoutine() {
        desktop->printers = {"Escritorio"};
        QFile sample(FIXTURES_DIR "/sample-ar.qrx");
        QVERIFY(sample.open(QIODevice::ReadOnly));
        const QByteArray job = sample.readAll();
        TfrmPrincipal main;
        w.reset();
        main.MenuItem13Click();
        QVERIFY(FrmImpressaoAR && FrmImpressaoAR->isVisible());
        std::unique_ptr<TFrmImpressaoAR> owned(FrmImpressaoAR);
        acceptEverything(job);
        owned->ui->Lista->addItems({"JT1", "JT2"});
        QTest::mouseClick(owned->ui->BitBtn1, Qt::LeftButton);
        QVERIFY2(desktop->errors.isEmpty(), qPrintable(desktop->errors.join('\n')));
        QCOMPARE(queue(*owned), QStringList());
        QVERIFY(!main.Memo2Lines.isEmpty());  // the job was converted
        QCOMPARE(desktop->previews, 1);       // and previewed (no direct printing set)
    }
};

QTEST_MAIN(TestArWindow)
#include "tst_arwindow.moc"
