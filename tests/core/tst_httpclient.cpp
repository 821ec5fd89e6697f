// The blocking HTTP client against real server processes on 127.0.0.1: the scripted fake web
// server for well-formed answers and the hostile server for peers that stall, trickle, never
// end, break off or speak something else. Time limits are short only where a time-out is the
// expected outcome.

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>
#include <memory>

#include "common/FakeWebServer.h"
#include "common/HostileServer.h"
#include "core/ArRequests.h"
#include "core/HttpClient.h"
#include "core/LookupRequests.h"
#include "core/Version.h"
#include "core/VersionInfo.h"

namespace {

// Peak resident memory of this process so far, in kB (Linux).
qint64 peakRssKb() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

const QString kTimeOut = "Tempo de espera esgotado";
const QString kTooLarge = "Resposta grande demais";
const QString kCutShort = "Resposta incompleta do servidor";
constexpr qint64 kMiB = 1 << 20;

}  // namespace

class TestHttpClient : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeWebServer> web;
    std::unique_ptr<HostileServer> hostile;

  private slots:
    void initTestCase() {
        web = std::make_unique<FakeWebServer>();
        hostile = std::make_unique<HostileServer>(20);  // waiting peers give up after 20 s
    }

    // target: "hostile:<behaviour>", "fake" (answer below), "closed" (nothing listens) or
    // "unresolvable" (a name under the reserved .invalid domain).
    void requests_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<qint64>("maxBody");
        QTest::addColumn<bool>("firstLine");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");

        const QJsonObject none;
        // Well-formed answers.
        QTest::newRow("whole body at the cap")
            << "fake" << FakeWebServer::answer("0123456789") << qint64(10) << false << true << 200
            << QByteArray("0123456789") << "";
        QTest::newRow("one byte past the cap")
            << "fake" << FakeWebServer::answer("0123456789") << qint64(9) << false << false << 200
            << QByteArray() << kTooLarge;
        QTest::newRow("announced length past the cap")
            << "fake" << FakeWebServer::answer(QByteArray(100000, 'a')) << qint64(1000) << false
            << false << 200 << QByteArray() << kTooLarge;
        QTest::newRow("first line only, CR LF")
            << "fake" << FakeWebServer::answer("2.3.0.1\r\nmore\r\n") << kMiB << true << true << 200
            << QByteArray("2.3.0.1\r\n") << "";
        QTest::newRow("first line only, no line break")
            << "fake" << FakeWebServer::answer("2.3.0.1") << kMiB << true << true << 200
            << QByteArray("2.3.0.1") << "";
        QTest::newRow("first line only, empty body") << "fake" << FakeWebServer::answer("") << kMiB
                                                     << true << true << 200 << QByteArray() << "";
        QTest::newRow("reason phrase in UTF-8")
            << "fake"
            << QJsonObject{{"raw_b64", QString::fromLatin1(QByteArray("HTTP/1.0 404 N\xC3\xA3o "
                                                                      "encontrado\r\nContent-"
                                                                      "Length: 0\r\n\r\n")
                                                               .toBase64())}}
            << qint64(-1) << false << true << 404 << QByteArray() << "";
        // Peers that misbehave.
        QTest::newRow("stall after accept") << "hostile:stall" << none << qint64(-1) << false
                                            << false << 0 << QByteArray() << kTimeOut;
        QTest::newRow("headers, then stall") << "hostile:head_stall" << none << qint64(-1) << false
                                             << false << 200 << QByteArray() << kTimeOut;
        // 2 bytes a second never trips the idle limit: only the total limit ends it.
        QTest::newRow("body at 2 bytes a second")
            << "hostile:slow_body" << none << qint64(-1) << false << false << 200 << QByteArray()
            << kTimeOut;
        QTest::newRow("endless body") << "hostile:endless" << none << kMiB << false << false << 200
                                      << QByteArray() << kTooLarge;
        QTest::newRow("endless first line") << "hostile:endless" << none << kMiB << true << false
                                            << 200 << QByteArray() << kTooLarge;
        QTest::newRow("first line, then an endless body")
            << "hostile:line_endless" << none << kMiB << true << true << 200
            << QByteArray("2.3.0.1\r\n") << "";
        QTest::newRow("reset mid-body") << "hostile:reset" << none << qint64(-1) << false << false
                                        << 200 << QByteArray() << kCutShort;
        QTest::newRow("body cut short") << "hostile:cut_short" << none << qint64(-1) << false
                                        << false << 200 << QByteArray() << kCutShort;
        QTest::newRow("no HTTP") << "hostile:not_http" << none << qint64(-1) << false << false << 0
                                 << QByteArray() << "Resposta inválida do servidor";
        QTest::newRow("nothing listens") << "closed" << none << qint64(-1) << false << false << 0
                                         << QByteArray() << "Sem resposta do servidor";
        QTest::newRow("name does not resolve")
            << "unresolvable" << none << qint64(-1) << false << false << 0 << QByteArray()
            << "Servidor não encontrado";
    }
    void requests() {
        QFETCH(QString, target);
        QFETCH(QJsonObject, answer);
        QFETCH(qint64, maxBody);
        QFETCH(bool, firstLine);
        QFETCH(bool, answered);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);

        core::HttpRequest request;
        if (target == "fake") {
            web->setScript(QJsonObject{{"default", answer}});
            request.url = web->baseUrl() + "/x";
        } else if (target == "closed") {
            request.url = "http://127.0.0.1:1/x";
        } else if (target == "unresolvable") {
            request.url = "http://servidor.invalid/x";
        } else {
            request.url = hostile->url(target.mid(8)) + "/x";
        }
        // Short limits only where a time-out is the expected outcome; elsewhere they are
        // generous, so that a slow machine cannot turn another outcome into a time-out.
        const bool timeOutExpected = error == kTimeOut;
        request.idleTimeoutMs = timeOutExpected ? 1000 : 60000;
        request.totalTimeoutMs = timeOutExpected ? 3000 : 120000;
        request.maxBodyBytes = maxBody;
        request.firstLineOnly = firstLine;

        const qint64 peakBefore = peakRssKb();
        const core::HttpResponse response = core::httpRequest(request);
        QCOMPARE(response.error, error);
        QCOMPARE(response.answered, answered);
        QCOMPARE(response.status, status);
        QCOMPARE(response.body, body);
        if (target == "fake" && status == 404)
            QCOMPARE(response.statusText, QString("Não encontrado"));
        // A cap holds memory: what was kept never passes it by much.
        if (maxBody >= 0) QVERIFY(peakRssKb() - peakBefore < 4 * maxBody / 1024 + 16 * 1024);
    }

    // Every header the server receives: the host, the program and its version as the user
    // agent, and for the AR form its type and length; nothing else but the HTTP library's own
    // Accept, whatever it says.
    void standardHeaders_data() {
        QTest::addColumn<bool>("arRequest");
        QTest::newRow("look-up (GET)") << false;
        QTest::newRow("AR request (POST)") << true;
    }
    void standardHeaders() {
        QFETCH(bool, arRequest);
        web->setScript({});
        web->clearRequests();
        QJsonObject expected{{"Host", QString("127.0.0.1:%1").arg(web->port())}};
        TVersionInfo info;
        info.Load(TVersionInfo::ownRecord());
        expected["User-Agent"] =
            "printcenter/" + core::versionText(info.GetFixedInfo().FileVersion);
        if (arRequest) {
            core::setLumoServerHostOverride(web->baseUrl());
            const core::HttpResponse r = core::sendArRequest("u", "p", {"1"}, core::kArJobMaxBody);
            core::setLumoServerHostOverride({});
            QVERIFY(r.answered);
            expected["Content-Type"] = "application/x-www-form-urlencoded";
            expected["Content-Length"] =
                QString::number(core::arRequestBody("u", "p", {"1"}).size());
        } else {
            core::lookupGet(core::sendersLookupUrl(web->baseUrl(), "loja1"));
        }
        const QList<QJsonObject> requests = web->requests();
        QCOMPARE(requests.size(), 1);
        QJsonObject received = requests[0]["headers"].toObject();
        received.remove("Accept");
        QCOMPARE(QJsonDocument(received).toJson(QJsonDocument::Compact),
                 QJsonDocument(expected).toJson(QJsonDocument::Compact));
    }

    // The AR queue job's cap: 64 MiB of an endless body, then a transport failure; memory
    // stays near the cap. The peer writes as fast as the socket takes and stops only far past
    // the cap (256 MiB), so the cap is reached on any machine and a client without it gets a
    // whole answer instead of this failure. The time limits are the client's defaults: they
    // are not what is tested here.
    void endlessBodyStopsAtTheQueueJobCap() {
        core::HttpRequest request;
        request.url = hostile->url("endless") + "/x";
        request.maxBodyBytes = 64 * kMiB;
        const qint64 peakBefore = peakRssKb();
        const core::HttpResponse response = core::httpRequest(request);
        QCOMPARE(response.error, kTooLarge);
        QVERIFY(!response.answered);
        QVERIFY(response.body.isEmpty());
        const qint64 grownMiB = (peakRssKb() - peakBefore) / 1024;
        qInfo("endless body with a 64 MiB cap: peak memory grew by %lld MiB", grownMiB);
        QVERIFY(grownMiB < 160);
    }
};

QTEST_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
