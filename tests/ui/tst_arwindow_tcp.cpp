// The AR window's listener on TCP port 2219, with real clients on 127.0.0.1 and the fake web
// server process answering the checks. Tests using the port hold the CTest lock "port2219".

#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <atomic>
#include <thread>

#include "ui/ArWindowFixture.h"
#include "ui/TcpBlockServer.h"
#include "ui_FfrmImpressaoAR.h"

namespace {

constexpr quint16 kPort = 2219;

std::unique_ptr<QTcpSocket> connectClient() {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, kPort);
    if (!socket->waitForConnected(5000)) return nullptr;
    return socket;
}

bool send(QTcpSocket& socket, const QByteArray& bytes) {
    socket.write(bytes);
    return socket.waitForBytesWritten(5000);
}

}  // namespace

class TestArWindowTcp : public QObject, ArWindowFixture {
    Q_OBJECT

    std::unique_ptr<TFrmImpressaoAR> w;
    QList<int> printTypes;

  private slots:
    void initTestCase() { startServer(); }
    void init() {
        setUp();
        printTypes.clear();
        w = std::make_unique<TFrmImpressaoAR>();
        w->printRoutine = [this](const QString&, int tipoRel) { printTypes << tipoRel; };
    }
    void cleanup() {
        w.reset();  // closes the listener and its connections
        tearDown();
    }

    void f5SwitchesTheListener() {
        QVERIFY(showAndFocus(*w));
        QTest::keyClick(w->ui->txtRegistro, Qt::Key_F5);
        QVERIFY(w->Server->Ativo());
        QVERIFY(connectClient());
        QTest::keyClick(w->ui->txtRegistro, Qt::Key_F5, Qt::ShiftModifier);
        QVERIFY(!w->Server->Ativo());
        QTcpSocket refused;
        refused.connectToHost(QHostAddress::LocalHost, kPort);
        QVERIFY(!refused.waitForConnected(2000));
        QTest::keyClick(w->ui->txtRegistro, Qt::Key_F5, Qt::ControlModifier);
        QVERIFY(w->Server->Ativo());
        QVERIFY(w->ui->txtRegistro->text().isEmpty());  // F5 types nothing into the field
        QVERIFY(desktop->errors.isEmpty());
        // Hiding and showing keeps it listening.
        w->hide();
        w->show();
        QVERIFY(w->Server->Ativo());
        QVERIFY(connectClient());
    }

