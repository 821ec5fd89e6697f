// The triage window's entry checks, driven as the operator drives them: key filters, amounts
// formatted on leaving their field (C and Brazilian number formats), AR and AD excluding each
// other, and the chosen service unticking and disabling what it does not allow.

#include <QClipboard>

#include "ui/TriagemFixture.h"
#include "ui_triagem.h"

namespace {

// C number format: a point as decimal separator and no thousands separator (a null QChar),
// matching what numberFormats expects from QLocale::c().
const core::NumberFormat kC{u'.', QChar()};
// Brazilian number format: a comma as decimal separator and a point as thousands separator,
// matching what numberFormats expects from QLocale("pt_BR").
const core::NumberFormat kBrazil{u',', u'.'};

}  // namespace

// Inherits the fixture privately, since class inheritance defaults to private; its window w,
// desktop error list and helpers are reached directly from the tests.
class TestTriagemEntry : public QObject, TriagemFixture {
    Q_OBJECT

    QLineEdit* field(const QString& name) { return w->findChild<QLineEdit*>(name); }

    // Service records in the list, as a load leaves them; then the operator picks `pick`.
    void pickService(const QStringList& records, int pick) {
        // The records are stored before the combo is filled and moved, so the window's reaction to
        // the selection can find the record that matches the chosen index.
        w->ServicoRegistros = records;
        QStringList names;
        // The combo shows only the last '|'-separated field of each record, e.g. "a|b|N" shows
        // "N".
        for (const QString& r : records) names << r.section('|', -1);
        w->ui->cmbserv->addEntries(names);
        w->ui->cmbserv->setCurrentIndex(pick);
    }
    // AD is set first and AR last: ticking AR unticks AD, so a string holding both AR and AD would
    // end with only AR ticked.
    void setTicks(const QString& ticks) {
        w->ui->chkad->setChecked(ticks.contains("AD"));
        w->ui->chkar->setChecked(ticks.contains("AR"));
        w->ui->chkmp->setChecked(ticks.contains("MP"));
    }
    // Always six characters in the order AR, MP, AD, each replaced by "--" when disabled, e.g.
    // only MP enabled gives "--MP--".
    QString enabled() const {
        return QString("%1%2%3")
            .arg(w->ui->chkar->isEnabled() ? "AR" : "--")
            .arg(w->ui->chkmp->isEnabled() ? "MP" : "--")
            .arg(w->ui->chkad->isEnabled() ? "AD" : "--");
    }

