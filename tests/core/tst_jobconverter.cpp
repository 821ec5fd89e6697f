/*
 * Tests the conversion of XML job documents into semicolon-separated table lines and the per-job
 * values that come with them. Test input is built by Rec, which holds the ordered children of one
 * record and renders them, and by job, which wraps rendered records in a UTF-8 declaration and a
 * qrx document element. convertXml and convertFile run the converter into an Outcome whose per-job
 * values start at the untouched() markers, so a test can see whether a conversion wrote them.
 * Several tests save the lines to a table file and read it back through JobDataset, and one also
 * through Python's csv reader. piecesAgreeWithOnePass changes a process-wide conversion tuning and
 * restores it after each split run.
 */
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "core/JobConverter.h"
#include "core/JobTable.h"
#include "core/ServiceTable.h"

using core::PerJobValues;

namespace {

// Element names a record must hold: Rec starts with each of them, and
// everyRequiredElementStopsItsRecord drops them one at a time, one row per name.
const char* const kRequired[] = {
    "ect_adc", "ect_srv",  "tip_rel", "rem_nom",  "rem_log",  "rem_nro",  "rem_cpl", "rem_brr",
    "rem_cid", "rem_cep",  "rem_uf",  "rem_pais", "des_nom",  "des_log",  "des_nro", "des_cpl",
    "des_brr", "des_cid",  "des_uf",  "des_cep",  "des_pais", "ect_reg",  "ect_ARD", "ect_sigep",
    "ect_vdc", "ect_acb",  "vol_pes", "vol_obs1", "vol_obs2", "vol_obs3", "vol_pos", "vol_qtd",
    "not_ser", "not_num",  "not_vlr", "ctt_nro",  "ctt_car",  "ctt_adm",  "ctt_der", "lot_nom",
    "nom_acf", "kro_PNET", "exe_ver"};

// One record of a job as XML: every required element, no optional one, unless changed.
// Values are the element name in upper case, except where a rule needs a real value.
class Rec {
  public:
    // Each element first gets its own name in upper case, so a value's source shows in the output
    // (vol_obs3 reads back as "VOL_OBS3"). The set calls then give real values to the type,
    // service, ect_adc, contract and destination street, number and complement; the street and
    // number read back joined as "Rua A, 12".
    Rec() {
        // elements_ follows the order of kRequired, so the last child of a default record is
        // exe_ver.
        for (const char* name : kRequired) elements_.append({name, QByteArray(name).toUpper()});
        set("tip_rel", "1").set("ect_srv", "40096").set("ect_adc", "025");
        set("ctt_nro", "9912345678").set("des_log", "Rua A").set("des_nro", "12");
        set("des_cpl", "Casa 2");
    }
    // Sets the content (raw XML) of the first element of this name, adding it if missing.
    Rec& set(const QByteArray& name, const QByteArray& xml) {
        // Names compare byte for byte, so "DES_CEP" is a separate element from des_cep. Only the
        // first element with the name changes.
        for (auto& e : elements_)
            if (e.first == name) {
                e.second = xml;
                return *this;
            }
        // A name not yet present goes after all existing children; EtqSigla, rem_id, ser_id and
        // urllumo reach a record this way.
        elements_.append({name, xml});
        return *this;
    }
    Rec& drop(const QByteArray& name) {
        // Removes every child with this name; dropping an absent name leaves the record as it was.
        elements_.removeIf([&](const auto& e) { return e.first == name; });
        return *this;
    }
    // Adds raw markup among the record's children.
    Rec& raw(const QByteArray& markup) {
        // The empty name marks raw markup, which xml() writes as is, with no tags around it.
        elements_.append({QByteArray(), markup});
        return *this;
    }
    QByteArray xml() const {
        // The exact indentation and line ends matter: piecesAgreeWithOnePass searches job text for
        // "</objeto>\n  <objeto>" to insert text between records.
        QByteArray out = "  <objeto>\n";
        for (const auto& e : elements_) {
            // Raw markup lines, added by raw(), are written without a surrounding element.
            if (e.first.isEmpty())
                out += "    " + e.second + "\n";
            else
                out += "    <" + e.first + ">" + e.second + "</" + e.first + ">\n";
        }
        return out + "  </objeto>\n";
    }

  private:
    // Pairs of element name and raw content, in document order; an empty name holds raw markup.
    QList<QPair<QByteArray, QByteArray>> elements_;
};

// `between` goes only between consecutive records, never before the first or after the last: three
// records with "texto" give rec1, texto, rec2, texto, rec3 inside qrx.
QByteArray job(const QList<Rec>& records, const QByteArray& between = {}) {
    // The declaration is the whole first line; declarationsAccepted swaps it by cutting at the
    // first '\n'.
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qrx>\n";
    for (int i = 0; i < records.size(); ++i) {
        if (i) out += between;
        out += records[i].xml();
    }
    return out + "</qrx>\n";
}

// A job with a document type declaration between the XML declaration and the document element.
QByteArray withDoctype(const QByteArray& doctype, QByteArray xml) {
    // Inserts before the first "<qrx>", which in job() output comes right after the declaration
    // line, so xml must contain that tag.
    return xml.insert(xml.indexOf("<qrx>"), doctype + "\n");
}

// Marker values that no test conversion produces, in the order perJob lists them; a failed
// conversion must leave all six as they are.
PerJobValues untouched() { return {"url0", "usr0", "rem0", "con0", "car0", "ser0"}; }

struct Outcome {
    bool ok = false;
    QStringList lines;
    // Every Outcome starts from the markers, so a comparison with untouched() shows whether the
    // conversion wrote any per-job value.
    PerJobValues values = untouched();
};

Outcome convertXml(const QByteArray& xml) {
    Outcome o;
    // The converter works on a local copy, so the xml a test passes in is the same for each later
    // use, as in piecesAgreeWithOnePass.
    QByteArray data = xml;
    // The return value gives ok; lines and per-job values are filled through the arguments.
    o.ok = core::convertJobData(data, o.lines, o.values);
    return o;
}

Outcome convertFile(const QString& path) {
    Outcome o;
    o.ok = core::convertJobFile(path, o.lines, o.values);
    return o;
}

// FIXTURES_DIR is a string literal supplied by the build, joined with "/" at compile time.
QString fixture(const char* name) { return QString(FIXTURES_DIR "/") + name; }

// The values of a line as written (none of these tests writes a quoted value).
QStringList columnsOf(const QString& line) { return line.split(';'); }

QString column(const Outcome& o, int record, int col) {
    // col counts from 1, like the table's column numbers; value() yields an empty string for a
    // missing record or column, so a short line fails the comparison instead of stopping the test.
    // Example: column(o, 0, 2) reads index 1 of the first line, rem_nom.
    return columnsOf(o.lines.value(record)).value(col - 1);
}

QStringList perJob(const PerJobValues& v) {
    // A fixed order lets one QCOMPARE of lists check all six per-job values at once.
    return {v.UrlLumo, v.UsrLumo, v.RemId, v.ConId, v.CarId, v.SerId};
}

}  // namespace