    void portTakenShowsTheErrorAndStaysOff() {
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::AnyIPv4, kPort));
        QVERIFY(showAndFocus(*w));
        QTest::keyClick(w->ui->txtRegistro, Qt::Key_F5);
        QVERIFY(!w->Server->Ativo());
        QCOMPARE(desktop->errors.size(), 1);
        QVERIFY(desktop->errors[0].contains("2219"));
        squatter.close();
        QTest::keyClick(w->ui->txtRegistro, Qt::Key_F5);
        QVERIFY(w->Server->Ativo());
    }

    // Each client's writes, in order; the codes the web server is asked about, in any order
    // across clients. Nothing is ever sent back and the connections stay open.
    void realClients_data() {
        QTest::addColumn<QList<QByteArrayList>>("clients");
        QTest::addColumn<QStringList>("asked");
        QTest::newRow("code with CR LF")
            << QList<QByteArrayList>{{"JT100BR\r\n"}} << QStringList{"JT100BR"};
        QTest::newRow("blank block, then a code")
            << QList<QByteArrayList>{{" \r\n", "JT101BR\r\n"}} << QStringList{"JT101BR"};
        QTest::newRow("two codes in one write") << QList<QByteArrayList>{{"JT102BR\r\nJT103BR\r\n"}}
                                                << QStringList{"JT102BR", "JT103BR"};
        QTest::newRow("several clients at once")
            << QList<QByteArrayList>{{"A1\r\n", "A2\r\n"}, {"B1\r\n"}, {"C1\n", "C2"}}
            << QStringList{"A1", "A2", "B1", "C1", "C2"};
    }
    void realClients() {
        QFETCH(QList<QByteArrayList>, clients);
        QFETCH(QStringList, asked);
        w->Server->Ativar();
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (qsizetype i = 0; i < clients.size(); ++i) {
            sockets.push_back(connectClient());
            QVERIFY(sockets.back());
        }
        // Interleave the clients' writes; give the window time between writes of one client so
        // that separate writes stay separate reads.
        for (qsizetype step = 0;; ++step) {
            bool any = false;
            for (qsizetype i = 0; i < clients.size(); ++i) {
                if (step >= clients[i].size()) continue;
                any = true;
                QVERIFY(send(*sockets[i], clients[i][step]));
            }
            if (!any) break;
            QTest::qWait(150);
        }
        QTRY_COMPARE(queue(*w).size(), asked.size());
        QStringList seen;
        for (const QStringList& lista : listas()) seen << lista;
        seen.sort();
        asked.sort();
        QCOMPARE(seen, asked);
        QStringList queued = queue(*w);
        queued.sort();
        QCOMPARE(queued, asked);
        for (auto& socket : sockets) {
            QVERIFY(!socket->waitForReadyRead(100));
            QCOMPARE(socket->bytesAvailable(), 0);
            QCOMPARE(socket->state(), QAbstractSocket::ConnectedState);
        }
    }

    // Load: 20 clients at once, 50 distinct codes each, automatic printing on, and a print that
    // spins an event loop as a preview does. Every code is asked about exactly once, and the
    // queue requests plus what is left in the queue hold every code exactly once.
    void twentyClientsFiftyCodesEach() {
        constexpr int kClients = 20, kCodes = 50;
        w->ui->chkImp->setChecked(true);
        int nested = 0, maxNested = 0;
        w->printRoutine = [&](const QString&, int tipoRel) {
            maxNested = std::max(maxNested, ++nested);
            printTypes << tipoRel;
            QEventLoop preview;
            QTimer::singleShot(2, &preview, &QEventLoop::quit);
            preview.exec();
            --nested;
        };
        w->Server->Ativar();
        QStringList all;
        for (int c = 0; c < kClients; ++c)
            for (int i = 0; i < kCodes; ++i)
                all << QString("C%1N%2").arg(c, 2, 10, QChar('0')).arg(i, 3, 10, QChar('0'));

        std::atomic<int> failures{0};
        QElapsedTimer clock;
        clock.start();
        std::vector<std::thread> threads;
        for (int c = 0; c < kClients; ++c) {
            threads.emplace_back([c, &failures] {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, kPort);
                if (!socket.waitForConnected(10000)) {
                    ++failures;
                    return;
                }
                for (int i = 0; i < kCodes; ++i) {
                    const QByteArray line = QString("C%1N%2\r\n")
                                                .arg(c, 2, 10, QChar('0'))
                                                .arg(i, 3, 10, QChar('0'))
                                                .toLatin1();
                    socket.write(line);
                    if (!socket.waitForBytesWritten(10000)) ++failures;
                }
                // Stay connected until the window has surely read everything.
                socket.waitForReadyRead(500);
                socket.disconnectFromHost();
                if (socket.state() != QAbstractSocket::UnconnectedState)
                    socket.waitForDisconnected(5000);
            });
        }

        auto accounted = [&] {
            QStringList codes = queue(*w);
            for (const QStringList& lista : listas())
                if (lista.size() > 1) codes << lista;
            return codes;
        };
        QTRY_VERIFY_WITH_TIMEOUT(accounted().size() >= all.size() && !w->isPrinting(), 180000);
        const qint64 elapsed = clock.elapsed();
        for (std::thread& t : threads) t.join();
        QCOMPARE(failures.load(), 0);
        qInfo("AR listener load: %d clients x %d codes handled in %lld ms (%.2f ms per code)",
              kClients, kCodes, static_cast<long long>(elapsed),
              double(elapsed) / (kClients * kCodes));

        QStringList asked, printed;
        int queueRequests = 0;
        for (const QStringList& lista : listas()) {
            if (lista.size() == 1) {
                asked << lista;
            } else {
                QVERIFY(lista.size() >= 3);
                printed << lista;
                ++queueRequests;
            }
        }
        QStringList expected = all;
        expected.sort();
        asked.sort();
        QCOMPARE(asked, expected);  // each code asked about exactly once
        QStringList accountedCodes = printed + queue(*w);
        accountedCodes.sort();
        QCOMPARE(accountedCodes, expected);  // none lost, none twice
        QCOMPARE(printTypes.size(), queueRequests);
        QCOMPARE(maxNested, 1);
        QVERIFY(queue(*w).size() < 3);
    }
};

QTEST_MAIN(TestArWindowTcp)
#include "tst_arwindow_tcp.moc"