  private slots:
    // The server is started once for the whole test case, while setUp and tearDown run around each
    // single test.
    void initTestCase() { startServer(); }
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // Each row types `typed` into the named field and expects `text` to remain: dimension fields
    // keep digits only, the amount to collect keeps digits only, declared and invoice values also
    // keep the comma but drop the point, and the name keeps everything but comes out uppercased.
    void keyFilters_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::newRow("weight") << "txtpeso"
                                << "1a2.3-4 5,6"
                                << "123456";
        QTest::newRow("height") << "txtalt"
                                << "x9,9"
                                << "99";
        QTest::newRow("width") << "txtlarg"
                               << "-7 7"
                               << "77";
        QTest::newRow("length") << "txtcomp"
                                << "8.8"
                                << "88";
        QTest::newRow("amount to collect: no comma") << "txtcobra"
                                                     << "1,2.3"
                                                     << "123";
        QTest::newRow("declared value: comma") << "txtdecl"
                                               << "1a2,5."
                                               << "12,5";
        QTest::newRow("invoice value: comma") << "txtvalor"
                                              << "1,2-3"
                                              << "1,23";
        QTest::newRow("name: no filter") << "txtnomedest"
                                         << "a1.-,"
                                         << "A1.-,";
    }
    // The cursor sits at the end after typing, so Backspace drops the last character; Left then
    // Delete drops the one before it. Weight: "123456" becomes "12345", then "1234", which is
    // text.chopped(2).
    void keyFilters() {
        QFETCH(QString, control);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QLineEdit* edit = field(control);
        QVERIFY(showWith(edit));
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), text);
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(edit->text(), text.chopped(1));
        QTest::keyClick(edit, Qt::Key_Left);  // keys without a character pass
        // The Delete event is built by hand so that it carries the 0x7F character as its text,
        // checking that the filter lets this control character through and not only keys with
        // empty text.
        QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(QChar(0x7F)));
        QApplication::sendEvent(edit, &del);
        QCOMPARE(edit->text(), text.chopped(2));
        // Text from the program and pasted text pass unfiltered.
        edit->setText("ab.-");
        // Compared in uppercase because the name field uppercases; the numeric fields must keep
        // "ab.-" although their key filters would reject every character of it.
        QCOMPARE(edit->text().toUpper(), QString("AB.-"));
        edit->clear();
        QGuiApplication::clipboard()->setText("x.1");
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        // The clipboard may be unavailable where the test runs, so the paste is only checked when
        // the clipboard really holds the text.
        if (QGuiApplication::clipboard()->text() == "x.1")
            QCOMPARE(edit->text().toUpper(), QString("X.1"));
    }

    // Each row sets a format, puts `text` into a field, leaves the field and expects `result` plus
    // either no error or exactly the one message in `error`. Valid numbers get two decimals and no
    // leading zero before the separator ("0" gives ".00", "-0.5" gives "-.50"); invalid ones stay
    // as typed.
    void amounts_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("error");
        QTest::newRow("C: whole number") << "C"
                                         << "txtdecl"
                                         << "15"
                                         << "15.00"
                                         << "";
        QTest::newRow("C: zero has no leading zero") << "C"
                                                     << "txtcobra"
                                                     << "0"
                                                     << ".00"
                                                     << "";
        QTest::newRow("C: past the typing limit") << "C"
                                                  << "txtvalor"
                                                  << "1234567"
                                                  << "1234567.00"
                                                  << "";
        QTest::newRow("C: blanks around") << "C"
                                          << "txtdecl"
                                          << " 15 "
                                          << "15.00"
                                          << "";
        // The nearest double to 1.005 lies just below it, so 1.01 requires rounding on the text as
        // written rather than on that double.
        QTest::newRow("C: rounding half up") << "C"
                                             << "txtdecl"
                                             << "1.005"
                                             << "1.01"
                                             << "";
        QTest::newRow("C: rounding") << "C"
                                     << "txtdecl"
                                     << "2.344"
                                     << "2.34"
                                     << "";
        QTest::newRow("C: fraction only") << "C"
                                          << "txtdecl"
                                          << ".5"
                                          << ".50"
                                          << "";
        QTest::newRow("C: exponent") << "C"
                                     << "txtcobra"
                                     << "1e3"
                                     << "1000.00"
                                     << "";
        QTest::newRow("C: negative") << "C"
                                     << "txtdecl"
                                     << "-0.5"
                                     << "-.50"
                                     << "";
        QTest::newRow("C: comma is no number") << "C"
                                               << "txtdecl"
                                               << "12,5"
                                               << "12,5"
                                               << "\"12,5\" is an invalid float";
        QTest::newRow("C: two points") << "C"
                                       << "txtdecl"
                                       << "1.2.3"
                                       << "1.2.3"
                                       << "\"1.2.3\" is an invalid float";
        QTest::newRow("C: letters") << "C"
                                    << "txtdecl"
                                    << "abc"
                                    << "abc"
                                    << "\"abc\" is an invalid float";
        // A value that overflows a double is reported like any other invalid text and left
        // unchanged.
        QTest::newRow("C: too large") << "C"
                                      << "txtcobra"
                                      << "1e999"
                                      << "1e999"
                                      << "\"1e999\" is an invalid float";
        // Empty and blank-only text is neither formatted nor reported.
        QTest::newRow("empty: untouched") << "C"
                                          << "txtdecl"
                                          << ""
                                          << ""
                                          << "";
        QTest::newRow("blanks only: untouched") << "C"
                                                << "txtcobra"
                                                << "   "
                                                << "   "
                                                << "";
        QTest::newRow("pt_BR: comma") << "pt_BR"
                                      << "txtdecl"
                                      << "12,5"
                                      << "12,50"
                                      << "";
        QTest::newRow("pt_BR: below one") << "pt_BR"
                                          << "txtvalor"
                                          << "0,5"
                                          << ",50"
                                          << "";
        QTest::newRow("pt_BR: two commas") << "pt_BR"
                                           << "txtvalor"
                                           << "1,2,3"
                                           << "1,2,3"
                                           << "\"1,2,3\" is an invalid float";
        // In the Brazilian format a point is rejected even though it is the thousands separator,
        // so an amount written in the C format is refused.
        QTest::newRow("pt_BR: a point from the job") << "pt_BR"
                                                     << "txtdecl"
                                                     << "150.00"
                                                     << "150.00"
                                                     << "\"150.00\" is an invalid float";
    }
    void amounts() {
        QFETCH(QString, locale);
        QFETCH(QString, control);
        QFETCH(QString, text);
        QFETCH(QString, result);
        QFETCH(QString, error);
        // Only "C" selects kC; every other locale value selects kBrazil.
        w->numberFormat = locale == "C" ? kC : kBrazil;
        QLineEdit* edit = field(control);
        QVERIFY(showWith(edit));
        // setText bypasses the key filters, so the rows can hold points, letters and exponents.
        edit->setText(text);
        QTest::keyClick(edit, Qt::Key_Tab);  // leaves the field
        // Confirms the focus really moved, so any formatting seen comes from leaving the field.
        QVERIFY(QApplication::focusWidget() != edit);
        QCOMPARE(edit->text(), result);
        // desktop->errors must be empty for valid rows and hold exactly one message for invalid
        // ones.
        QCOMPARE(desktop->errors, error.isEmpty() ? QStringList() : QStringList{error});
    }

    // The window losing the focus to another window is not leaving the field.
    void otherWindowDoesNotFormat() {
        w->numberFormat = kC;
        QVERIFY(showWith(w->ui->txtdecl));
        w->ui->txtdecl->setText("7");
        // The events are sent directly, so the focus does not actually move; only the reason
        // differs. ActiveWindowFocusReason leaves "7" as is, while MouseFocusReason formats it to
        // "7.00".
        QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(w->ui->txtdecl, &out);
        QCOMPARE(w->ui->txtdecl->text(), QString("7"));
        QFocusEvent leave(QEvent::FocusOut, Qt::MouseFocusReason);
        QApplication::sendEvent(w->ui->txtdecl, &leave);
        QCOMPARE(w->ui->txtdecl->text(), QString("7.00"));
    }

    // The format the program adopts from its environment (the test runs once with LC_ALL=C
    // and once with LC_ALL=pt_BR.UTF-8, and is told the decimal separator to expect).
    void adoptsTheEnvironmentsNumberFormat() {
        // EXPECT_DECIMAL carries the decimal separator expected from the environment; without it
        // the test is skipped.
        const QByteArray expected = qgetenv("EXPECT_DECIMAL");
        if (expected.isEmpty()) QSKIP("run without EXPECT_DECIMAL");
        QCOMPARE(QString(w->numberFormat.decimal), QString::fromUtf8(expected));
        // The value is written with the expected separator, so leaving the field must format it
        // without an error.
        w->ui->txtvalor->setText(expected == "," ? "1,5" : "1.5");
        QVERIFY(showWith(w->ui->txtvalor));
        QTest::keyClick(w->ui->txtvalor, Qt::Key_Tab);
        QCOMPARE(w->ui->txtvalor->text(), expected == "," ? QString("1,50") : QString("1.50"));
        QCOMPARE(desktop->errors, QStringList());
    }

    // Derives both formats from Qt locales; the C locale yields a null thousands separator.
    void numberFormats() {
        const core::NumberFormat c = core::NumberFormat::fromLocale(QLocale::c());
        QCOMPARE(c.decimal, QChar('.'));
        QVERIFY(c.thousands.isNull());
        const core::NumberFormat br = core::NumberFormat::fromLocale(QLocale("pt_BR"));
        QCOMPARE(br.decimal, QChar(','));
        QCOMPARE(br.thousands, QChar('.'));
    }

    // MP and AD start ticked. Clicking AR unticks AD, giving "AR MP"; ticking AD from code unticks
    // AR, giving "MP AD"; clicking MP leaves "AD". The first AR click then unticks AD and the
    // second unticks AR, so nothing is ticked, shown as "-".
    void arAndAdExcludeEachOther() {
        QVERIFY(showWith(w->ui->chkar));
        w->ui->chkmp->setChecked(true);
        w->ui->chkad->setChecked(true);  // as the job sets it
        QTest::mouseClick(w->ui->chkar, Qt::LeftButton);
        QCOMPARE(ticks(), QString("AR MP"));
        w->ui->chkad->setChecked(true);
        QCOMPARE(ticks(), QString("MP AD"));
        QTest::mouseClick(w->ui->chkmp, Qt::LeftButton);
        QCOMPARE(ticks(), QString("AD"));
        QTest::mouseClick(w->ui->chkar, Qt::LeftButton);
        QTest::mouseClick(w->ui->chkar, Qt::LeftButton);  // unticking AR leaves AD alone
        QCOMPARE(ticks(), QString("-"));
    }

    // Each row picks `record` with `before` ticked and expects the ticks and enabled boxes after
    // the choice. A field that trims to 0 unticks and disables its box, while any other integer,
    // negative ones included, allows it. AD stays disabled in every row, though a 0 in its field
    // still unticks it.
    void serviceChoice_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("enabled");  // AR MP AD, "--" when disabled
        QTest::addColumn<QString>("error");
        QTest::newRow("AR not allowed, though the job ticked it")
            << service("S", "N", "0") << "AR MP"
            << "MP"
            << "--MP--"
            << "";
        QTest::newRow("all allowed: no tick changes")
            << service("S", "N", "1", "2", "-3") << "AR MP"
            << "AR MP"
            << "ARMP--"
            << "";
        QTest::newRow("MP not allowed, blanks around the 0")
            << service("S", "N", "1", " 0 ") << "AR MP"
            << "AR"
            << "AR----"
            << "";
        QTest::newRow("AD not allowed") << service("S", "N", "1", "1", "0") << "MP AD"
                                        << "MP"
                                        << "ARMP--"
                                        << "";
        // With 23 fields, reading index 23 fails, so at least 24 are needed; the failure is
        // reported and no tick changes.
        QTest::newRow("23 fields: nothing changes") << QStringList(23, "0").join('|') << "AR MP"
                                                    << "AR MP"
                                                    << "ARMP--"
                                                    << "List index (23) out of bounds";
        // Fields are applied in the order AR, MP, AD and stop at the first one that is not an
        // integer; AR has already been unticked and disabled here, while MP keeps its tick.
        QTest::newRow("MP field no number after AR 0") << service("S", "N", "0", "X") << "AR MP"
                                                       << "MP"
                                                       << "--MP--"
                                                       << "\"X\" is an invalid integer";
        QTest::newRow("AD field no number after AR and MP 0")
            << service("S", "N", "0", "0", "?") << "AR MP"
            << "-"
            << "------"
            << "\"?\" is an invalid integer";
        // The AR field is 0, yet nothing changes, so this field is parsed before any tick is
        // touched. The replaced pattern must occur in the record the fixture's service() builds.
        QTest::newRow("unused field no number: nothing changes")
            << service("S", "N", "0").replace("|0|0|0|0|0|0|0|N", "|0|0|0|0|0|0|x|N") << "AR MP"
            << "AR MP"
            << "ARMP--"
            << "\"x\" is an invalid integer";
    }
    // The first record is a default service at index 0; the tested record is chosen at index 1,
    // and the choice must stay at 1 even when an error is reported.
    void serviceChoice() {
        QFETCH(QString, record);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, enabled);
        QFETCH(QString, error);
        // The ticks are set before the choice, so the service acts on them the way it acts on
        // ticks set by a job.
        setTicks(before);
        pickService({service("S0", "FIRST"), record}, 1);
        QCOMPARE(desktop->errors, error.isEmpty() ? QStringList() : QStringList{error});
        QCOMPARE(ticks(), after);
        QCOMPARE(this->enabled(), enabled);
        QCOMPARE(w->ui->cmbserv->currentIndex(), 1);
    }

    // A service that allows AR or MP again enables its box (unticked); AD stays as created.
    void laterServiceEnablesAgain() {
        // Choosing index 0 already applies the first service, which disables AR and MP. Switching
        // to B enables them again, but they stay unticked.
        pickService({service("S1", "A", "0", "0", "0"), service("S2", "B")}, 0);
        QCOMPARE(enabled(), QString("------"));
        w->ui->cmbserv->setCurrentIndex(1);
        QCOMPARE(enabled(), QString("ARMP--"));
        QCOMPARE(ticks(), QString("-"));
    }
};

// QTEST_MAIN supplies the application object that the widgets and the clipboard need and runs
// every private slot as a test.
QTEST_MAIN(TestTriagemEntry)
#include "tst_triagem_entry.moc"
