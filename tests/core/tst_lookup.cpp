// The look-up protocol: cutting answers into records and fields, the answer line of a body,
// the six request URLs, and one GET against the real fake server process.

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QtTest>

#include "common/FakeWebServer.h"
#include "core/Error.h"
#include "core/LookupAnswer.h"
#include "core/LookupRequests.h"

// Each test calls the core look-up functions directly. The network tests share one fake server,
// started once, and each test sets its routes before its request.
class TestLookup : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeWebServer> web;
    // Every network test except the line-cap one uses this short wait, so stalled and refused
    // answers fail within seconds.
    core::LookupLimits quick{2000};  // a two-second wait instead of 90 s

    // Serves the one given answer at /x and fetches it through lookupGet, so a row's answer object
    // alone decides the returned line.
    QString get(const QJsonObject& answer) {
        web->setRoute("/x", QJsonArray{answer});
        return core::lookupGet(web->baseUrl() + "/x", quick);
    }

  private slots:
    void initTestCase() { web = std::make_unique<FakeWebServer>(); }
    // Dropping the requests recorded by earlier tests lets requestAsTheServerSeesIt expect exactly
    // one.
    void init() { web->clearRequests(); }

    // A quote opens a quoted item only as the item's first character; inside it, two quotes stand
    // for one, and an unclosed quote takes the rest of the text, separators included. A closing
    // quote ends the item: a separator right after it is skipped, and anything else begins the
    // next item, so "CASA AZUL" LTDA gives two items. Empty text yields no items, while a trailing
    // separator yields a last empty one.
    void cutItems_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("empty text: no items") << ""
                                              << "|" << QStringList();
        QTest::newRow("two fields") << "5|ALFA"
                                    << "|" << QStringList{"5", "ALFA"};
        QTest::newRow("separator at the end") << "5|"
                                              << "|" << QStringList{"5", ""};
        QTest::newRow("no separator") << "5"
                                      << "|" << QStringList{"5"};
        QTest::newRow("separator at the start") << "|a"
                                                << "|" << QStringList{"", "a"};
        QTest::newRow("two in a row") << "a||b"
                                      << "|" << QStringList{"a", "", "b"};
        QTest::newRow("blanks stay") << " a | b "
                                     << "|" << QStringList{" a ", " b "};
        QTest::newRow("records, last empty") << "5|ALFA;7|BETA;"
                                             << ";" << QStringList{"5|ALFA", "7|BETA", ""};
        QTest::newRow("text after the closing quote") << "\"CASA AZUL\" LTDA"
                                                      << "|" << QStringList{"CASA AZUL", " LTDA"};
        QTest::newRow("separator inside quotes") << "\"a|b\"|c"
                                                 << "|" << QStringList{"a|b", "c"};
        QTest::newRow("doubled quotes") << "\"say \"\"hi\"\"\"|x"
                                        << "|" << QStringList{"say \"hi\"", "x"};
        QTest::newRow("quoted then separator at the end") << "\"a\"|"
                                                          << "|" << QStringList{"a", ""};
        QTest::newRow("unclosed quote runs to the end")
            << "x|\"open|never; closed"
            << "|" << QStringList{"x", "open|never; closed"};
        QTest::newRow("unclosed after a doubled quote") << "\"a\"\""
                                                        << "|" << QStringList{"a\""};
        QTest::newRow("quote not first is ordinary") << "x\"y|z\""
                                                     << "|" << QStringList{"x\"y", "z\""};
        QTest::newRow("blank before the quote") << " \"a|b\""
                                                << "|" << QStringList{" \"a", "b\""};
        QTest::newRow("empty quoted item") << "\"\"|\"\""
                                           << "|" << QStringList{"", ""};
        QTest::newRow("quoted record keeps its separators") << "\"1|A;B\";2|C"
                                                            << ";" << QStringList{"1|A;B", "2|C"};
    }
    void cutItems() {
        QFETCH(QString, text);
        QFETCH(QString, separator);
        QFETCH(QStringList, items);
        // The separator column is a string so the rows read plainly; only its first character is
        // passed.
        QCOMPARE(core::cutItems(text, separator.front()), items);
    }

    // The loaders' shortcut cuts exactly as cutItems does.
    void pickFields_data() { cutItems_data(); }
    void pickFields() {
        QFETCH(QString, text);
        QFETCH(QString, separator);
        QFETCH(QStringList, items);
        // Index -1 picks the last item, and 9 lies past the end of every row, so it must come back
        // empty, as items.value(9) does. The count is the full number of items, not of picks.
        const core::PickedFields picked = core::pickFields(text, separator.front(), {1, -1, 0, 9});
        QCOMPARE(picked.count, items.size());
        QCOMPARE(picked.values, (QStringList{items.value(1), items.isEmpty() ? "" : items.last(),
                                             items.value(0), items.value(9)}));
    }

    // Records are cut on ';' and each record's fields on '|'. The trailing ';' leaves a third
    // record whose empty text has no fields, following the empty-text rule of cutItems.
    void answerRecords() {
        const QVector<core::LookupRecord> records = core::cutAnswer(u"5|ALFA;7|BETA;");
        QCOMPARE(records.size(), 3);
        QCOMPARE(records[0].text, QString("5|ALFA"));
        QCOMPARE(records[0].fields, (QStringList{"5", "ALFA"}));
        QCOMPARE(records[1].fields, (QStringList{"7", "BETA"}));
        QVERIFY(records[2].text.isEmpty() && records[2].fields.isEmpty());
    }

    // The answer line ends at the first CR, LF or CRLF. Valid UTF-8 is decoded as UTF-8; otherwise
    // each byte becomes one character of the same value, which is how the Latin-1 and broken rows
    // come out. A byte-order mark and a NUL stay in the line.
    void answerLine_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("line");
        QTest::newRow("first of several lines")
            << QByteArray("5|ALFA;7|BETA;\r\nsecond\n") << "5|ALFA;7|BETA;";
        QTest::newRow("CR alone ends a line") << QByteArray("a\rb") << "a";
        QTest::newRow("no line break") << QByteArray("abc") << "abc";
        QTest::newRow("begins with a line break") << QByteArray("\nfirst") << "";
        QTest::newRow("empty") << QByteArray() << "";
        QTest::newRow("UTF-8") << QByteArray("CONCEI\xC3\x87\xC3\x83O") << "CONCEIÇÃO";
        QTest::newRow("ISO-8859-1") << QByteArray("CONCEI\xC7\xC3O") << "CONCEIÇÃO";
        QTest::newRow("invalid UTF-8: every byte a character")
            << QByteArray("\xC3\x28|\xE9") << QString::fromLatin1("\xC3\x28|\xE9");
        QTest::newRow("byte-order mark kept")
            << QByteArray("\xEF\xBB\xBFx") << QString(QChar(0xFEFF)) + "x";
        QTest::newRow("NUL kept") << QByteArray("a\0b", 3) << QString::fromLatin1("a\0b", 3);
    }
    void answerLine() {
        QFETCH(QByteArray, body);
        QFETCH(QString, line);
        QCOMPARE(core::answerLine(body), line);
    }

    // A field is trimmed of blanks and control characters and must then be a whole decimal number
    // within int. 2147483648 is one past the int maximum, and a blank between digits is not
    // trimmed away.
    void integers_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");
        QTest::newRow("plain") << "12" << true << 12;
        QTest::newRow("blanks and controls trimmed") << " \t7\r " << true << 7;
        QTest::newRow("negative") << "-5" << true << -5;
        QTest::newRow("largest") << "2147483647" << true << 2147483647;
        QTest::newRow("too large") << "2147483648" << false << 0;
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("fraction") << "1.5" << false << 0;
        QTest::newRow("hex") << "0x10" << false << 0;
        QTest::newRow("inner blank") << "1 2" << false << 0;
    }
    void integers() {
        QFETCH(QString, field);
        QFETCH(bool, valid);
        QFETCH(int, value);
        // Valid rows check the value. The others must throw core::Error naming an invalid integer,
        // and QFAIL is reached only if nothing was thrown.
        if (valid) {
            QCOMPARE(core::lookupInteger(field), value);
        } else {
            try {
                core::lookupInteger(field);
                QFAIL("no error");
            } catch (const core::Error& e) {
                QVERIFY2(e.message().contains("invalid integer"), qPrintable(e.message()));
            }
        }
    }

    // The postal code URL puts the code, as given, after "?&cep="; the other five share
    // ConsultaRemota.php with USR and an OPT of 1 to 5. Values are form-encoded: a blank becomes
    // '+', '&' and '=' are percent-encoded, non-ASCII goes as UTF-8 bytes, and the account is not
    // trimmed. The base is joined as it stands, so a trailing slash doubles and an empty base
    // leaves a bare path.
    void urls_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("expected");
        const QString b = "http://h:8";
        const QString r = b + "/lumo/remoto/ConsultaRemota.php?USR=";
        QTest::newRow("postal code") << core::cepLookupUrl(b, "01310-100")
                                     << b + "/lumo/remoto/ConsultaCEP.php?&cep=01310-100";
        QTest::newRow("untouched postal code")
            << core::cepLookupUrl(b, "-") << b + "/lumo/remoto/ConsultaCEP.php?&cep=-";
        QTest::newRow("senders") << core::sendersLookupUrl(b, "loja1") << r + "loja1&OPT=1";
        QTest::newRow("contracts") << core::contractsLookupUrl(b, "loja1") << r + "loja1&OPT=2";
        QTest::newRow("cards") << core::cardsLookupUrl(b, "loja1", "12", "987")
                               << r + "loja1&OPT=3&ConID=12&ConNum=987";
        QTest::newRow("services, card with blanks")
            << core::servicesLookupUrl(b, "loja1", "C 1") << r + "loja1&OPT=4&CarID=C+1";
        QTest::newRow("recipients") << core::recipientsLookupUrl(b, "loja1", "CASA AZUL")
                                    << r + "loja1&OPT=5&Dest=CASA+AZUL";
        // Encoding '&' and '=' keeps a name from adding its own OPT parameter to the query.
        QTest::newRow("name cannot end its value")
            << core::recipientsLookupUrl(b, "loja1", "A&OPT=1=B")
            << r + "loja1&OPT=5&Dest=A%26OPT%3D1%3DB";
        QTest::newRow("non-ASCII name as UTF-8")
            << core::recipientsLookupUrl(b, "loja1", "JOÃO") << r + "loja1&OPT=5&Dest=JO%C3%83O";
        QTest::newRow("account encoded, not trimmed")
            << core::sendersLookupUrl(b, " a&b") << r + "+a%26b&OPT=1";
        QTest::newRow("base ending in a slash")
            << core::sendersLookupUrl(b + "/", "x")
            << b + "//lumo/remoto/ConsultaRemota.php?USR=x&OPT=1";
        QTest::newRow("no base: no host")
            << core::contractsLookupUrl("", "x") << "/lumo/remoto/ConsultaRemota.php?USR=x&OPT=2";
    }
    void urls() {
        QFETCH(QString, url);
        QFETCH(QString, expected);
        QCOMPARE(url, expected);
    }

    // The number is the text before the first dash, with blanks trimmed: " 12-3-4" gives "12".
    // With no dash, or a dash first, it is empty.
    void contractNumber_data() {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("number");
        QTest::newRow("number and name") << "987 - CONTRATO A"
                                         << "987";
        QTest::newRow("first dash only") << " 12-3-4"
                                         << "12";
        QTest::newRow("no dash") << "CONTRATO"
                                 << "";
        QTest::newRow("dash first") << "-X"
                                    << "";
    }
    void contractNumber() {
        QFETCH(QString, entry);
        QFETCH(QString, number);
        QCOMPARE(core::contractNumber(entry), number);
    }

    // What the server receives, and what comes back from what it sends.
    void requestAsTheServerSeesIt() {
        // The route answers with two lines; lookupGet must keep the first and drop "more".
        web->setRoute("/lumo/remoto/ConsultaRemota.php",
                      QJsonArray{FakeWebServer::answer("5|ALFA;7|BETA;\r\nmore\r\n")});
        const QString line =
            core::lookupGet(core::recipientsLookupUrl(web->baseUrl(), "loja 1", "A&B"), quick);
        QCOMPARE(line, QString("5|ALFA;7|BETA;"));
        const QList<QJsonObject> requests = web->requests();
        QCOMPARE(requests.size(), 1);
        // The server records the request line's method, version and query string. The lookup goes
        // out as an HTTP/1.0 GET, with the blank in the account as '+' and the '&' in the name as
        // %26.
        QCOMPARE(requests[0]["method"].toString(), QString("GET"));
        QCOMPARE(requests[0]["version"].toString(), QString("HTTP/1.0"));
        QCOMPARE(requests[0]["query"].toString(), QString("USR=loja+1&OPT=5&Dest=A%26B"));
    }

    // Every failure comes back as the empty string rather than an error. An error status still
    // yields its body's first line, while a hang-up, a stall past the two-second wait or raw bytes
    // without a status line yield nothing.
    void answers_data() {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QString>("line");
        QTest::newRow("404 page: its first line")
            << FakeWebServer::answer("<!DOCTYPE html>\n<html>Not here</html>", 404)
            << "<!DOCTYPE html>";
        QTest::newRow("error status, empty body") << FakeWebServer::answer("", 500) << "";
        QTest::newRow("body begins with a line break") << FakeWebServer::answer("\r\nx") << "";
        QTest::newRow("connection closed without an answer") << FakeWebServer::hangUp() << "";
        QTest::newRow("nothing said within the wait") << FakeWebServer::stall(5) << "";
        QTest::newRow("broken answer")
            << QJsonObject{{"raw_b64", QString(QByteArray("garbage\r\n\r\n").toBase64())}} << "";
        // One byte every 0.1 s for about 3 s, longer than the wait: each wait is short, so
        // nothing is cut off.
        QTest::newRow("slow but steady server")
            << QJsonObject{{"body", QString(26, 'x') + "|A\n"}, {"trickle", 0.1}}
            << QString(26, 'x') + "|A";
    }
    void answers() {
        QFETCH(QJsonObject, answer);
        QFETCH(QString, line);
        QCOMPARE(get(answer), line);
    }

    // The cap counts the answer line's content: 16 MiB of it is taken whatever ends the line,
    // one byte more is refused (the empty answer), with a line end after it or none.
    void answerLineCap_data() {
        QTest::addColumn<qint64>("length");
        QTest::addColumn<QString>("lineEnd");
        QTest::addColumn<bool>("taken");
        // 16 << 20 is 16,777,216 bytes. The first four rows send exactly that many, one row for
        // each kind of line end; the last two rows send one byte more.
        const qint64 cap = qint64(16) << 20;
        for (const char* end : {"\r\n", "\n", "\r", ""}) {
            // Percent-encoding turns the line-end characters into readable row names such as
            // %0D%0A; the empty end gives the name "cap, ".
            const QByteArray name = QByteArray(end).toPercentEncoding();
            QTest::addRow("cap, %s", name.constData()) << cap << QString::fromLatin1(end) << true;
        }
        QTest::newRow("cap + 1, %0A") << cap + 1 << "\n" << false;
        QTest::newRow("cap + 1, no line end") << cap + 1 << "" << false;
    }
    void answerLineCap() {
        QFETCH(qint64, length);
        QFETCH(QString, lineEnd);
        QFETCH(bool, taken);
        // The body is length copies of '7', then the line end and "more". With no line end nothing
        // follows, so the line's content is exactly length bytes either way.
        web->setRoute("/x", QJsonArray{QJsonObject{
                                {"repeat", QJsonObject{{"text", "7"}, {"count", length}}},
                                {"body", lineEnd.isEmpty() ? QString() : lineEnd + "more"}}});
        core::LookupLimits limits;  // the real cap, a wait long enough for 16 MiB anywhere
        limits.idleTimeoutMs = 60000;
        const QString line = core::lookupGet(web->baseUrl() + "/x", limits);
        // A refused answer is the empty string, not an error. A taken one ends in '7', so no
        // line-end character was kept.
        QCOMPARE(line.size(), taken ? length : 0);
        if (taken) QVERIFY(line.endsWith(u'7'));
    }

    void failedRequests_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("no host") << "/lumo/remoto/ConsultaRemota.php?USR=x&OPT=1";
        QTest::newRow("nobody listening") << "http://127.0.0.1:1/x";
    }
    void failedRequests() {
        QFETCH(QString, url);
        // Neither a URL without a host nor a port with no listener throws; lookupGet returns the
        // empty string for both.
        QCOMPARE(core::lookupGet(url, quick), QString());
    }

    // A job names the server: a local file must not be read through it.
    void onlyWebSchemes() {
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write("5|SECRET\n");
        // Flushing puts the bytes on disk before any attempt to read the file.
        file.flush();
        // The trailing '#' turns the path that sendersLookupUrl appends into a URL fragment, so
        // the request still names the temporary file; it must come back empty.
        const QString base = "file://" + file.fileName() + "#";
        QCOMPARE(core::lookupGet(core::sendersLookupUrl(base, "x"), quick), QString());
        // An upper-case scheme is refused as well.
        QCOMPARE(core::lookupGet("FILE://" + file.fileName(), quick), QString());
        // Without a scheme the base is a plain HTTP server.
        web->setRoute("/x", QJsonArray{FakeWebServer::answer("ok")});
        // A host and port without a scheme reach the fake server, and its answer comes back.
        QCOMPARE(core::lookupGet(QString("127.0.0.1:%1/x").arg(web->port()), quick), QString("ok"));
    }
};

// Runs the tests with a core application object and no GUI.
QTEST_GUILESS_MAIN(TestLookup)
#include "tst_lookup.moc"