// QtTest runs each private slot, and a slot with a matching _data slot once per row that the _data
// slot adds.
class TestJobConverter : public QObject {
    Q_OBJECT

  private slots:
    void sampleLabelJob();
    void sampleArJob();
    void encodings_data();
    void encodings();
    void declarationsAccepted_data();
    void declarationsAccepted();
    void nothingConverts_data();
    void nothingConverts();
    void stopsAtARecord_data();
    void stopsAtARecord();
    void everyRequiredElementStopsItsRecord_data();
    void everyRequiredElementStopsItsRecord();
    void optionalElementsMissing();
    void textContent_data();
    void textContent();
    void streetSplit_data();
    void streetSplit();
    void sigla_data();
    void sigla();
    void serviceStep_data();
    void serviceStep();
    void unsafeValuesSurviveTheTable();
    void notWellFormedConvertsNothing_data();
    void notWellFormedConvertsNothing();
    void entities();
    void recordTextLimit_data();
    void recordTextLimit();
    void valueStartingWithALineBreak();
    void awkwardValuesReadBack_data();
    void awkwardValuesReadBack();
    void piecesAgreeWithOnePass_data();
    void piecesAgreeWithOnePass();
};

// The fixture holds two records; the first is checked column by column, the second at the columns
// its rules change.
void TestJobConverter::sampleLabelJob() {
    const Outcome o = convertFile(fixture("sample-label.qrx"));
    QVERIFY(o.ok);
    QCOMPARE(o.lines.size(), 2);
    // All 56 columns of the first record; the destination street appears joined with its number in
    // column 12 and the number alone in column 13.
    const QStringList expected = {"1",
                                  "Livraria Pôr do Sol Ltda",
                                  "Rua Visconde de Pirajá",
                                  "414",
                                  "Sala 1203",
                                  "Ipanema",
                                  "Rio de Janeiro",
                                  "22410002",
                                  "RJ",
                                  "Brasil",
                                  "José da Conceição Araújo",
                                  "Avenida Brigadeiro Faria Lima, 1811",
                                  "1811",
                                  "Conjunto 42",
                                  "Jardim Paulistano",
                                  "São Paulo",
                                  "SP",
                                  "01452001",
                                  "Brasil",
                                  "SX123456785BR",
                                  "AR123456785BR",
                                  "9912345678",
                                  "025 019",
                                  "150,00",
                                  "0,00",
                                  "850",
                                  "Pedido 58213",
                                  "Frágil",
                                  "Entregar em horário comercial",
                                  "1",
                                  "1",
                                  "1",
                                  "000123",
                                  "150,00",
                                  "9912345678",
                                  "0067599079",
                                  "12345678",
                                  "SPM",
                                  "2",
                                  "Lote 2026-12-17",
                                  "AC Central do Rio de Janeiro",
                                  "SEDEX",
                                  "22410002",
                                  "Pôr do Sol Livros",
                                  "2.3.0.0",
                                  "12",
                                  "20",
                                  "30",
                                  "Livros",
                                  "11987654321",
                                  "1130304050",
                                  "jose.araujo@example.com.br",
                                  "",
                                  "SPM",
                                  "1",
                                  ""};
    QCOMPARE(columnsOf(o.lines[0]), expected);
    // formatJobLine of the expected values must give the written line byte for byte, so writing
    // changes none of these values.
    QCOMPARE(o.lines[0], core::formatJobLine(expected));

    // Second record: long street split, PAC with " GF", sigla with blanks around it.
    const QStringList second = columnsOf(o.lines[1]);
    QCOMPARE(second.size(), 56);
    // The street is cut after 52 code units: the count runs "Rua " 4, "Coronel " 12, "Joaquim "
    // 20, "Ferreira " 29, "de " 32, "Andrade " 40, "Figueiredo " 51, "J" 52, and the rest moves to
    // column 14 ahead of ", 77" and the complement.
    QCOMPARE(second[11], QString("Rua Coronel Joaquim Ferreira de Andrade Figueiredo J"));
    QCOMPARE(second[12], QString("77"));
    QCOMPARE(second[13], QString("únior, 77 Apto 31 Bloco B"));
    // Column 23 gets " GF" appended to the ect_adc value for this service, as in serviceStep.
    QCOMPARE(second[22], QString("019 GF"));
    QCOMPARE(second[38], QString("1"));
    QCOMPARE(second[41], QString("PAC"));
    QCOMPARE(second[53], QString("SPM"));
    QCOMPARE(second[54], QString("0"));
    QCOMPARE(second[55], QString(""));
    // The per-job values as the fixture's records set them; stopsAtARecord shows that they follow
    // the last record converted.
    QCOMPARE(perJob(o.values), (QStringList{"http://lumo.example.com.br/lumo/", "livrariapordosol",
                                            "17", "3", "5", "4"}));
}

// Both records of the second fixture have type 5 in column 1; column 54 falls back to "*" in the
// record without EtqSigla.
void TestJobConverter::sampleArJob() {
    const Outcome o = convertFile(fixture("sample-ar.qrx"));
    QVERIFY(o.ok);
    QCOMPARE(o.lines.size(), 2);
    QCOMPARE(column(o, 0, 1), QString("5"));
    QCOMPARE(column(o, 1, 1), QString("5"));
    QCOMPARE(column(o, 0, 21), QString("AR123456785BR"));
    QCOMPARE(column(o, 1, 54), QString("*"));  // no EtqSigla
}

// One fixture per encoding; windows-1252 and undeclared Latin-1 bytes must both be rejected.
void TestJobConverter::encodings_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("converts");
    QTest::newRow("UTF-8 with BOM") << "encoding-utf8-bom.qrx" << true;
    QTest::newRow("UTF-8 undeclared") << "encoding-utf8-undeclared.qrx" << true;
    QTest::newRow("UTF-16 LE") << "encoding-utf16le-bom.qrx" << true;
    QTest::newRow("UTF-16 BE") << "encoding-utf16be-bom.qrx" << true;
    QTest::newRow("ISO-8859-1") << "encoding-latin1.qrx" << true;
    QTest::newRow("windows-1252") << "encoding-windows1252.qrx" << false;
    QTest::newRow("Latin-1 bytes, nothing declared") << "encoding-latin1-undeclared.qrx" << false;
}

void TestJobConverter::encodings() {
    QFETCH(QString, file);
    QFETCH(bool, converts);
    // fixture takes a const char*; the QByteArray from toLatin1 lives until the end of this full
    // expression, long enough for fixture to copy it into a QString.
    const Outcome o = convertFile(fixture(file.toLatin1()));
    QCOMPARE(o.ok, converts);
    // A rejected encoding must convert nothing and leave the markers in place.
    if (!converts) {
        QVERIFY(o.lines.isEmpty());
        QCOMPARE(perJob(o.values), perJob(untouched()));
        return;
    }
    QCOMPARE(o.lines.size(), 1);
    // Each accepted fixture must decode to the same three accented values.
    QCOMPARE(column(o, 0, 11), QString("José da Conceição Araújo"));
    QCOMPARE(column(o, 0, 16), QString("São Paulo"));
    QCOMPARE(column(o, 0, 28), QString("Frágil"));
}

