/*
 * Checks how reports::Content compiles a field notation and evaluates it against one job record
 * and a date text. The rows cover quoted literals joined by '+', the ¶ line separator, and the
 * CEP, upper, trimmed and first-n modifiers. They also cover dropping trailing blanks from column
 * values, doubled quotes inside literals, dates for two locales, and compile errors whose message
 * names both the object and the faulty part. Records come from fixture::record, with only the
 * columns under test replaced.
 */
#include <QtTest>

#include "ReportFixture.h"
#include "core/Error.h"
#include "reports/Content.h"

using reports::Content;
using reports::RecordView;

class tst_Content : public QObject {
    Q_OBJECT

  private slots:
    void evaluate_data() {
        QTest::addColumn<QString>("notation");
        // Each entry is split at its first '=', so "rem_cpl=" gives an empty value that replaces
        // the sample's "Sala 4".
        QTest::addColumn<QStringList>("values");  // column=value pairs
        QTest::addColumn<QString>("expected");
        QTest::newRow("literal with blanks")
            << "'ENDEREÇO               ' + vol_obs1" << QStringList{"vol_obs1=caixa 2"}
            << "ENDEREÇO               caixa 2";
        QTest::newRow("lines") << "'AVISO DE' ¶ 'RECEBIMENTO'" << QStringList{}
                               << "AVISO DE\nRECEBIMENTO";
        QTest::newRow("cep") << "des_cep CEP" << QStringList{"des_cep=40140130"} << "40140-130";
        // The CEP modifier adds the hyphen even when the value has fewer than five digits.
        QTest::newRow("short cep") << "des_cep CEP" << QStringList{"des_cep=4014"} << "4014-";
        QTest::newRow("upper") << "'Remetente: ' + rem_nom upper"
                               << QStringList{"rem_nom=José Ação"} << "Remetente: JOSÉ AÇÃO";
        QTest::newRow("upper trimmed")
            << "EtqSigla upper trimmed" << QStringList{"EtqSigla=\t se1 \t"} << "SE1";
        QTest::newRow("first 2") << "ect_reg first 2" << QStringList{"ect_reg=DG123456789BR"}
                                 << "DG";
        // The column value's trailing blanks are dropped, but the literal '|' after them stays.
        QTest::newRow("trailing blanks dropped")
            << "ect_reg + '|'" << QStringList{"ect_reg=JT1  "} << "JT1|";
        // The literal blank before rem_cpl is kept even though rem_cpl is empty.
        QTest::newRow("empty complement keeps its blank")
            << "rem_log + ', ' + rem_nro + ' ' + rem_cpl"
            << QStringList{"rem_log=Rua A", "rem_nro=10", "rem_cpl="} << "Rua A, 10 ";
        QTest::newRow("empty district keeps the hyphen")
            << "des_cpl + ' - ' + des_brr" << QStringList{"des_cpl=Apto 1", "des_brr="}
            << "Apto 1 - ";
        // A doubled quote inside a literal yields one quote.
        QTest::newRow("quote inside literal") << "'d''água'" << QStringList{} << "d'água";
        QTest::newRow("separators inside literal") << "'a + b ¶ c'" << QStringList{} << "a + b ¶ c";
    }
    void evaluate() {
        QFETCH(QString, notation);
        QFETCH(QStringList, values);
        QFETCH(QString, expected);
        QHash<QString, QString> columns;
        for (const QString& pair : values)
            columns.insert(pair.section('=', 0, 0), pair.section('=', 1));
        const QStringList rec = fixture::record(columns);
        const Content c = Content::compile(notation, "Memo1");
        // The date text is passed, but no notation in these rows uses it.
        QCOMPARE(c.evaluate(RecordView(rec), "01/02/2024"), expected);
    }

    void date_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        // Here QDate(2026, 3, 5) is written day first in full, while the en_US row is month first
        // with a two-digit year.
        QTest::newRow("Brazil") << "pt_BR"
                                << "05/03/2026";
        QTest::newRow("United States") << "en_US"
                                       << "3/5/26";
    }
    void date() {
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        const QString text = reports::dateText(QDate(2026, 3, 5), QLocale(locale));
        QCOMPARE(text, expected);
        const QStringList rec = fixture::record();
        // The date keyword evaluates to the text passed in, so the expected first line matches
        // dateText's output.
        QCOMPARE(Content::compile("date ¶ lot_nom", "txtData").evaluate(RecordView(rec), text),
                 expected + "\nlote teste");
    }

    void errorsNameTheObject_data() {
        QTest::addColumn<QString>("notation");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("unknown column") << "des_nome"
                                        << "des_nome";
        QTest::newRow("unknown modifier") << "des_cep zip"
                                          << "zip";
        // The message must contain the word in the mentions column, not the notation itself.
        QTest::newRow("unterminated text") << "'abc"
                                           << "aspas";
        QTest::newRow("missing plus") << "des_nom 'x'"
                                      << "+";
        QTest::newRow("dangling plus") << "des_nom +"
                                       << "termina";
    }
    void errorsNameTheObject() {
        QFETCH(QString, notation);
        QFETCH(QString, mentions);
        try {
            Content::compile(notation, "MemoX");
            QFAIL("no error");
        } catch (const core::Error& e) {
            // Both must appear: the object's name MemoX, and the token or word for the error.
            QVERIFY2(e.message().contains("MemoX") && e.message().contains(mentions),
                     qPrintable(e.message()));
        }
    }
};

QTEST_APPLESS_MAIN(tst_Content)
#include "tst_Content.moc"
