// Form encoding of the AR requests, the request body, and the request as a real server gets it.

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include "common/FakeWebServer.h"
#include "core/ArRequests.h"
#include "core/FormEncoding.h"

namespace {

// Decodes a form body with Python's standard form decoder: [[name, value], ...].
QList<QPair<QString, QString>> decodeWithPython(const QByteArray& body) {
    // The script decodes in strict mode with strict UTF-8, so a malformed field or bad byte
    // sequence raises in Python, prints nothing, and yields an empty list that fails the
    // comparison.
    QProcess python;
    python.start("python3", {"-c",
                             "import sys, json, urllib.parse\n"
                             "body = sys.stdin.buffer.read().decode('ascii')\n"
                             "print(json.dumps(urllib.parse.parse_qsl(body, keep_blank_values=True,"
                             " strict_parsing=True, encoding='utf-8', errors='strict')))"});
    // The body goes to stdin, and the write channel is closed so that the script's read() sees the
    // end of input.
    python.write(body);
    python.closeWriteChannel();
    // If python3 is missing or takes more than ten seconds, the output is empty and so is the
    // returned list.
    python.waitForFinished(10000);
    QList<QPair<QString, QString>> fields;
    for (const QJsonValue& pair : QJsonDocument::fromJson(python.readAllStandardOutput()).array())
        fields << qMakePair(pair[0].toString(), pair[1].toString());
    return fields;
}

}  // namespace

class TestFormEncoding : public QObject {
    Q_OBJECT

  private slots:
    // Resets the host override after every test, because a failing QCOMPARE returns early and
    // would skip scriptUrl's own reset.
    void cleanup() { core::setLumoServerHostOverride({}); }