void TestJobConverter::declarationsAccepted_data() {
    QTest::addColumn<QByteArray>("declaration");
    // Accepted forms: no encoding, lower-case name, single quotes with blanks around '=', and the
    // latin1 alias.
    QTest::newRow("no encoding named") << QByteArray("<?xml version=\"1.0\"?>");
    QTest::newRow("utf-8 in lower case")
        << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
    QTest::newRow("single quotes, blanks")
        << QByteArray("<?xml version='1.0' encoding = 'ISO-8859-1' ?>");
    QTest::newRow("latin1 alias") << QByteArray("<?xml version=\"1.0\" encoding=\"latin1\"?>");
}

void TestJobConverter::declarationsAccepted() {
    QFETCH(QByteArray, declaration);
    QByteArray xml = job({Rec()});
    // Swaps the declaration job() wrote for the row's; that text occurs only once in the job.
    xml.replace(xml.left(xml.indexOf('\n')), declaration);
    const Outcome o = convertXml(xml);
    QVERIFY(o.ok);
    QCOMPARE(o.lines.size(), 1);
}

void TestJobConverter::nothingConverts_data() {
    QTest::addColumn<QByteArray>("xml");
    // Rendered once and reused; each row must fail before any line is kept.
    const QByteArray rec = Rec().xml();
    QTest::newRow("empty file") << QByteArray();
    QTest::newRow("not XML") << QByteArray("tip_rel;rem_nom\n1;x\n");
    QTest::newRow("unclosed record") << QByteArray("<qrx>" + rec);
    QTest::newRow("only a comment") << QByteArray("<?xml version=\"1.0\"?><!-- vazio -->");
    // A second document element makes the job not well-formed, even though a whole record precedes
    // it.
    QTest::newRow("two document elements") << QByteArray("<qrx>" + rec + "</qrx><qrx/>");
    QTest::newRow("text after the document element") << QByteArray("<qrx>" + rec + "</qrx>fim");
    QTest::newRow("no record") << QByteArray("<qrx/>");
    QTest::newRow("only whitespace inside") << QByteArray("<qrx>\n   \n</qrx>");
    // The declared encoding must fit the bytes: the same record under a UTF-16 declaration over
    // 8-bit text converts nothing.
    QTest::newRow("UTF-16 declared over 8-bit bytes")
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-16\"?><qrx>" + rec + "</qrx>");
    // A UTF-8 byte order mark followed by a Latin-1 declaration is a contradiction and is
    // rejected.
    QTest::newRow("Latin-1 declared after a UTF-8 BOM") << QByteArray(
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><qrx>" + rec + "</qrx>");
    // windows-1252 is rejected by name, even when every byte is ASCII.
    QTest::newRow("windows-1252, ASCII content")
        << QByteArray("<?xml version=\"1.0\" encoding=\"windows-1252\"?><qrx>" + rec + "</qrx>");
    QTest::newRow("unknown encoding")
        << QByteArray("<?xml version='1.0' encoding='KOI8-R'?><qrx>" + rec + "</qrx>");
    // Anything but a record before the first record stops the conversion there, so the good record
    // after it is never reached.
    QTest::newRow("first record is a comment") << QByteArray("<qrx><!-- x -->" + rec + "</qrx>");
    // A record without children lacks every required element.
    QTest::newRow("empty record") << QByteArray("<qrx><objeto/></qrx>");
}

void TestJobConverter::nothingConverts() {
    QFETCH(QByteArray, xml);
    const Outcome o = convertXml(xml);
    // Failing before the first record means false, no lines and the markers untouched.
    QVERIFY(!o.ok);
    QVERIFY(o.lines.isEmpty());
    QCOMPARE(perJob(o.values), perJob(untouched()));
}

void TestJobConverter::stopsAtARecord_data() {
    // Each row gives either a fixture name or, with an empty name, inline xml; lines counts the
    // records converted before the stop.
    QTest::addColumn<QString>("file");  // a fixture, or empty for xml
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<int>("lines");
    QTest::addColumn<QString>("remId");  // per-job value after the conversion
    QTest::addColumn<bool>("ok");

    // rem_id in each record feeds RemId, so remId shows which record last supplied the per-job
    // values: "2" after both, "1" when the conversion stops at the second, the marker when nothing
    // converts.
    const Rec one = Rec().set("des_nom", "Primeiro").set("rem_id", "1");
    const Rec two = Rec().set("des_nom", "Segundo").set("rem_id", "2");
    QTest::newRow("two records") << "" << job({one, two}) << 2 << "2" << true;
    QTest::newRow("second of three lacks des_cep")
        << "missing-des-cep-second-of-three.qrx" << QByteArray() << 1 << "1" << false;
    QTest::newRow("comment between records")
        << "comment-between-records.qrx" << QByteArray() << 1 << "17" << false;
    QTest::newRow("processing instruction between records")
        << "" << job({one, two}, "<?marca x?>") << 1 << "1" << false;
    QTest::newRow("text between records") << "" << job({one, two}, "texto") << 1 << "1" << false;
    QTest::newRow("CDATA between records")
        << "" << job({one, two}, "<![CDATA[x]]>") << 1 << "1" << false;
    // The record element's name is not checked: with every "objeto" renamed "item", both records
    // still convert.
    QTest::newRow("record of any name")
        << "" << job({one, two}).replace("objeto", "item") << 2 << "2" << true;
    // With repost code 41491 and no vol_obs3, the second record stops the conversion.
    QTest::newRow("repost code without vol_obs3")
        << "" << job({one, Rec().set("ect_srv", "41491").drop("vol_obs3")}) << 1 << "1" << false;
    // Element names are case-sensitive, so DES_CEP does not count as des_cep.
    QTest::newRow("name in another case is missing")
        << "" << job({one, Rec().drop("des_cep").set("DES_CEP", "1")}) << 1 << "1" << false;
    // Only direct children of the record count; a des_cep nested inside another element leaves
    // des_cep missing.
    QTest::newRow("nested element does not count")
        << "" << job({one, Rec().drop("des_cep").set("x", "<des_cep>1</des_cep>")}) << 1 << "1"
        << false;
    // Unlike a missing element, these rows convert nothing and keep the marker.
    QTest::newRow("not well-formed")
        << "not-well-formed.qrx" << QByteArray() << 0 << "rem0" << false;
    QTest::newRow("missing file") << "absent.qrx" << QByteArray() << 0 << "rem0" << false;
    QTest::newRow("directory") << "." << QByteArray() << 0 << "rem0" << false;
}

void TestJobConverter::stopsAtARecord() {
    QFETCH(QString, file);
    QFETCH(QByteArray, xml);
    QFETCH(int, lines);
    QFETCH(QString, remId);
    QFETCH(bool, ok);
    // An empty file column selects the inline xml.
    const Outcome o = file.isEmpty() ? convertXml(xml) : convertFile(fixture(file.toLatin1()));
    QCOMPARE(o.ok, ok);
    QCOMPARE(o.lines.size(), lines);
    QCOMPARE(o.values.RemId, remId);
    // Every line kept, whether or not the conversion stopped, has all 56 columns.
    for (const QString& line : o.lines) QCOMPARE(columnsOf(line).size(), 56);
}

