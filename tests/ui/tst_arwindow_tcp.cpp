// The AR window's TCP listener with real clients on 127.0.0.1: framing per connection, its
// bounds (line length, connections, backlog), descriptor shortage, one code per event loop
// turn, and a load run whose full size is switched on with AR_LOAD_FULL=1. Only the first
// test uses the fixed port 2219 (CTest lock "port2219"); the others listen on a free port.

#include <sys/resource.h>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "ui/ArWindowFixture.h"
#include "ui/TcpBlockServer.h"
#include "ui_FfrmImpressaoAR.h"

namespace {

// How long a step that needs the listener's turn may take on a loaded machine.
constexpr int kPeerWaitMs = 30000;

// Peak resident memory of this process so far, in MiB (Linux).
double peakRssMiB() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

// One write of a client; readFirst: the next write waits until the listener has read this one.
struct Write {
    QByteArray bytes;
    bool readFirst = false;
};

// Everything the listener hands over, taken as soon as it is there.
struct Collector {
    QByteArrayList codes;
    explicit Collector(TcpBlockServer& server) {
        QObject::connect(&server, &TcpBlockServer::codesWaiting, &server, [this, &server] {
            while (server.hasCode()) codes << server.takeCode();
        });
    }
};

using Clients = std::vector<std::unique_ptr<QTcpSocket>>;

// Takes every place of a listener left after the clients it holds with connections that send
// nothing, oldest first; false when one does not connect, or the listener does not hold them
// all, in time.
bool fillEveryPlace(const TcpBlockServer& server, Clients* clients) {
    while (clients->size() < size_t(TcpBlockServer::kMaxConnections)) {
        clients->push_back(std::make_unique<QTcpSocket>());
        QTcpSocket& client = *clients->back();
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        if (!QTest::qWaitFor([&] { return client.state() == QAbstractSocket::ConnectedState; },
                             kPeerWaitMs))
            return false;
    }
    return QTest::qWaitFor(
        [&] { return server.connectionCount() == TcpBlockServer::kMaxConnections; }, kPeerWaitMs);
}

std::unique_ptr<QTcpSocket> connectTo(const TcpBlockServer& server) {
    auto client = std::make_unique<QTcpSocket>();
    client->connectToHost(QHostAddress::LocalHost, server.serverPort());
    if (!client->waitForConnected(kPeerWaitMs)) return nullptr;
    return client;
}

}  // namespace

Q_DECLARE_METATYPE(QList<Write>)

class TestArWindowTcp : public QObject, ArWindowFixture {
    Q_OBJECT

    std::unique_ptr<TFrmImpressaoAR> w;

  private slots:
    void initTestCase() { startServer(); }
    void init() {
        setUp();
        w = std::make_unique<TFrmImpressaoAR>();
        w->printRoutine = [](const QString&, int) {};
    }
    void cleanup() {
        w.reset();  // closes the listener and its connections
        tearDown();
    }