    // Only letters, digits and *-._ stay as they are, a space becomes '+', and every other byte
    // becomes %XX in upper-case hex, one escape per byte, so "ç" (C3 A7) gives "%C3%A7".
    void encode_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("letters and digits") << QByteArray("AZaz09") << QByteArray("AZaz09");
        QTest::newRow("unreserved four") << QByteArray("*-._") << QByteArray("*-._");
        QTest::newRow("space") << QByteArray("a b") << QByteArray("a+b");
        QTest::newRow("form specials") << QByteArray("&=+%,") << QByteArray("%26%3D%2B%25%2C");
        QTest::newRow("other ascii") << QByteArray("/~!'()") << QByteArray("%2F%7E%21%27%28%29");
        QTest::newRow("control bytes") << QByteArray("\r\n\t") << QByteArray("%0D%0A%09");
        QTest::newRow("utf-8 upper-case hex")
            << QByteArray("\xC3\xA7\xC3\xA3") << QByteArray("%C3%A7%C3%A3");
        QTest::newRow("raw high bytes") << QByteArray("\x80\xFF") << QByteArray("%80%FF");
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void encode() {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, encoded);
        QCOMPARE(core::formEncode(bytes), encoded);
    }

    // Field order is Usr, Pwd, the fixed Filtro=1, Ordem=1 and Saida=0, then Lista, where the
    // codes are joined by literal commas after each code is encoded alone.
    void bodyHasSixFieldsInOrder_data() {
        QTest::addColumn<QString>("usr");
        QTest::addColumn<QString>("pwd");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("one code, no comma")
            << "loja"
            << "segredo" << QStringList{"JT123456789BR"}
            << QByteArray("Usr=loja&Pwd=segredo&Filtro=1&Ordem=1&Saida=0&Lista=JT123456789BR");
        QTest::newRow("three codes in order")
            << "loja"
            << "segredo" << QStringList{"C1", "A2", "B3"}
            << QByteArray("Usr=loja&Pwd=segredo&Filtro=1&Ordem=1&Saida=0&Lista=C1,A2,B3");
        // Both account and password are trimmed before encoding: "  p=w+d% x " becomes "p=w+d% x",
        // then "p%3Dw%2Bd%25+x". The comma inside "x,y&z" becomes %2C, while the separating comma
        // stays literal.
        QTest::newRow("account trimmed, values encoded")
            << " \tjoão & cia\r\n"
            << "  p=w+d% x " << QStringList{"a b", "x,y&z"}
            << QByteArray(
                   "Usr=jo%C3%A3o+%26+cia&Pwd=p%3Dw%2Bd%25+x&Filtro=1&Ordem=1&Saida=0"
                   "&Lista=a+b,x%2Cy%26z");
        // Empty values still produce every field, each with its '=' and nothing after it.
        QTest::newRow("empty code")
            << ""
            << "" << QStringList{""} << QByteArray("Usr=&Pwd=&Filtro=1&Ordem=1&Saida=0&Lista=");
    }
    void bodyHasSixFieldsInOrder() {
        QFETCH(QString, usr);
        QFETCH(QString, pwd);
        QFETCH(QStringList, codes);
        QFETCH(QByteArray, body);
        QCOMPARE(core::arRequestBody(usr, pwd, codes), body);
    }

    void scriptUrl() {
        core::setLumoServerHostOverride("lumo.example.net");
        QCOMPARE(core::arScriptUrl(),
                 QString("http://lumo.example.net/lumo/remoto/ImpressaoRemota.php"));
        core::setLumoServerHostOverride("http://127.0.0.1:8080/");
        QCOMPARE(core::arScriptUrl(),
                 QString("http://127.0.0.1:8080/lumo/remoto/ImpressaoRemota.php"));
        core::setLumoServerHostOverride({});
        QCOMPARE(core::lumoServerHost(), QString(LUMO_SERVER_HOST));
    }

    // The request as a real server receives it: one POST, no query, the form content type, and
    // values that a standard form decoder turns back into the very texts.
    void serverDecodesTheTextsUnaltered() {
        FakeWebServer web;
        // With a single answer in the list, that answer repeats for every request.
        web.setRoute("/lumo/remoto/ImpressaoRemota.php", {FakeWebServer::answer("ok")});
        // baseUrl() carries a scheme and port, the same form as the second scriptUrl case.
        core::setLumoServerHostOverride(web.baseUrl());
        const QString usr = "usuário+1 & co=x";
        const QString pwd = "p%20w d&=+;€";
        const QStringList codes{"JT1 2&3", "JT=4+5%", "ÇÃ,6"};
        const core::HttpResponse answer = core::sendArRequest(usr, pwd, codes, core::kArJobMaxBody);
        QVERIFY(answer.answered);
        QCOMPARE(answer.status, 200);

        // The server logs each request before answering it, so the entry is there once
        // sendArRequest has returned.
        const QList<QJsonObject> requests = web.requests();
        QCOMPARE(requests.size(), 1);
        const QJsonObject request = requests.first();
        QCOMPARE(request["method"].toString(), QString("POST"));
        QCOMPARE(request["path"].toString(), QString("/lumo/remoto/ImpressaoRemota.php"));
        QCOMPARE(request["query"].toString(), QString());
        QCOMPARE(request["version"].toString(), QString("HTTP/1.0"));
        QCOMPARE(request["headers"].toObject()["Content-Type"].toString(),
                 QString("application/x-www-form-urlencoded"));
        const QList<QPair<QString, QString>> fields =
            decodeWithPython(FakeWebServer::body(request));
        // Once decoded, the Lista value cannot show which commas separated codes; only the raw
        // body check below tells them apart.
        const QList<QPair<QString, QString>> expected{
            {"Usr", usr},   {"Pwd", pwd},   {"Filtro", "1"},
            {"Ordem", "1"}, {"Saida", "0"}, {"Lista", "JT1 2&3,JT=4+5%,ÇÃ,6"}};
        QCOMPARE(fields, expected);
        // The commas between codes are literal, those inside a code are encoded.
        QVERIFY(FakeWebServer::body(request).endsWith(
            "&Lista=JT1+2%263,JT%3D4%2B5%25,%C3%87%C3%83%2C6"));
    }
};

QTEST_GUILESS_MAIN(TestFormEncoding)
#include "tst_formencoding.moc"
