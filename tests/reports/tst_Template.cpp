/*
 * Tests the report templates in three ways. Built-in templates loaded by name are checked against
 * expected layouts and object properties. JSON fed to Template::fromJson must be rejected at load,
 * and loadError turns the thrown core::Error into a message to inspect. The Zebra template's band
 * rule must switch its eight mark objects from one record's ctt_cbo and Italico values, whatever
 * visibility the previous record left.
 */
#include <QtTest>

#include "ReportFixture.h"
#include "core/Error.h"
#include "reports/Template.h"

using reports::ReportObject;
using reports::Template;

class tst_Template : public QObject {
    Q_OBJECT

    static QString loadError(const QByteArray& json) {
        try {
            Template::fromJson(json, "Teste");
        } catch (const core::Error& e) {
            return e.message();
        }
        return QString();
    }

  private slots:
    // One row per built-in template: expected title, object count, band height in mm, whether the
    // page is A4, whether printer margins are used, and the objects that start hidden, in template
    // order.
    void builtInTemplates_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("objects");
        QTest::addColumn<double>("band");
        QTest::addColumn<bool>("a4");
        QTest::addColumn<bool>("printerMargins");
        QTest::addColumn<QStringList>("hidden");
        QTest::newRow("Zebra") << "Zebra"
                               << "Zebra" << 24 << 99.8 << false << true
                               << QStringList{"circulo", "txtEtqSigla", "lblServicoItalico",
                                              "LogoPequeno"};
        QTest::newRow("Pnet") << "Pnet"
                              << "Pnet" << 15 << 83.2 << false << true << QStringList{};
        QTest::newRow("CEPNET") << "CEPNET"
                                << "CepNet" << 41 << 93.1 << true << true << QStringList{};
        // AR and ARDigital share the title "AR" but differ in object count and band height, so the
        // name passed to load, not the title, picks the layout.
        QTest::newRow("AR") << "AR"
                            << "AR" << 55 << 97.6 << true << false << QStringList{};
        QTest::newRow("ARDigital") << "ARDigital"
                                   << "AR" << 60 << 98.7 << true << false << QStringList{};
    }
    void builtInTemplates() {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(int, objects);
        QFETCH(double, band);
        QFETCH(bool, a4);
        QFETCH(bool, printerMargins);
        QFETCH(QStringList, hidden);
        // Each load returns a fresh template, so visibility changes made by one test do not reach
        // another.
        const auto t = Template::load(name);
        QCOMPARE(t->title(), title);
        QCOMPARE(int(t->objects().size()), objects);
        QCOMPARE(t->bandHeightMm(), band);
        // The a4 column only says whether the page kind equals A4; false accepts any other kind.
        QCOMPARE(t->pageKind() == Template::PageKind::A4, a4);
        QCOMPARE(t->usesPrinterMargins(), printerMargins);
        QStringList startHidden;
        for (const ReportObject& o : t->objects()) {
            // Collected in the order objects() yields them, so the QStringList comparison below is
            // order-sensitive.
            if (!o.Visible()) startHidden << o.name();
            // Every object lies inside its band.
            QVERIFY2(o.box().bottom() <= band + 1e-9, qPrintable(o.name()));
        }
        QCOMPARE(startHidden, hidden);
        // Only the Zebra template may carry a band rule; every other row must have none.
        QCOMPARE(t->bandRule() != nullptr, name == "Zebra");
    }

    void objectsAsTheLayoutGivesThem() {
        auto zebra = Template::load("Zebra");
        // The name is given in upper case while the template spells it txtEtqSigla, so find() must
        // match names without regard to case.
        const ReportObject* sigla = zebra->find("TXTETQSIGLA");
        QVERIFY(sigla);
        // QRectF takes x, y, width, height in mm; this box ends at 74.0 mm, inside Zebra's 99.8 mm
        // band.
        QCOMPARE(sigla->box(), QRectF(82.9, 56.8, 12.3, 17.2));
        QVERIFY(sigla->turned());
        QCOMPARE(sigla->font().pointSizeF(), 26.0);
        QVERIFY(sigla->font().bold());
        const ReportObject* bar = zebra->find("Bar2");
        QCOMPARE(bar->kind(), ReportObject::Kind::Barcode);
        QCOMPARE(bar->symbology(), reports::Symbology::Code128B);
        // moduleMm() is derived, so it is checked within 0.01 mm through its product with 178
        // rather than by exact comparison.
        QVERIFY(qAbs(bar->moduleMm() * 178 - 84.46) < 0.01);
        const ReportObject* quadrado = zebra->find("quadrado");
        QCOMPARE(quadrado->shape(), ReportObject::ShapeKind::RoundRectangle);
        QVERIFY(quadrado->doubleLine());
        QCOMPARE(quadrado->lineWidthUnits(), 2.0);

        auto digital = Template::load("ARDigital");
        const ReportObject* badge = digital->find("Shape7");
        QCOMPARE(badge->fill(), QColor(Qt::black));
        const ReportObject* title = digital->find("Memo4");
        QCOMPARE(title->textColor(), QColor(Qt::white));
        QVERIFY(title->font().italic() && title->font().bold());
        QCOMPARE(digital->find("Bar3")->symbology(), reports::Symbology::Code39);
        // A non-null image shows the picture is resolved when the template loads, not later when
        // it prints.
        QVERIFY(!digital->find("Picture2")->image().isNull());
        QCOMPARE(Template::load("CEPNET")->find("Bar2")->symbology(), reports::Symbology::Postnet);
    }

    // Each row is one object that must make loading fail; the error must name the object, Memo9,
    // and the offending token.
    void checkedAtLoad_data() {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("unknown kind")
            << QByteArray(R"({"name":"Memo9","kind":"memo","x":1,"y":1,"w":1,"h":1})") << "memo";
        QTest::newRow("unknown column")
            << QByteArray(
                   R"({"name":"Memo9","kind":"text","x":1,"y":1,"w":1,"h":1,"size":8,"content":"des_nome"})")
            << "des_nome";
        QTest::newRow("unknown property")
            << QByteArray(
                   R"({"name":"Memo9","kind":"text","x":1,"y":1,"w":1,"h":1,"size":8,"content":"''","colour":"white"})")
            << "colour";
        // This barcode gives no w, so the error is required to name the symbology ean13.
        QTest::newRow("unknown barcode")
            << QByteArray(
                   R"({"name":"Memo9","kind":"barcode","x":1,"y":1,"h":1,"symbology":"ean13","content":"pnet","moduleUnits":1})")
            << "ean13";
        QTest::newRow("unknown picture")
            << QByteArray(
                   R"({"name":"Memo9","kind":"picture","x":1,"y":1,"w":1,"h":1,"image":"carimbo"})")
            << "carimbo";
        // Same as a valid text object except that size is absent, which must be reported by name.
        QTest::newRow("missing size")
            << QByteArray(
                   R"({"name":"Memo9","kind":"text","x":1,"y":1,"w":1,"h":1,"content":"''"})")
            << "size";
    }
    void checkedAtLoad() {
        QFETCH(QByteArray, object);
        QFETCH(QString, mentions);
        // The object is spliced into the objects array of a minimal A4 template with no margins
        // and a 10 mm band.
        const QString error = loadError(
            R"({"name":"T","page":"A4","margins":"none","band":10,"objects":[)" + object + "]}");
        QVERIFY2(error.contains("Memo9") && error.contains(mentions), qPrintable(error));
    }

    // The serviceMark rule is declared but only quadrado exists, so loading must fail and name
    // circulo, one of the objects the rule needs.
    void bandRuleNeedsItsObjects() {
        const QString error = loadError(
            R"({"name":"T","page":"label","margins":"printer","band":10,"bandRule":"serviceMark",)"
            R"("objects":[{"name":"quadrado","kind":"shape","shape":"rectangle","x":1,"y":1,"w":1,"h":1}]})");
        QVERIFY2(error.contains("circulo"), qPrintable(error));
    }

    // The service mark rule, record by record: the shape of the family, the upright or italic
    // service name, and the contract line, "Correios" and the symbol.
    void serviceMark_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("italico");
        QTest::addColumn<QString>("shown");  // of the eight objects the rule sets
        // Family 0 draws no shape and no contract or Correios line; only the upright service name
        // and the logo remain.
        QTest::newRow("0") << "0"
                           << "0"
                           << "lblservico LogoPequeno";
        // For family 0 the Italico value is ignored and the service name stays upright.
        QTest::newRow("0 italic stays upright") << "0"
                                                << "1"
                                                << "lblservico LogoPequeno";
        QTest::newRow("1") << "1"
                           << "0"
                           << "quadrado lblservico lblcontrato lblcorreios LogoPequeno";
        // Italico 1 swaps lblservico for lblServicoItalico; the shape and other lines follow the
        // family alone.
        QTest::newRow("1 italic")
            << "1"
            << "1"
            << "quadrado lblServicoItalico lblcontrato lblcorreios LogoPequeno";
        QTest::newRow("2") << "2"
                           << "0"
                           << "elipse lblservico lblcontrato lblcorreios LogoPequeno";
        QTest::newRow("2 italic") << "2"
                                  << "1"
                                  << "elipse lblServicoItalico lblcontrato lblcorreios LogoPequeno";
        QTest::newRow("3") << "3"
                           << "0"
                           << "circulo lblservico lblcontrato lblcorreios LogoPequeno";
        // A family outside the table prints no mark, whatever the label before it showed.
        QTest::newRow("empty") << ""
                               << "0"
                               << "lblservico LogoPequeno";
        QTest::newRow("empty italic") << ""
                                      << "1"
                                      << "lblServicoItalico LogoPequeno";
    }
    // The expected names are listed in the order of the names list below, because the visible
    // names are joined in that order.
    void serviceMark() {
        QFETCH(QString, family);
        QFETCH(QString, italico);
        QFETCH(QString, shown);
        auto t = Template::load("Zebra");
        const QStringList names = {
            "quadrado",          "elipse",      "circulo",     "lblservico",
            "lblServicoItalico", "lblcontrato", "lblcorreios", "LogoPequeno"};
        // Whatever the previous label left: every mark shown first, then every mark hidden.
        for (bool before : {true, false}) {
            for (const QString& n : names) t->find(n)->setVisible(before);
            // A record holding ctt_cbo set to the row's family and Italico set to its italic flag.
            const QStringList rec = fixture::record({{"ctt_cbo", family}, {"Italico", italico}});
            // beforeBand runs the rule for this record, setting the visibility of the eight
            // objects before the band is drawn.
            t->bandRule()->beforeBand(reports::RecordView(rec));
            QStringList visible;
            for (const QString& n : names)
                if (t->find(n)->Visible()) visible << n;
            // Joined with single spaces in names order, so a row's shown string must follow that
            // order exactly.
            QCOMPARE(visible.join(' '), shown);
        }
    }
};

// QTEST_MAIN creates the application object the fonts and images in these templates are used with.
QTEST_MAIN(tst_Template)
#include "tst_Template.moc"