void TestJobConverter::everyRequiredElementStopsItsRecord_data() {
    QTest::addColumn<QByteArray>("name");
    for (const char* name : kRequired) QTest::newRow(name) << QByteArray(name);
}

void TestJobConverter::everyRequiredElementStopsItsRecord() {
    QFETCH(QByteArray, name);
    // The first record converts and sets SerId to "7"; the second lacks one required element, so
    // the third, though complete, is never reached.
    const Rec first = Rec().set("ser_id", "7");
    const Outcome o = convertXml(job({first, Rec().drop(name), Rec()}));
    QVERIFY(!o.ok);
    QCOMPARE(o.lines.size(), 1);
    QCOMPARE(o.values.SerId, QString("7"));
}

void TestJobConverter::optionalElementsMissing() {
    // Beyond the required elements, only rem_nom and urllumo are set, so every other optional
    // element is absent.
    const Outcome o = convertXml(job({Rec().set("rem_nom", "Loja X").set("urllumo", "http://u/")}));
    QVERIFY(o.ok);
    const QStringList c = columnsOf(o.lines.value(0));
    QCOMPARE(c.size(), 56);
    // c is indexed from 0, so c[43] is column 44.
    QCOMPARE(c[43], QString("Loja X"));  // nomechancela falls back to the sender
    // The message names the failing column counting from 1; columns 46 to 53 must be empty when
    // their elements are absent.
    for (int i = 45; i <= 52; ++i) QVERIFY2(c[i].isEmpty(), qPrintable(QString::number(i + 1)));
    QCOMPARE(c[53], QString("*"));
    // UrlLumo comes from urllumo; UsrLumo is empty and the four ids are "0" when their elements
    // are absent.
    QCOMPARE(perJob(o.values), (QStringList{"http://u/", "", "0", "0", "0", "0"}));
}

void TestJobConverter::textContent_data() {
    // Each row puts raw XML inside rem_nom and gives the text the converter must produce.
    QTest::addColumn<QByteArray>("content");  // raw XML inside rem_nom
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << QByteArray("Loja") << "Loja";
    QTest::newRow("empty") << QByteArray("") << "";
    QTest::newRow("blanks kept") << QByteArray("  Loja  ") << "  Loja  ";
    QTest::newRow("character references")
        << QByteArray("Jo&#227;o &amp; &#x4E2D; &lt;1&gt;") << "João & 中 <1>";
    QTest::newRow("CDATA") << QByteArray("<![CDATA[a<b>&c]]>") << "a<b>&c";
    // Text of nested elements is joined in document order; their tags are dropped.
    QTest::newRow("nested elements") << QByteArray("A<b>B<i>C</i></b>D") << "ABCD";
    QTest::newRow("comment and PI hold no text") << QByteArray("A<!-- c -->B<?p q?>C") << "ABC";
    QTest::newRow("mixed text and CDATA") << QByteArray("a <![CDATA[b]]> c") << "a b c";
    // A literal CR LF in element text becomes LF under XML line-end handling;
    // awkwardValuesReadBack writes line breaks as character references to keep CR.
    QTest::newRow("line ends normalised") << QByteArray("a\r\nb") << "a\nb";
}

void TestJobConverter::textContent() {
    QFETCH(QByteArray, content);
    QFETCH(QString, value);
    const Outcome o = convertXml(job({Rec().set("rem_nom", content)}));
    QVERIFY(o.ok);
    // The lines, joined with '\n', are parsed as one table, so a value with a line break must not
    // split the record.
    const auto records = core::JobDataset::parse(o.lines.join('\n'));
    QCOMPARE(records.size(), 1);
    QString expected = value;
    while (!expected.isEmpty() && expected[0].unicode() <= 32) expected.remove(0, 1);
    // records[0][1] is the second column, rem_nom, indexed from 0.
    QCOMPARE(records[0][1], expected);                            // as the table reads it back
    QCOMPARE(records[0][43], expected);                           // also the nomechancela fallback
    // A value with a line break is written differently from its own text, so the written form is
    // compared only for the other rows.
    if (!value.contains('\n')) QCOMPARE(column(o, 0, 2), value);  // as written
}

void TestJobConverter::streetSplit_data() {
    QTest::addColumn<QString>("street");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("complement");
    // Expected columns 12 and 14; column 13 must always hold the number unchanged.
    QTest::addColumn<QString>("line");       // column 12
    QTest::addColumn<QString>("complLine");  // column 14

    const QString s52 = "Avenida das Nações Unidas Trecho Norte Bloco Central";
    // The cut point is 52 UTF-16 code units, so this street must be exactly that long for the rows
    // below to mean anything.
    QCOMPARE(s52.size(), 52);
    const QString s60 = s52 + "Lado Sul";
    // At exactly 52 units nothing is cut: column 12 is street, ", " and number, and column 14 is
    // the complement alone.
    QTest::newRow("52 not split") << s52 << "1811"
                                  << "Sala 2" << s52 + ", 1811"
                                  << "Sala 2";
    // At 60 units the first 52 stay in column 12, and "Lado Sul" moves to column 14, followed by
    // ", 1811" and the complement after a blank.
    QTest::newRow("60 split") << s60 << "1811"
                              << "Sala 2" << s52 << "Lado Sul, 1811 Sala 2";
    // With 53 units and an empty complement, column 14 still ends with the blank that would
    // precede the complement: "X, 9 ".
    QTest::newRow("53, empty complement") << s52 + "X"
                                          << "9"
                                          << "" << s52 << "X, 9 ";
    // An empty number still leaves ", " after the street.
    QTest::newRow("empty number") << "Rua A"
                                  << ""
                                  << "Casa"
                                  << "Rua A, "
                                  << "Casa";
    // Each of these characters is one code unit but three UTF-8 bytes; the cut falls after 52
    // characters, not after 52 bytes.
    const QString cjk = QString(52, QChar(0x4E2D)) + QString(3, QChar(0x6587));
    QTest::newRow("non-Latin: code units, not bytes")
        << cjk << "5"
        << "c" << QString(52, QChar(0x4E2D)) << QString(3, QChar(0x6587)) + ", 5 c";
    // A character outside the BMP at units 52-53 moves whole to the complement.
    const QString pair = QString::fromUcs4(U"\U0001F4E6");
    const QString a51 = QString(51, 'a');
    // The pair takes units 52 and 53; cutting at 52 would split it, so column 12 keeps only the 51
    // letters and the pair starts column 14.
    QTest::newRow("surrogate pair on the cut") << a51 + pair + "bc"
                                               << "5"
                                               << "c" << a51 << pair + "bc, 5 c";
    // Here the pair takes units 1 and 2 and the 50 letters reach unit 52, so the cut falls cleanly
    // after them.
    QTest::newRow("surrogate pair before the cut") << pair + QString(50, 'a') + "xyz"
                                                   << "5"
                                                   << "c" << pair + QString(50, 'a') << "xyz, 5 c";
}