    // F5 starts the listener on port 2219 on every interface (the any-address; the test
    // itself talks to 127.0.0.1 only).
    void listensOnPort2219OnAllInterfaces() {
        QVERIFY(showAndFocus(*w));
        QTest::keyClick(w->ui->txtRegistro, Qt::Key_F5);
        QVERIFY(w->Server->Ativo());
        QCOMPARE(w->Server->serverPort(), quint16(2219));
        QCOMPARE(w->Server->serverAddress(), QHostAddress(QHostAddress::AnyIPv4));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, 2219);
        QVERIFY(client.waitForConnected(5000));
        QVERIFY(send(client, "JT1\r\n"));
        QTRY_COMPARE(queue(*w), QStringList{"JT1"});
    }

    void f5SwitchesTheListenerAndOffDropsConnections() {
        w->Server->setPort(0);
        QVERIFY(showAndFocus(*w));
        QTest::keyClick(w->ui->txtRegistro, Qt::Key_F5);
        QVERIFY(w->Server->Ativo());
        const quint16 port = w->Server->serverPort();
        QTcpSocket open;
        open.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(open.waitForConnected(5000));
        QTRY_COMPARE(w->Server->connectionCount(), 1);
        QTest::keyClick(w->ui->txtRegistro, Qt::Key_F5, Qt::ShiftModifier);
        QVERIFY(!w->Server->Ativo());
        QCOMPARE(w->Server->connectionCount(), 0);
        QTRY_COMPARE(open.state(), QAbstractSocket::UnconnectedState);  // dropped
        QTcpSocket refused;
        refused.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(!refused.waitForConnected(2000));
        QTest::keyClick(w->ui->txtRegistro, Qt::Key_F5, Qt::ControlModifier);
        QVERIFY(w->Server->Ativo());
        QVERIFY(w->ui->txtRegistro->text().isEmpty());  // F5 types nothing into the field
        QVERIFY(desktop->errors.isEmpty());
        // Hiding and showing keeps it listening.
        w->hide();
        w->show();
        QVERIFY(w->Server->Ativo());
        QVERIFY(connectClient(*w));
    }

    // F5 on, 64 connections that send nothing hold every place: a scanner that connects then
    // is served, and its code reaches the web server.
    void idleConnectionsDoNotLockTheScannerOut() {
        w->Server->setPort(0);
        QVERIFY(showAndFocus(*w));
        QTest::keyClick(w->ui->txtRegistro, Qt::Key_F5);
        QVERIFY(w->Server->Ativo());
        Clients idle;
        QVERIFY2(fillEveryPlace(*w->Server, &idle), "the idle connections do not take every place");
        QTcpSocket scanner;
        scanner.connectToHost(QHostAddress::LocalHost, w->Server->serverPort());
        QVERIFY(scanner.waitForConnected(kPeerWaitMs));
        QVERIFY(send(scanner, "JT55\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(queue(*w), QStringList{"JT55"}, kPeerWaitMs);
        QCOMPARE(listas(), QList<QStringList>{QStringList{"JT55"}});
        QCOMPARE(scanner.state(), QAbstractSocket::ConnectedState);
        QTRY_COMPARE_WITH_TIMEOUT(idle.front()->state(), QAbstractSocket::UnconnectedState,
                                  kPeerWaitMs);  // idle longest
    }

    void portTakenShowsTheErrorAndStaysOff() {
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::AnyIPv4, 0));
        w->Server->setPort(squatter.serverPort());
        QVERIFY(showAndFocus(*w));
        QTest::keyClick(w->ui->txtRegistro, Qt::Key_F5);
        QVERIFY(!w->Server->Ativo());
        QCOMPARE(desktop->errors.size(), 1);
        QVERIFY(desktop->errors[0].contains(QString::number(squatter.serverPort())));
        squatter.close();
        QTest::keyClick(w->ui->txtRegistro, Qt::Key_F5);
        QVERIFY(w->Server->Ativo());
    }

    // What one client writes, and the codes the listener cuts from it, in order.
    void framing_data() {
        QTest::addColumn<QList<Write>>("writes");
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<QByteArrayList>("codes");
        QTest::addColumn<bool>("droppedByServer");

        QTest::newRow("CR LF, LF, bare CR; blank lines skipped")
            << QList<Write>{{"A1\r\nA2\nA3\rA4\r\n\r\n \t\n"}} << false
            << QByteArrayList{"A1", "A2", "A3", "A4"} << false;
        QTest::newRow("code split inside across two reads")
            << QList<Write>{{"SX1000", true}, {"00001BR\r\n"}} << false
            << QByteArrayList{"SX100000001BR"} << false;
        QTest::newRow("CR and LF in separate reads")
            << QList<Write>{{"B1\r", true}, {"\nB2\n"}} << false << QByteArrayList{"B1", "B2"}
            << false;
        QTest::newRow("no line break, connection kept open: a code once quiet")
            << QList<Write>{{"C1"}} << false << QByteArrayList{"C1"} << false;
        QTest::newRow("no line break, then closed")
            << QList<Write>{{"D1\nD2"}} << true << QByteArrayList{"D1", "D2"} << false;
        QByteArray many;
        QByteArrayList manyCodes;
        for (int i = 0; i < 300; ++i) {
            manyCodes << QByteArray("M") + QByteArray::number(i);
            many += manyCodes.last() + (i % 2 ? "\r\n" : "\n");
        }
        QTest::newRow("300 codes in one write")
            << QList<Write>{{many}} << false << manyCodes << false;
        const QByteArray longest(TcpBlockServer::kMaxLine, 'x');
        QTest::newRow("1024-byte line is a code, whole")
            << QList<Write>{{longest + "\r\nE1\n"}} << false << QByteArrayList{longest, "E1"}
            << false;
        QTest::newRow("longer line: dropped with its connection")
            << QList<Write>{{"F1\n" + QByteArray(TcpBlockServer::kMaxLine + 1, 'y') + "\nF2\n"}}
            << false << QByteArrayList{"F1"} << true;
        // Not cut at the edit field's limit of 32767 characters either: no code at all.
        QTest::newRow("40000 bytes without a line break")
            << QList<Write>{{QByteArray(40000, 'z')}} << false << QByteArrayList{} << true;
    }
    void framing() {
        QFETCH(QList<Write>, writes);
        QFETCH(bool, closeAfter);
        QFETCH(QByteArrayList, codes);
        QFETCH(bool, droppedByServer);
        TcpBlockServer server(nullptr, 0);
        server.Ativar();
        Collector got(server);
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(client.waitForConnected(5000));
        quint64 written = 0;
        for (const Write& write : writes) {
            QVERIFY(send(client, write.bytes));
            written += quint64(write.bytes.size());
            // The next part is written once the listener has read this one and before its loop
            // turns again: it is read before the idle timer can end the code, however late.
            if (write.readFirst)
                QVERIFY(QTest::qWaitFor([&] { return server.bytesReceived() == written; },
                                        kPeerWaitMs));
        }
        if (closeAfter) client.disconnectFromHost();
        if (droppedByServer) QTRY_COMPARE(client.state(), QAbstractSocket::UnconnectedState);
        QTRY_COMPARE(got.codes.size(), codes.size());
        QTest::qWait(2 * TcpBlockServer::kIdleMs);  // nothing further comes
        QCOMPARE(got.codes, codes);
        if (!closeAfter && !droppedByServer)
            QCOMPARE(client.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(client.bytesAvailable(), 0);  // nothing is sent back
    }

    // Interleaved clients: each client's codes arrive in its order, none mixed with another's.
    void severalClientsKeepTheirOrder() {
        TcpBlockServer server(nullptr, 0);
        server.Ativar();
        Collector got(server);
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int c = 0; c < 5; ++c) {
            clients.push_back(std::make_unique<QTcpSocket>());
            clients.back()->connectToHost(QHostAddress::LocalHost, server.serverPort());
            QVERIFY(clients.back()->waitForConnected(5000));
        }
        for (int i = 0; i < 20; ++i)
            for (int c = 0; c < 5; ++c)
                clients[c]->write(QString("K%1-%2").arg(c).arg(i).toLatin1() +
                                  (i % 3 ? "\n" : ""));  // every third split from its break
        for (auto& client : clients) QVERIFY(client->waitForBytesWritten(5000));
        for (auto& client : clients) client->write("\n");
        for (auto& client : clients) QVERIFY(client->waitForBytesWritten(5000));
        QTRY_VERIFY(got.codes.size() >= 5 * 13);
        QTest::qWait(2 * TcpBlockServer::kIdleMs);
        for (int c = 0; c < 5; ++c) {
            QByteArrayList mine;
            for (const QByteArray& code : got.codes)
                if (code.startsWith("K" + QByteArray::number(c) + "-")) mine << code;
            QByteArrayList expected;
            QByteArray joined;
            for (int i = 0; i < 20; ++i) {
                joined += QString("K%1-%2").arg(c).arg(i).toLatin1();
                if (i % 3) {
                    expected << joined;
                    joined.clear();
                }
            }
            if (!joined.isEmpty()) expected << joined;
            QCOMPARE(mine, expected);
        }
    }

    // Every place taken: a scanner that delivered a code before the others connected is the
    // connection idle longest, yet keeps its place; the newcomer displaces the one idle longest
    // of those that delivered none. Where each client's next code goes: the scanner's arrives;
    // the displaced client finds its connection closed before it writes, and its next code, on
    // a new connection, arrives.
    void aNewcomerDisplacesTheConnectionIdleLongest() {
        TcpBlockServer server(nullptr, 0);
        server.Ativar();
        Collector got(server);
        Clients clients;
        clients.push_back(connectTo(server));
        QVERIFY(clients[0]);
        QVERIFY(send(*clients[0], "G0\n"));
        QTRY_COMPARE_WITH_TIMEOUT(got.codes, QByteArrayList{"G0"}, kPeerWaitMs);
        QVERIFY2(fillEveryPlace(server, &clients), "the connections do not take every place");
        const std::unique_ptr<QTcpSocket> extra = connectTo(server);
        QVERIFY(extra);
        QVERIFY(send(*extra, "G1\n"));
        QTRY_COMPARE_WITH_TIMEOUT(got.codes, (QByteArrayList{"G0", "G1"}), kPeerWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(clients[1]->state(), QAbstractSocket::UnconnectedState,
                                  kPeerWaitMs);
        QCOMPARE(server.connectionCount(), TcpBlockServer::kMaxConnections);
        QCOMPARE(extra->state(), QAbstractSocket::ConnectedState);
        for (int c = 0; c < TcpBlockServer::kMaxConnections; ++c)
            if (c != 1)
                QVERIFY2(clients[c]->state() == QAbstractSocket::ConnectedState,
                         qPrintable(QString::number(c)));
        QVERIFY(send(*clients[0], "G2\n"));
        QTRY_COMPARE_WITH_TIMEOUT(got.codes, (QByteArrayList{"G0", "G1", "G2"}), kPeerWaitMs);
        clients[1] = connectTo(server);
        QVERIFY(clients[1]);
        QVERIFY(send(*clients[1], "G3\n"));
        QTRY_COMPARE_WITH_TIMEOUT(got.codes, (QByteArrayList{"G0", "G1", "G2", "G3"}), kPeerWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(clients[2]->state(), QAbstractSocket::UnconnectedState,
                                  kPeerWaitMs);
        QCOMPARE(clients[0]->state(), QAbstractSocket::ConnectedState);
    }

    // Every place held by a client that has sent a code and holds on: a newcomer still gets a
    // place, by displacing the one idle longest, which sees its connection closed.
    void clientsThatSentACodeDoNotLockTheScannerOut() {
        TcpBlockServer server(nullptr, 0);
        server.Ativar();
        Collector got(server);
        Clients clients;
        QVERIFY2(fillEveryPlace(server, &clients), "the connections do not take every place");
        for (int c = 0; c < TcpBlockServer::kMaxConnections; ++c)
            QVERIFY(send(*clients[c], "H" + QByteArray::number(c) + "\n"));
        QTRY_COMPARE_WITH_TIMEOUT(got.codes.size(), TcpBlockServer::kMaxConnections, kPeerWaitMs);
        const std::unique_ptr<QTcpSocket> scanner = connectTo(server);
        QVERIFY(scanner);
        QVERIFY(send(*scanner, "JT88\n"));
        QTRY_VERIFY_WITH_TIMEOUT(got.codes.contains("JT88"), kPeerWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(clients[0]->state(), QAbstractSocket::UnconnectedState,
                                  kPeerWaitMs);
        QCOMPARE(scanner->state(), QAbstractSocket::ConnectedState);
    }

    // Another party keeps more idle connections coming than there are places, replacing each
    // one the listener closes. A scanner that keeps its connection waits a full round of
    // displacements before each code, and one that connects for each code sends one then:
    // neither loses a code, and the first keeps its connection throughout.
    void aFloodOfIdleConnectionsLosesNoScannerCode() {
        TcpBlockServer server(nullptr, 0);
        server.Ativar();
        Collector got(server);
        const std::unique_ptr<QTcpSocket> keeper = connectTo(server);
        QVERIFY(keeper);
        QVERIFY(send(*keeper, "K0\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(got.codes, QByteArrayList{"K0"}, kPeerWaitMs);

        bool flooding = true;
        int closedByListener = 0;
        QObject flood;  // declared last: its sockets go before what they use
        std::function<void()> openOne = [&] {
            auto* socket = new QTcpSocket(&flood);
            connect(socket, &QTcpSocket::disconnected, &flood, [&, socket] {
                if (!flooding) return;
                ++closedByListener;
                socket->deleteLater();
                openOne();
            });
            socket->connectToHost(QHostAddress::LocalHost, server.serverPort());
        };
        for (int i = 0; i < TcpBlockServer::kMaxConnections + 16; ++i) openOne();
        const auto stop = qScopeGuard([&] { flooding = false; });

        constexpr int kCodes = 8;
        QByteArrayList expected{"K0"};
        for (int i = 1; i <= kCodes; ++i) {
            const int round = closedByListener + TcpBlockServer::kMaxConnections;
            QVERIFY2(
                QTest::qWaitFor([&] { return closedByListener >= round; }, 120000),
                qPrintable(QString("%1 connections of the flood closed").arg(closedByListener)));
            QVERIFY2(keeper->state() == QAbstractSocket::ConnectedState,
                     qPrintable(QString("the scanner lost its connection before code %1").arg(i)));
            expected << "K" + QByteArray::number(i);
            QVERIFY(send(*keeper, expected.last() + "\r\n"));
            // Connects and sends before the listener's next turn, as a scanner does at once.
            const std::unique_ptr<QTcpSocket> perCode = connectTo(server);
            QVERIFY(perCode);
            expected << "P" + QByteArray::number(i);
            QVERIFY(send(*perCode, expected.last() + "\r\n"));
            perCode->disconnectFromHost();
            QTRY_COMPARE_WITH_TIMEOUT(got.codes.size(), expected.size(), kPeerWaitMs);
        }
        QByteArrayList byKeeper, byPerCode;
        for (const QByteArray& code : got.codes)
            (code.startsWith('K') ? byKeeper : byPerCode) << code;
        QByteArrayList keeperExpected, perCodeExpected;
        for (const QByteArray& code : expected)
            (code.startsWith('K') ? keeperExpected : perCodeExpected) << code;
        QCOMPARE(byKeeper, keeperExpected);
        QCOMPARE(byPerCode, perCodeExpected);
        QCOMPARE(keeper->state(), QAbstractSocket::ConnectedState);
    }

    // Every place held by a connection with unframed text: none is displaced (its text would
    // be lost); the newcomer waits until that text has become a code, then is served.
    void connectionsHoldingTextAreNotDisplaced() {
        TcpBlockServer server(nullptr, 0);
        server.Ativar();
        Collector got(server);
        Clients clients;
        QVERIFY2(fillEveryPlace(server, &clients), "the connections do not take every place");
        QByteArrayList expected{"NEW"};
        for (int c = 0; c < TcpBlockServer::kMaxConnections; ++c) {
            expected << "P" + QByteArray::number(c);
            QVERIFY(send(*clients[c], expected.last()));  // no line break: held unframed
        }
        QTcpSocket extra;
        extra.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(extra.waitForConnected(kPeerWaitMs));
        QVERIFY(send(extra, "NEW\n"));
        QTRY_COMPARE_WITH_TIMEOUT(got.codes.size(), expected.size(), kPeerWaitMs);
        QByteArrayList codes = got.codes;
        std::sort(codes.begin(), codes.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(codes, expected);
        QCOMPARE(extra.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(server.connectionCount(), TcpBlockServer::kMaxConnections);
    }

    // Every place held by a client that sends a byte now and then, never a line break: a
    // scanner still gets a place within seconds, by displacing the client whose unframed text
    // is oldest; that text is no code and is not queued. The pace of the trickle is only the
    // load: a late tick lets texts go quiet, and quiet texts become codes, which the count
    // allows; what the displaced client sent since its last such code must be missing.
    void tricklingClientsDoNotLockTheScannerOut() {
        TcpBlockServer server(nullptr, 0);
        server.Ativar();
        Collector got(server);
        Clients clients;
        QVERIFY2(fillEveryPlace(server, &clients), "the connections do not take every place");
        // Each client's own byte, none of them a blank or a line break: '0' to 'o'.
        auto mark = [](size_t c) { return char('0' + c); };
        QTimer trickle;
        QObject::connect(&trickle, &QTimer::timeout, [&] {
            for (size_t c = 0; c < clients.size(); ++c)
                if (clients[c]->state() == QAbstractSocket::ConnectedState)
                    clients[c]->write(QByteArray(1, mark(c)));
        });
        // Every client's text has begun before the scanner comes: none holds nothing.
        for (size_t c = 0; c < clients.size(); ++c)
            QVERIFY(send(*clients[c], QByteArray(1, mark(c))));
        QVERIFY(QTest::qWaitFor([&] { return server.bytesReceived() == quint64(clients.size()); },
                                kPeerWaitMs));
        trickle.start(100);
        const QByteArray code = "JT77\r\n";
        const std::unique_ptr<QTcpSocket> scanner = connectTo(server);
        QVERIFY(scanner);
        QVERIFY(send(*scanner, code));
        // Without the displacement the place would free only when a trickle passed kMaxLine.
        QTRY_VERIFY_WITH_TIMEOUT(got.codes.contains("JT77"), kPeerWaitMs);
        QCOMPARE(scanner->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(server.connectionCount(), TcpBlockServer::kMaxConnections);
        auto displaced = [&] {
            QList<size_t> gone;
            for (size_t c = 0; c < clients.size(); ++c)
                if (clients[c]->state() == QAbstractSocket::UnconnectedState) gone << c;
            return gone;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!displaced().isEmpty(), kPeerWaitMs);
        trickle.stop();
        QCOMPARE(displaced().size(), 1);
        const size_t d = displaced().first();
        // A late tick lets texts go quiet and become codes, the others' too: then the displaced
        // client may have been quiet last, and may have begun its text later.
        const bool quietTextQueued = std::any_of(got.codes.begin(), got.codes.end(), [&](auto& c) {
            return c != "JT77" && c.count(mark(d)) < c.size();
        });
        if (!quietTextQueued) QCOMPARE(d, size_t(0));  // its text began first

        // The others close: all they sent becomes codes, so what was read from the displaced
        // client is what is left of the bytes read.
        for (auto& c : clients)
            if (c->state() == QAbstractSocket::ConnectedState) c->disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(server.connectionCount(), 1, kPeerWaitMs);
        qint64 queuedFromOthers = 0, queuedFromDisplaced = 0;
        for (const QByteArray& c : got.codes) {
            if (c == "JT77") continue;
            queuedFromDisplaced += c.count(mark(d));
            queuedFromOthers += c.size() - c.count(mark(d));
        }
        const qint64 readFromDisplaced =
            qint64(server.bytesReceived()) - queuedFromOthers - code.size();
        QVERIFY2(quietTextQueued ? readFromDisplaced >= queuedFromDisplaced
                                 : readFromDisplaced > queuedFromDisplaced,
                 qPrintable(QString("%1 bytes read from the displaced client, %2 of them queued")
                                .arg(readFromDisplaced)
                                .arg(queuedFromDisplaced)));
    }

    // Text without a line break that has gone quiet while the backlog is full is a code waiting
    // for room, however old: a newcomer does not displace it; once codes are taken every text
    // becomes a code and the newcomer is served.
    void quietTextWaitingForRoomIsNotDisplaced() {
        TcpBlockServer server(nullptr, 0);
        server.Ativar();
        Clients clients;
        QVERIFY2(fillEveryPlace(server, &clients), "the connections do not take every place");
        // The texts are read first; the backlog fills before they have been quiet for long.
        QByteArrayList expected{"NEW"};
        quint64 sent = 0;
        for (int c = 1; c < TcpBlockServer::kMaxConnections; ++c) {
            expected << "P" + QByteArray::number(c);
            QVERIFY(send(*clients[c], expected.last()));
            sent += quint64(expected.last().size());
        }
        QVERIFY(QTest::qWaitFor([&] { return server.bytesReceived() == sent; }, kPeerWaitMs));
        QByteArray lines;
        for (int i = 0; i < TcpBlockServer::kBacklog + 10; ++i)
            lines += "L" + QByteArray::number(i) + '\n';
        QVERIFY(send(*clients[0], lines));
        QTRY_COMPARE_WITH_TIMEOUT(server.backlogSize(), TcpBlockServer::kBacklog, kPeerWaitMs);
        QTcpSocket extra;
        extra.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(extra.waitForConnected(kPeerWaitMs));
        QVERIFY(send(extra, "NEW\n"));
        // Past the age at which trickling text may be displaced, and a few looks after it.
        QElapsedTimer since;
        since.start();
        QVERIFY(QTest::qWaitFor(
            [&] {
                return since.elapsed() >
                       TcpBlockServer::kMaxUnframedMs + 5 * TcpBlockServer::kStaleCheckMs;
            },
            kPeerWaitMs));
        for (int c = 1; c < TcpBlockServer::kMaxConnections; ++c)
            QVERIFY2(clients[c]->state() == QAbstractSocket::ConnectedState,
                     qPrintable(QString("client %1 displaced").arg(c)));

        QByteArrayList codes;
        QVERIFY(QTest::qWaitFor(
            [&] {
                while (server.hasCode()) codes << server.takeCode();
                return codes.size() >= TcpBlockServer::kBacklog + 10 + expected.size();
            },
            kPeerWaitMs));
        codes.removeIf([](const QByteArray& code) { return code.startsWith('L'); });
        std::sort(codes.begin(), codes.end());
        std::sort(expected.begin(), expected.end());
        QCOMPARE(codes, expected);
    }

    // Nobody takes the codes: the listener keeps a bounded backlog and stops reading, so the
    // sender cannot hand over its 24 MB; once codes are taken, all arrive in order.
    void fullBacklogHoldsTheSenderBack() {
        TcpBlockServer server(nullptr, 0);
        server.Ativar();
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        QVERIFY(client.waitForConnected(5000));
        constexpr int kLines = 24000;
        QByteArray all;
        for (int i = 0; i < kLines; ++i)
            all += QByteArray::number(i).rightJustified(8, '0') + QByteArray(991, 'p') + '\n';
        client.write(all);
        all.clear();
        QTRY_COMPARE_WITH_TIMEOUT(server.backlogSize(), TcpBlockServer::kBacklog, kPeerWaitMs);
        // Full, it reads no further: at most the line it was cutting when the backlog filled.
        QVERIFY2(server.bytesReceived() <=
                     quint64(TcpBlockServer::kBacklog + 1) * 1000 + TcpBlockServer::kMaxLine,
                 qPrintable(QString::number(server.bytesReceived())));
        QVERIFY2(client.bytesToWrite() > 0, "the sender was not held back");
        int next = 0;
        bool inOrder = true;
        QVERIFY(QTest::qWaitFor(
            [&] {
                while (server.hasCode()) inOrder &= server.takeCode().left(8).toInt() == next++;
                return next >= kLines;
            },
            120000));
        QVERIFY(inOrder);
        QCOMPARE(next, kLines);
    }

    // With few descriptors left and hundreds of idle connections piling up, a scanner that
    // connects then is still served: its code is checked and queued.
    void descriptorShortageLosesNoCode() {
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_NOFILE, &old), 0);
        rlimit low = old;
        low.rlim_cur = 256;
        QCOMPARE(setrlimit(RLIMIT_NOFILE, &low), 0);
        const auto restore = qScopeGuard([&] { setrlimit(RLIMIT_NOFILE, &old); });

        QVERIFY(connectClient(*w));  // switches the listener on
        QProcess flood;
        const QString script = QString(
                                   "import resource, socket, sys, time\n"
                                   "h = resource.getrlimit(resource.RLIMIT_NOFILE)[1]\n"
                                   "resource.setrlimit(resource.RLIMIT_NOFILE, (h, h))\n"
                                   "held = []\n"
                                   "for i in range(600):\n"
                                   "    s = socket.socket()\n"
                                   "    s.settimeout(0.2)\n"
                                   "    try:\n"
                                   "        s.connect(('127.0.0.1', %1))\n"
                                   "    except OSError:\n"
                                   "        pass\n"
                                   "    held.append(s)\n"
                                   "print('ready', flush=True)\n"
                                   "time.sleep(60)\n")
                                   .arg(w->Server->serverPort());
        flood.start("python3", {"-c", script});
        QVERIFY(flood.waitForStarted(5000));
        const auto stop = qScopeGuard([&] {
            flood.kill();
            flood.waitForFinished(5000);
        });
        QVERIFY(QTest::qWaitFor([&] { return flood.readAllStandardOutput().contains("ready"); },
                                120000));
        QVERIFY(w->Server->connectionCount() <= TcpBlockServer::kMaxConnections);
        const std::unique_ptr<QTcpSocket> client = connectClient(*w);
        QVERIFY(client);
        QVERIFY(send(*client, "JT77\r\n"));
        QTRY_COMPARE(queue(*w), QStringList{"JT77"});
        QCOMPARE(listas().last(), QStringList{"JT77"});
    }

    // Codes that arrive together are checked one per turn of the event loop: the window
    // repaints and answers between them.
    void oneCodePerEventLoopTurn() {
        const std::unique_ptr<QTcpSocket> client = connectClient(*w);
        QVERIFY(client);
        constexpr int kCodes = 30;
        QByteArray block;
        for (int i = 0; i < kCodes; ++i) block += "T" + QByteArray::number(i) + "\r\n";
        int turnsBetweenCodes = 0;
        QTimer ticker;
        ticker.setInterval(0);
        connect(&ticker, &QTimer::timeout, this, [&] {
            const int n = w->ui->Lista->count();
            if (n > 0 && n < kCodes) ++turnsBetweenCodes;
        });
        ticker.start();
        QVERIFY(send(*client, block));
        QTRY_COMPARE(w->ui->Lista->count(), kCodes);
        ticker.stop();
        QVERIFY2(turnsBetweenCodes >= kCodes / 2, qPrintable(QString::number(turnsBetweenCodes)));
    }

    // Load: many clients at once, CR LF and LF mixed, a fifth of the codes split inside across
    // two writes 50 ms apart, some writes carrying ten codes; automatic printing on with a
    // print that spins an event loop as a preview does. Every code is checked exactly once,
    // in each client's order, and printed or left queued exactly once. Full size (50 clients
    // x 2,000 codes) with AR_LOAD_FULL=1.
    void loadManyClients() {
        const bool full = qEnvironmentVariableIntValue("AR_LOAD_FULL") == 1;
        const int kClients = full ? 50 : 8;
        const int kCodes = full ? 2000 : 150;
        w->ui->chkImp->setChecked(true);
        int nested = 0, maxNested = 0, prints = 0;
        w->printRoutine = [&](const QString&, int) {
            maxNested = std::max(maxNested, ++nested);
            ++prints;
            QEventLoop preview;
            QTimer::singleShot(2, &preview, &QEventLoop::quit);
            preview.exec();
            --nested;
        };
        const std::unique_ptr<QTcpSocket> probe = connectClient(*w);  // switches it on
        QVERIFY(probe);
        const quint16 port = w->Server->serverPort();
        auto code = [](int c, int i) {
            return QString("C%1N%2").arg(c, 2, 10, QChar('0')).arg(i, 5, 10, QChar('0'));
        };

        // The longest stretch without a turn of the event loop.
        QElapsedTimer sinceTick;
        qint64 longestStall = 0;
        QTimer ticker;
        ticker.setInterval(20);
        connect(&ticker, &QTimer::timeout, this,
                [&] { longestStall = std::max(longestStall, sinceTick.restart()); });
        sinceTick.start();
        ticker.start();

        std::atomic<int> failures{0};
        QElapsedTimer clock;
        clock.start();
        std::vector<std::thread> threads;
        for (int c = 0; c < kClients; ++c) {
            threads.emplace_back([c, kCodes, port, &failures, &code] {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, port);
                if (!socket.waitForConnected(10000)) {
                    ++failures;
                    return;
                }
                auto put = [&](const QByteArray& bytes) {
                    socket.write(bytes);
                    if (!socket.waitForBytesWritten(60000)) ++failures;
                };
                for (int i = 0; i < kCodes;) {
                    const QByteArray text = code(c, i).toLatin1();
                    const QByteArray end = i % 2 ? "\r\n" : "\n";
                    if (i % 5 == 2) {  // split inside the code
                        put(text.left(5));
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                        put(text.mid(5) + end);
                        ++i;
                    } else if (i % 50 == 0) {  // ten codes in one write
                        QByteArray batch;
                        for (int k = 0; k < 10 && i < kCodes; ++k, ++i)
                            batch += code(c, i).toLatin1() + (i % 2 ? "\r\n" : "\n");
                        put(batch);
                    } else {
                        put(text + end);
                        ++i;
                    }
                }
                socket.disconnectFromHost();
                if (socket.state() != QAbstractSocket::UnconnectedState)
                    socket.waitForDisconnected(5000);
            });
        }

        const int total = kClients * kCodes;
        // Every code printed (three per queue request) or left in the queue. A plain event
        // loop, as the program runs (QTest::qWaitFor sleeps between its polls).
        bool done = false;
        {
            QEventLoop loop;
            QTimer poll;
            connect(&poll, &QTimer::timeout, &loop, [&] {
                done = w->Server->connectionCount() <= 1 && !w->Server->hasCode() &&
                       !w->isPrinting() && prints * 3 + w->ui->Lista->count() >= total;
                if (done) loop.quit();
            });
            poll.start(100);
            QTimer::singleShot(full ? 3600000 : 240000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        QVERIFY(done);
        const qint64 elapsed = clock.elapsed();
        ticker.stop();
        for (std::thread& t : threads) t.join();
        const double peak = peakRssMiB();
        QCOMPARE(failures.load(), 0);

        QStringList asked, printed;
        for (const QStringList& lista : listas()) {
            if (lista.size() == 1)
                asked << lista;
            else
                printed << lista;
        }
        // Per client: checked in the order sent.
        QHash<QString, int> lastIndex;
        for (const QString& c : asked) {
            const QString client = c.left(3);
            const int index = c.mid(4).toInt();
            QVERIFY2(index > lastIndex.value(client, -1), qPrintable(c));
            lastIndex[client] = index;
        }
        QStringList expected;
        for (int c = 0; c < kClients; ++c)
            for (int i = 0; i < kCodes; ++i) expected << code(c, i);
        std::sort(expected.begin(), expected.end());
        QStringList sortedAsked = asked;
        sortedAsked.sort();
        QCOMPARE(sortedAsked, expected);  // none lost, none twice, none merged or split
        QStringList accounted = printed + queue(*w);
        accounted.sort();
        QCOMPARE(accounted, expected);
        QCOMPARE(maxNested, 1);
        qInfo(
            "AR listener load: %d clients x %d codes: %lld ms (%.2f ms per code), %d prints, "
            "longest stretch without an event loop turn %lld ms, peak memory %.0f MiB",
            kClients, kCodes, static_cast<long long>(elapsed), double(elapsed) / total, prints,
            static_cast<long long>(longestStall), peak);
    }
};

QTEST_MAIN(TestArWindowTcp)
#include "tst_arwindow_tcp.moc"
