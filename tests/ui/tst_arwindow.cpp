// The AR queue window: controls, the queue, the web server's verdicts, queue printing, panels.
// Requests go to the fake web server process; the print routine is observed through the
// window's print seam (and, once, the main window's real routine).

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimer>

#include "core/Error.h"
#include "ui/ArWindowFixture.h"
#include "ui/TcpBlockServer.h"
#include "ui/TelaPrincipal.h"
#include "ui_FfrmImpressaoAR.h"

namespace {
const QColor kLightGreen(145, 255, 145);
const QColor kRed(255, 0, 0);
}  // namespace

class TestArWindow : public QObject, ArWindowFixture {
    Q_OBJECT

    std::unique_ptr<TFrmImpressaoAR> w;
    QList<PrintCall> prints;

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
    void initTestCase() { startServer(); }
    void init() {
        setUp();
        prints.clear();
        makeWindow();
    }
    void cleanup() {
        w.reset();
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
        // The operator types at most 13 characters.
        QTest::keyClicks(w->ui->txtRegistro, "ABCDEFGHIJKLMNOP");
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
        QTest::newRow("connection closed, no answer")
            << FakeWebServer::hangUp() << false << "before";
        QTest::newRow("stalled, then closed") << FakeWebServer::stall(1.5) << false << "before";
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
        if (status == "before") {
            QCOMPARE(w->lblInfoText(), QString("Registro jt1 Já inserido nessa lista"));
        } else {
            QCOMPARE(w->lblInfoText(), status);
            QCOMPARE(statusColour(*w), queued ? kLightGreen : kRed);
        }
    }

    void unreachableServerChangesNothing() {
        core::setLumoServerHostOverride("http://127.0.0.1:1");  // nothing listens there
        queueCodes({"JT1"});
        QCOMPARE(queue(*w), QStringList());
        QCOMPARE(w->lblInfoText(), QString("AGUARDANDO LEITURA"));
        QCOMPARE(statusColour(*w), kLightGreen);
        w->ui->Lista->addItem("JT2");
        w->BitBtn1Click();
        QCOMPARE(queue(*w), QStringList{"JT2"});
        QVERIFY(prints.isEmpty());
        QCOMPARE(w->lblInfoText(), QString("AGUARDANDO LEITURA"));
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

    // An error from the print routine reaches the error dialog; the queue was already sent.
    void printRoutineErrorIsShown() {
        w->printRoutine = [](const QString&, int) {
            throw core::Error("\"x\" is an invalid integer");
        };
        w->ui->Lista->addItem("A1");
        QTest::mouseClick(w->ui->BitBtn1, Qt::LeftButton);
        QCOMPARE(desktop->errors, QStringList{"\"x\" is an invalid integer"});
        QCOMPARE(queue(*w), QStringList());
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
    }

    // Blocks as the listener hands them over (the TCP side is tested with real sockets).
    void receivedBlocks_data() {
        QTest::addColumn<QByteArrayList>("blocks");
        QTest::addColumn<QStringList>("asked");
        QTest::newRow("code with CR LF") << QByteArrayList{"JT1BR\r\n"} << QStringList{"JT1BR"};
        QTest::newRow("blank block ignored") << QByteArrayList{" \r\n\t\n"} << QStringList{};
        QTest::newRow("no line break: one code, trimmed")
            << QByteArrayList{"  JT2 BR "} << QStringList{"JT2 BR"};
        QTest::newRow("two codes in one read")
            << QByteArrayList{"JT3\r\nJT4\r\n"} << QStringList{"JT3", "JT4"};
        QTest::newRow("bare LF, bare CR, blank lines")
            << QByteArrayList{"A\n\n \nB\rC"} << QStringList{"A", "B", "C"};
        QTest::newRow("utf-8 code") << QByteArrayList{"Ç1\r\n"} << QStringList{"Ç1"};
    }
    void receivedBlocks() {
        QFETCH(QByteArrayList, blocks);
        QFETCH(QStringList, asked);
        w->ui->txtRegistro->setText("half-typed");
        for (const QByteArray& block : blocks) emit w->Server->dadosRecebidos(block);
        QList<QStringList> expected;
        for (const QString& code : asked) expected << QStringList{code};
        QCOMPARE(listas(), expected);
        QCOMPARE(queue(*w), asked);
        QCOMPARE(w->ui->txtRegistro->text(), asked.isEmpty() ? QString("half-typed") : QString());
    }

    void blockLongerThanTheFieldIsTakenWhole() {
        emit w->Server->dadosRecebidos("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
        QCOMPARE(queue(*w), QStringList{"ABCDEFGHIJKLMNOPQRSTUVWXYZ"});
    }

    // While a queue print is under way (its preview's event loop runs), codes that arrive are
    // held and handled after it in arrival order; no print starts inside another.
    void codesArrivingDuringAPrintWaitTheirTurn() {
        w->ui->chkImp->setChecked(true);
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
                    emit w->Server->dadosRecebidos("D4\r\n");
                    w->ui->txtRegistro->setText("E5");
                    w->txtRegistroKeyDown(Qt::Key_Return);
                    emit w->Server->dadosRecebidos("F6\r\nG7\r\n");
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
        QCOMPARE(maxDepth, 1);
        QCOMPARE(prints.size(), 2);
        QCOMPARE(listas(), (QList<QStringList>{{"A1"},
                                               {"B2"},
                                               {"C3"},
                                               {"A1", "B2", "C3"},
                                               {"D4"},
                                               {"E5"},
                                               {"F6"},
                                               {"D4", "E5", "F6"},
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
        emit w->Server->dadosRecebidos("B2\r\n");
        QCOMPARE(queue(*w), (QStringList{"A1", "B2"}));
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