void TestJobConverter::streetSplit() {
    QFETCH(QString, street);
    QFETCH(QString, number);
    QFETCH(QString, complement);
    QFETCH(QString, line);
    QFETCH(QString, complLine);
    // Rec holds raw bytes and job() declares UTF-8, so each value is encoded as UTF-8.
    const Outcome o = convertXml(job({Rec()
                                          .set("des_log", street.toUtf8())
                                          .set("des_nro", number.toUtf8())
                                          .set("des_cpl", complement.toUtf8())}));
    QVERIFY(o.ok);
    QCOMPARE(column(o, 0, 12), line);
    QCOMPARE(column(o, 0, 13), number);
    QCOMPARE(column(o, 0, 14), complLine);
}

void TestJobConverter::sigla_data() {
    // present false leaves EtqSigla out; true with empty content writes an empty element.
    QTest::addColumn<QByteArray>("content");  // empty name: element missing
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("sigla");
    QTest::newRow("missing") << QByteArray() << false << "*";
    QTest::newRow("empty") << QByteArray() << true << "*";
    QTest::newRow("blanks") << QByteArray("   ") << true << "*";
    // Tab, LF and CR references and a blank are all codes up to 32, so trimming leaves nothing and
    // column 54 falls back to "*".
    QTest::newRow("control characters") << QByteArray("&#9;&#10;&#13; ") << true << "*";
    // Codes up to 32 are trimmed from both ends; blanks inside the value stay, as the next row
    // shows.
    QTest::newRow("trimmed") << QByteArray(" &#9;SPM&#10; ") << true << "SPM";
    QTest::newRow("inner blank stays") << QByteArray(" S P ") << true << "S P";
    QTest::newRow("accented") << QByteArray("  ÇÃO") << true << "ÇÃO";
}

void TestJobConverter::sigla() {
    QFETCH(QByteArray, content);
    QFETCH(bool, present);
    QFETCH(QString, sigla);
    Rec r;
    // A default Rec has no EtqSigla, so the "missing" row leaves it out.
    if (present) r.set("EtqSigla", content);
    const Outcome o = convertXml(job({r}));
    QVERIFY(o.ok);
    QCOMPARE(column(o, 0, 54), sigla);
}

void TestJobConverter::serviceStep_data() {
    // Inputs are ect_srv, ctt_nro and ect_adc; the other columns are the expected values of those
    // output columns, counted from 1.
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("contract");
    QTest::addColumn<QString>("adc");
    QTest::addColumn<QString>("col23");
    QTest::addColumn<QString>("col29");
    QTest::addColumn<QString>("col39");
    QTest::addColumn<QString>("col42");
    QTest::addColumn<QString>("col55");
    QTest::addColumn<QString>("col56");

    const QString obs3 = "VOL_OBS3";
    // Repost codes 41491 and 41408 put this text in column 29 in place of vol_obs3.
    const QString rep = core::kRepostagemText;
    // For 40096 with a contract, column 39 is "2"; a contract of "0" or an empty one gives "0", as
    // the next two rows show.
    QTest::newRow("SEDEX with a contract") << "40096"
                                           << "9912345678"
                                           << "025"
                                           << "025" << obs3 << "2"
                                           << "SEDEX"
                                           << "1"
                                           << "";
    QTest::newRow("SEDEX, contract 0") << "40096"
                                       << "0"
                                       << "025"
                                       << "025" << obs3 << "0"
                                       << "SEDEX"
                                       << "1"
                                       << "";
    QTest::newRow("SEDEX, empty contract") << "40096"
                                           << ""
                                           << "025"
                                           << "025" << obs3 << "0"
                                           << "SEDEX"
                                           << "1"
                                           << "";
    // Code 0 gives no service name, an empty column 23 and "0" in columns 39 and 55.
    QTest::newRow("code 0") << "0"
                            << "123"
                            << ""
                            << "" << obs3 << "0"
                            << ""
                            << "0"
                            << "";
    // A leading blank makes the code unknown: column 39 is empty with contract 123 but "0" with
    // contract "0".
    QTest::newRow("code with a blank") << " 40096"
                                       << "123"
                                       << ""
                                       << "" << obs3 << ""
                                       << ""
                                       << "0"
                                       << "";
    QTest::newRow("code with a blank, contract 0") << " 40096"
                                                   << "0"
                                                   << ""
                                                   << "" << obs3 << "0"
                                                   << ""
                                                   << "0"
                                                   << "";
    // For 41300 and 41378, " GF" is appended to the ect_adc value, and column 56 is "MP" because
    // ect_adc holds those letters.
    QTest::newRow("GF after MP") << "41300"
                                 << "123"
                                 << "MP"
                                 << "MP GF" << obs3 << "1"
                                 << "PAC"
                                 << "0"
                                 << "MP";
    // An empty ect_adc still gets " GF", with its leading blank.
    QTest::newRow("GF on an empty value") << "41378"
                                          << "123"
                                          << ""
                                          << " GF" << obs3 << "1"
                                          << "PAC"
                                          << "0"
                                          << "";
    QTest::newRow("repost PAC") << "41491"
                                << "123"
                                << ""
                                << "" << rep << "1"
                                << "PAC"
                                << "0"
                                << "";
    QTest::newRow("repost SEDEX") << "41408"
                                  << "123"
                                  << ""
                                  << "" << rep << "2"
                                  << "SEDEX"
                                  << "0"
                                  << "";
    // "MP" in column 56 is found in any case and anywhere in ect_adc ("001 mp", "xMpx"), but not
    // when the letters are apart or reversed ("M P", "PM").
    QTest::newRow("mp in lower case") << "40096"
                                      << "1"
                                      << "001 mp"
                                      << "001 mp" << obs3 << "2"
                                      << "SEDEX"
                                      << "1"
                                      << "MP";
    QTest::newRow("Mp inside a word") << "40096"
                                      << "1"
                                      << "xMpx"
                                      << "xMpx" << obs3 << "2"
                                      << "SEDEX"
                                      << "1"
                                      << "MP";
    QTest::newRow("M and P apart") << "40096"
                                   << "1"
                                   << "M P"
                                   << "M P" << obs3 << "2"
                                   << "SEDEX"
                                   << "1"
                                   << "";
    QTest::newRow("PM") << "40096"
                        << "1"
                        << "PM"
                        << "PM" << obs3 << "2"
                        << "SEDEX"
                        << "1"
                        << "";
}

void TestJobConverter::serviceStep() {
    QFETCH(QString, code);
    QFETCH(QString, contract);
    QFETCH(QString, adc);
    const Outcome o = convertXml(job({Rec()
                                          .set("ect_srv", code.toUtf8())
                                          .set("ctt_nro", contract.toUtf8())
                                          .set("ect_adc", adc.toUtf8())}));
    QVERIFY(o.ok);
    // QTEST compares with the named column of the current row.
    QTEST(column(o, 0, 23), "col23");
    QTEST(column(o, 0, 29), "col29");
    QTEST(column(o, 0, 39), "col39");
    QTEST(column(o, 0, 42), "col42");
    QTEST(column(o, 0, 55), "col55");
    QTEST(column(o, 0, 56), "col56");
}

void TestJobConverter::unsafeValuesSurviveTheTable() {
    // Separators, line breaks and a leading quote in values: through the file, every value reads
    // back as converted and no record is split or shifted.
    const Rec first = Rec()
                          .set("des_nom", "Ana; Beto")
                          .set("vol_obs1", "linha 1&#13;&#10;linha 2")
                          .set("vol_obs2", "fim&#10;")
                          .set("des_cpl", "\"Ed. Sol\" ap 3")
                          .set("EtqSigla", "A;B");
    const Outcome o = convertXml(job({first, Rec().set("des_nom", "Segundo")}));
    QVERIFY(o.ok);
    QCOMPARE(o.lines.size(), 2);

    QTemporaryDir dir;
    const QString path = dir.filePath("ImpQrx.csv");
    // The lines are written to a real table file, so the file format itself is what must keep the
    // values apart.
    core::saveJobLines(path, o.lines);
    core::JobDataset ds;
    ds.setFileName(path);
    // After open() the dataset stands on the first record.
    ds.open();
    QCOMPARE(ds.recordCount(), 2);
    QCOMPARE(ds.fieldAsString("des_nom"), QString("Ana; Beto"));
    // The street and number are written joined into des_log.
    QCOMPARE(ds.fieldAsString("des_log"), QString("Rua A, 12"));
    QCOMPARE(ds.fieldAsString("des_cpl"), QString("\"Ed. Sol\" ap 3"));
    // CR from a character reference survives XML line-end handling, so CR LF comes back whole
    // here, unlike a literal CR LF in element text.
    QCOMPARE(ds.fieldAsString("vol_obs1"), QString("linha 1\r\nlinha 2"));
    QCOMPARE(ds.fieldAsString("vol_obs2"), QString("fim\n"));
    QCOMPARE(ds.fieldAsString("vol_obs3"), QString("VOL_OBS3"));
    QCOMPARE(ds.fieldAsString("EtqSigla"), QString("A;B"));
    QCOMPARE(ds.fieldAsString("Italico"), QString("1"));
    // Record numbers count from 1, so 2 is the second record.
    ds.setRecNo(2);
    QCOMPARE(ds.fieldAsString("des_nom"), QString("Segundo"));
    // The second record's ect_adc is "025", so MP is empty.
    QCOMPARE(ds.fieldAsString("MP"), QString(""));
}

void TestJobConverter::notWellFormedConvertsNothing_data() {
    // Each fault sits after a record that converts: a lenient reader would keep that record.
    QTest::addColumn<QByteArray>("xml");
    const Rec good;
    // Builds a job of a good record followed by a record with one element set to the row's raw
    // content.
    const auto withSecond = [&](const QByteArray& name, const QByteArray& content) {
        return job({good, Rec().set(name, content)});
    };
    QTest::newRow("raw ampersand") << withSecond("rem_nom", "Silva & Cia");
    QTest::newRow("undeclared entity") << withSecond("rem_nom", "a&nbsp;b");
    QTest::newRow("reference to U+0001") << withSecond("rem_nom", "a&#1;b");
    QTest::newRow("reference to U+0000") << withSecond("rem_nom", "a&#0;b");
    QTest::newRow("reference to a surrogate") << withSecond("rem_nom", "a&#xD800;b");
    QTest::newRow("]]> in text") << withSecond("rem_nom", "a]]>b");
    QTest::newRow("-- in a comment") << withSecond("rem_nom", "a<!-- x -- y -->b");
    QTest::newRow("duplicated attribute") << job({good, Rec().raw("<x a=\"1\" a=\"2\"/>")});
    // Blanks before the XML declaration make the document not well-formed.
    QTest::newRow("declaration after leading blanks") << "  \n" + job({good});
    QTest::newRow("bytes that are not UTF-8") << withSecond("rem_nom", "S\xE3o Paulo");
    // The second record lacks des_cep and would stop the conversion, yet the later error in the
    // third still discards the first record's line.
    QTest::newRow("fault after a record that stops")
        << job({good, Rec().drop("des_cep"), Rec().set("rem_nom", "Silva & Cia")});
    // chopped(40) removes "</qrx>\n" (7 bytes), "  </objeto>\n" (12) and the last 21 bytes of the
    // exe_ver line, so the job ends inside the second record.
    QTest::newRow("cut in the middle of a record") << job({good, good}).chopped(40);
    QTest::newRow("end tag of another name") << job({good}).replace("</qrx>", "</qrz>");
    // The document declares an external entity and a value uses it; it must fail rather than be
    // read.
    QTest::newRow("external entity")
        << withDoctype("<!DOCTYPE qrx [<!ENTITY e SYSTEM \"/etc/hostname\">]>",
                       job({good, Rec().set("rem_nom", "&e;")}));
    // With the external DTD unread, this entity is undeclared, so the document is not well-formed.
    QTest::newRow("entity that an unread external DTD may declare") << withDoctype(
        "<!DOCTYPE qrx SYSTEM \"qrx.dtd\">", job({good, Rec().set("rem_nom", "&nbsp;")}));
    // Each entity refers to the one before it 16 times, so the eight references to f would expand
    // to 8 × 16^5 = 8,388,608 copies of a's text; the job must fail instead.
    QTest::newRow("billion laughs") << withDoctype(
        "<!DOCTYPE qrx [<!ENTITY a \"hahahahahahahahahahahahahahahahaha\">"
        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
        "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
        "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
        "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]>",
        job({good, Rec().set("x", "&f;&f;&f;&f;&f;&f;&f;&f;")}));
    // Entity e0 holds "x" and each later one refers only to the one before, so e99999 needs 99,999
    // steps of expansion.
    QByteArray chain = "<!DOCTYPE qrx [<!ENTITY e0 \"x\">";
    for (int i = 1; i < 100000; ++i)
        chain +=
            "<!ENTITY e" + QByteArray::number(i) + " \"&e" + QByteArray::number(i - 1) + ";\">";
    QTest::newRow("long chain of entities")
        << withDoctype(chain + "]>", job({good, Rec().set("rem_nom", "&e99999;")}));
    // kMaxElementDepth levels of nesting inside x, which itself sits in a record inside qrx, go
    // past the depth limit.
    QTest::newRow("elements nested too deep")
        << withSecond("x", QByteArray("<a>").repeated(core::kMaxElementDepth) +
                               QByteArray("</a>").repeated(core::kMaxElementDepth));
    // A comment between records with one byte more than kMaxMarkupBytes.
    QTest::newRow("comment larger than the markup limit")
        << job({good, good}, "<!--" + QByteArray(core::kMaxMarkupBytes + 1, 'x') + "-->");
}

void TestJobConverter::notWellFormedConvertsNothing() {
    QFETCH(QByteArray, xml);
    const Outcome o = convertXml(xml);
    // Any such error means false, no lines and the markers kept, even for the good first record.
    QVERIFY(!o.ok);
    QCOMPARE(o.lines, QStringList());
    QCOMPARE(perJob(o.values), perJob(untouched()));
}

void TestJobConverter::entities() {
    // Internal entities are expanded; a DTD that names an external file is never read, and the
    // job converts from what the document itself holds.
    const QByteArray doctype =
        "<!DOCTYPE qrx SYSTEM \"/nonexistent/qrx.dtd\" [<!ENTITY loja \"Livraria &#x50;\">]>\n";
    QByteArray xml = job({Rec().set("rem_nom", "&loja; &amp; Cia")});
    // The doctype must stand between the declaration and the document element.
    xml.insert(xml.indexOf("<qrx>"), doctype);
    const Outcome o = convertXml(xml);
    QVERIFY(o.ok);
    // The entity is expanded, its character reference included, and &amp; becomes '&'.
    QCOMPARE(column(o, 0, 2), QString("Livraria P & Cia"));
}

void TestJobConverter::recordTextLimit_data() {
    // Extra text per record, in bytes; lines is how many of the three records must convert.
    QTest::addColumn<int>("bytes");  // text of the record's values beyond the ordinary ones
    QTest::addColumn<int>("lines");
    QTest::newRow("within the limit") << int(core::kMaxRecordTextBytes / 2) << 3;
    QTest::newRow("beyond the limit") << int(core::kMaxRecordTextBytes) << 1;
}

void TestJobConverter::recordTextLimit() {
    // A record too large to be a shipment stops the conversion like a faulty record; the text
    // of elements that are not read does not count.
    QFETCH(int, bytes);
    QFETCH(int, lines);
    const QByteArray big(bytes, 'x');
    // The first record carries twice `bytes` in ignorado, which is not read and does not count;
    // the second carries `bytes` in vol_obs1 plus its ordinary values. At half the limit all three
    // convert; at the limit itself the second record's total exceeds it and the conversion stops
    // after the first.
    const Outcome o =
        convertXml(job({Rec().set("ignorado", big + big), Rec().set("vol_obs1", big), Rec()}));
    // ok only when every record converts.
    QCOMPARE(o.ok, lines == 3);
    QCOMPARE(o.lines.size(), lines);
}

void TestJobConverter::valueStartingWithALineBreak() {
    // Two records whose vol_obs1 begins with LF, and with CR LF and blanks: still two records,
    // every column in its place.
    QTemporaryDir dir;
    core::JobLines lines;
    PerJobValues values;
    // The fixture's values start with line breaks; converting it must succeed.
    QVERIFY(core::convertJobFile(fixture("value-starting-with-line-break.qrx"), lines, values));
    const QString path = dir.filePath("ImpQrx.csv");
    lines.saveTo(path);
    core::JobDataset ds;
    ds.setFileName(path);
    ds.open();
    QCOMPARE(ds.recordCount(), 2);
    // A leading LF survives the table file, where the dataset keeps a value's leading codes when
    // the value is written quoted.
    QCOMPARE(ds.fieldAsString("vol_obs1"), QString("\nFrágil"));
    QCOMPARE(ds.fieldAsString("vol_obs2"), QString("Frágil"));
    // Moves to the second record, which must start with its own type, 5.
    ds.next();
    QCOMPARE(ds.fieldAsString("tip_rel"), QString("5"));
    QCOMPARE(ds.fieldAsString("vol_obs1"), QString("\r\n  Frágil"));
    QCOMPARE(ds.fieldAsString("EtqSigla"), QString("*"));
}

void TestJobConverter::awkwardValuesReadBack_data() {
    QTest::addColumn<QString>("value");  // as the element's text holds it
    // Each line-break kind is tried in six positions; separator, quote, blank and tab cases
    // follow.
    const QStringList breaks = {"\n", "\r", "\r\n"};
    const QStringList names = {"LF", "CR", "CR LF"};
    for (int i = 0; i < breaks.size(); ++i) {
        const QString b = breaks[i];
        const QByteArray n = names[i].toLatin1();
        QTest::newRow(n + " first") << b + "Frágil";
        QTest::newRow(n + " and blanks first") << "  " + b + "  Frágil";
        QTest::newRow(n + " last") << "Frágil" + b;
        QTest::newRow(n + " inside") << "linha 1" + b + "linha 2";
        QTest::newRow(n + " alone") << b;
        QTest::newRow(n + " before a quote") << b + "\"x\"";
    }
    QTest::newRow("separator") << "Ana; Beto";
    QTest::newRow("separator first") << ";x";
    QTest::newRow("quote first") << "\"Ed. Sol\" ap 3";
    QTest::newRow("quote after blanks") << "  \"x";
    QTest::newRow("quotes inside") << "5\" tela \"\"";
    QTest::newRow("blanks around") << "  Frágil  ";
    QTest::newRow("tab first") << "\tx";
}

void TestJobConverter::awkwardValuesReadBack() {
    // Through the whole road (conversion, table file, dataset), and through an independent
    // reader of the format (Python's csv module): no record split, no column shifted, every
    // value back as converted. The dataset skips codes 1..32 before a value that is not
    // quoted, as its rules say; Python's reader gives the bytes as written.
    QFETCH(QString, value);
    QByteArray xmlValue;
    // CR, LF and tab are written as character references and '"' as &quot;, so XML line-end
    // handling cannot turn CR LF or a lone CR into LF before the converter sees them.
    for (const QChar c : value) {
        if (c == u'\r' || c == u'\n' || c == u'\t')
            xmlValue += "&#" + QByteArray::number(c.unicode()) + ";";
        else if (c == u'"')
            xmlValue += "&quot;";
        else
            xmlValue += QString(c).toUtf8();
    }
    // The same value goes into four columns; EtqSigla is expected trimmed, the others unchanged.
    const QStringList columns = {"rem_nom", "vol_obs1", "des_cpl", "EtqSigla"};
    Rec first;
    for (const QString& c : columns) first.set(c.toLatin1(), xmlValue);
    QTemporaryDir dir;
    const QString jobPath = dir.filePath("job.qrx"), table = dir.filePath("ImpQrx.csv");
    {
        QFile f(jobPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A second record with type 2 shows that nothing from the first record leaks into the next
        // row.
        f.write(job({first, Rec().set("tip_rel", "2")}));
    }
    core::JobLines lines;
    PerJobValues values;
    QVERIFY(core::convertJobFile(jobPath, lines, values));
    lines.saveTo(table);

    // The same rule the sigla rows show: codes up to 32 trimmed from both ends, and "*" if nothing
    // remains.
    const auto expectedSigla = [](QString v) {
        while (!v.isEmpty() && v.front().unicode() <= 32) v.remove(0, 1);
        while (!v.isEmpty() && v.back().unicode() <= 32) v.chop(1);
        return v.isEmpty() ? QString("*") : v;
    };
    const auto written = [&](const QString& column) {
        return column == "EtqSigla" ? expectedSigla(value) : value;
    };
    // A value that needs quotes reads back as written; otherwise the dataset drops leading codes 1
    // to 32. Were "  Frágil  " written unquoted, it would read back as "Frágil  ".
    const auto readBack = [](const QString& v) {
        if (core::jobValueNeedsQuotes(v)) return v;
        QString r = v;
        while (!r.isEmpty() && r.front().unicode() >= 1 && r.front().unicode() <= 32)
            r.remove(0, 1);
        return r;
    };

    core::JobDataset ds;
    ds.setFileName(table);
    ds.open();
    QCOMPARE(ds.recordCount(), 2);
    for (const QString& c : columns)
        QCOMPARE(ds.record(0)[core::jobColumnIndex(c)], readBack(written(c)));
    QCOMPARE(ds.record(0)[core::jobColumnIndex("Italico")], QString("1"));
    QCOMPARE(ds.record(1)[0], QString("2"));

    QProcess python;
    // newline='' keeps line breaks inside quoted fields, and the rows are printed as one JSON
    // array of arrays.
    python.start("python3", {"-c",
                             "import csv, json, sys\n"
                             "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                             "    print(json.dumps(list(csv.reader(f, delimiter=';'))))\n",
                             table});
    // waitForFinished also returns false when python3 could not be started, so the test needs
    // python3 on the path.
    QVERIFY(python.waitForFinished(10000));
    QCOMPARE(python.exitCode(), 0);
    const QJsonArray rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    QCOMPARE(rows.size(), 2);
    // Each row must have exactly kJobColumnCount fields: no record split and no column shifted.
    for (const QJsonValue& row : rows) QCOMPARE(row.toArray().size(), core::kJobColumnCount);
    for (const QString& c : columns)
        QCOMPARE(rows[0].toArray()[core::jobColumnIndex(c)].toString(), written(c));
    QCOMPARE(rows[1].toArray()[0].toString(), QString("2"));
}

void TestJobConverter::piecesAgreeWithOnePass_data() {
    // Jobs whose piece boundaries (after a record's end tag) fall where a guess can go wrong.
    QTest::addColumn<QByteArray>("xml");
    QList<Rec> many;
    // Twelve records with des_nom "0" to "11", enough for every piece count below.
    for (int i = 0; i < 12; ++i) many << Rec().set("des_nom", QByteArray::number(i));
    QTest::newRow("plain job") << job(many);
    // The declaration switches to ISO-8859-1 and a byte above 0x7F enters each street, so the
    // pieces must decode Latin-1 as one pass does.
    QTest::newRow("Latin-1 job")
        << job(many).replace("UTF-8", "ISO-8859-1").replace("Rua A", "Rua \xC1");
    // Thirteen records, the seventh lacking des_cep, so the conversion stops in the middle.
    QTest::newRow("record that stops in the middle")
        << job(many.mid(0, 6) + QList<Rec>{Rec().drop("des_cep")} + many.mid(6));
    // A raw ampersand in the twelfth record makes the whole job not well-formed.
    QTest::newRow("fault in the last record")
        << job(many.mid(0, 11) + QList<Rec>{Rec().set("rem_nom", "a & b")});
    // After the document element, a comment holds end tags that are text, not markup.
    QTest::newRow("end tags inside a comment")
        << job(many.mid(0, 5)) + "<!-- </objeto></objeto></objeto> -->";
    // Each comment's end tag is only text, while the real end tag after it has no start, so the
    // job is not well-formed.
    QTest::newRow("comment holding end tags between records")
        << job(many, "<!-- </objeto> --></objeto>");
    // Values hold elements named like records; the fourth record's value also has a stray end tag.
    QTest::newRow("end tag inside a value")
        << job({many[0], Rec().set("x", "<objeto>a</objeto><objeto>b</objeto>"), many[1],
                Rec().set("x", "<objeto/></objeto>"), many[2]});
    // CDATA text between records, which stops the conversion after the first record.
    QTest::newRow("end tags in CDATA") << job(many, "<![CDATA[</objeto></objeto>]]>");
    // The first six records keep "objeto"; chopped drops their closing "</qrx>\n", and mid skips
    // the second job's declaration and its 6-byte "<qrx>\n", so six "item" records follow in the
    // same document.
    QByteArray mixed = job(many.mid(0, 6)).chopped(QByteArray("</qrx>\n").size());
    const QByteArray rest = job(many.mid(6)).replace("objeto", "item");
    QTest::newRow("records of other names") << mixed + rest.mid(rest.indexOf("<qrx>\n") + 6);
    QTest::newRow("text between records") << job(many, "texto");
    // An attribute value holds an escaped end tag of a record.
    QTest::newRow("document element with attributes")
        << job(many).replace("<qrx>", "<qrx versao=\"1\" a='&lt;/objeto&gt;'>");
    QTest::newRow("DTD") << withDoctype("<!DOCTYPE qrx [<!ENTITY x \"y\">]>", job(many));
    QTest::newRow("text after the document element") << job(many) + "fim";
    // A reference after each record's end tag makes text between records.
    QTest::newRow("ampersand in the prefix of a later piece")
        << job(many).replace("</objeto>\n  <objeto>", "</objeto>&amp;\n  <objeto>");
}

void TestJobConverter::piecesAgreeWithOnePass() {
    QFETCH(QByteArray, xml);
    // The tuning is process-wide, so it is restored before each comparison; a failing QCOMPARE
    // returns from the slot with the tuning already back.
    const core::ConversionTuning saved = core::conversionTuning();
    const Outcome whole = convertXml(xml);
    QTemporaryDir dir;
    core::JobLines wholeLines;
    PerJobValues values;
    // A second whole run writes the reference table file; its result is compared through `whole`
    // above.
    core::convertJobData(xml, wholeLines, values);
    wholeLines.saveTo(dir.filePath("whole.csv"));
    for (const int pieces : {2, 3, 4, 7}) {
        // Runs the conversion in the loop's number of pieces; the other two fields are kept at
        // these values.
        core::setConversionTuning({0, pieces, 1});
        const Outcome split = convertXml(xml);
        core::JobLines splitLines;
        core::convertJobData(xml, splitLines, values);
        core::setConversionTuning(saved);
        QCOMPARE(split.ok, whole.ok);
        // Split runs must keep the same lines, in the same order, and stop at the same record as
        // one pass.
        QCOMPARE(split.lines, whole.lines);
        QCOMPARE(perJob(split.values), perJob(whole.values));
        // The table file, written from the pieces' lines, byte for byte.
        const QString path = dir.filePath(QString("pieces%1.csv").arg(pieces));
        splitLines.saveTo(path);
        QFile a(dir.filePath("whole.csv")), b(path);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        // The table files must match byte for byte, not just as parsed lines.
        QCOMPARE(b.readAll(), a.readAll());
    }
}

// QTEST_APPLESS_MAIN builds main without an application object; the moc include supplies the
// meta-object code for the Q_OBJECT class defined in this file.
QTEST_APPLESS_MAIN(TestJobConverter)
#include "tst_jobconverter.moc"
