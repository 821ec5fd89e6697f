// The triage window's look-ups against the real fake server: the postal-code search, the
// recipient search and pick, and what the list loaders make of bad or hostile answers.

#include <QListWidget>
#include <QPushButton>

#include "core/LookupAnswer.h"
#include "ui/Guard.h"
#include "ui/TriagemFixture.h"
#include "ui_triagem.h"

// Test cases that drive the triage window `w` and read back what the fixture's fake server
// received (`queries()`, `web`) and what the fake desktop showed (`desktop->messages` and
// `desktop->errors`); the helpers below read the window's fields in fixed orders so that one
// string comparison covers every field a look-up may touch.
class TestTriagemLookups : public QObject, TriagemFixture {
    Q_OBJECT

    void fillAddress() {
        // Puts known old values in every address field so each test can tell which fields a
        // look-up overwrote, cleared or left alone; the `untouched` string in `postalCode_data` is
        // exactly these values in the order `address()` uses.
        w->ui->txtend_dest->setText("RUA VELHA");
        w->ui->txtcid_dest->setText("CIDADE VELHA");
        w->ui->txtbrr_dest->setText("BAIRRO VELHO");
        w->ui->txtcompl_dest->setText("APTO 1");
        w->ui->txtnum_dest->setText("99");
        // `address()` reads this back through `chosen()`, and the rows that leave the address
        // alone expect it as RJ.
        w->ui->cmbuf->setCurrentIndex(18);  // RJ
    }
    QString address() const {
        // Joins street, number, complement, district, city and state with '|', the order of the
        // `result` column; right after `fillAddress` it gives "RUA VELHA|99|APTO 1|BAIRRO
        // VELHO|CIDADE VELHA|RJ".
        return QStringList{w->ui->txtend_dest->text(),   w->ui->txtnum_dest->text(),
                           w->ui->txtcompl_dest->text(), w->ui->txtbrr_dest->text(),
                           w->ui->txtcid_dest->text(),   chosen(w->ui->cmbuf)}
            .join('|');
    }
    // What a pick from the recipient list replaces.
    QString recipient() const {
        // The name comes first and the masked postal code last, so a pick from the list reads, for
        // example, "ANA SOUZA|RUA A|10|CASA|CENTRO|SANTOS|SP|11010-000".
        return w->ui->txtnomedest->text() + '|' + address() + '|' +
               w->ui->txtcep_dest->maskedText();
    }
    // Collects the rows' texts in list order, so a comparison also checks the order of the names.
    static QStringList items(const QListWidget* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    }
    // F9 in the name field, as the operator presses it.
    void search(const QString& name, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        w->ui->txtnomedest->setText(name);
        // The field is shown and focused only when it lacks the focus, so a second search in the
        // same test runs against the window as the first search left it.
        if (QApplication::focusWidget() != w->ui->txtnomedest)
            QVERIFY(showWith(w->ui->txtnomedest));
        QTest::keyClick(w->ui->txtnomedest, Qt::Key_F9, modifiers);
    }

  private slots:
    // The server is started once for the whole class, while `init` and `cleanup` run around every
    // test function and every data row, so each row gets a fresh window.
    void initTestCase() { startServer(); }
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void postalCode_data() {
        QTest::addColumn<QString>("code");  // put into the field ("" leaves it untouched)
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("result");  // street|number|complement|district|city|state
        const QString untouched = "RUA VELHA|99|APTO 1|BAIRRO VELHO|CIDADE VELHA|RJ";
        // Wraps the given bytes as the single scripted reply to the postal-code route.
        const auto body = [](const QByteArray& b) { return FakeWebServer::answer(b); };
        // The answer's fields are street|city|X|district|state: street becomes RUA A, city CIDADE
        // B, district CENTRO and state SP. The complement is emptied, the number keeps 99, and the
        // third field reaches no field.
        QTest::newRow("found") << "01310-100" << body("RUA A|CIDADE B|X|CENTRO|SP") << "01310-100"
                               << ""
                               << ""
                               << "RUA A|99||CENTRO|CIDADE B|SP";
        // The unmasked "01310100" is sent masked as "01310-100". Each field is trimmed of blanks
        // and tabs, "sp" is taken as SP, and the sixth field and everything after the line break
        // are ignored.
        QTest::newRow("fields trimmed, state in small letters, more fields")
            << "01310100" << body(" RUA A |\tCIDADE B |X| CENTRO |sp|extra\r\nnext") << "01310-100"
            << ""
            << ""
            << "RUA A|99||CENTRO|CIDADE B|SP";
        QTest::newRow("unknown state: none")
            << "01310-100" << body("RUA A|CIDADE B|X|CENTRO|XX") << "01310-100"
            << ""
            << ""
            << "RUA A|99||CENTRO|CIDADE B|<none>";
        // Blank fields count as not found. The message names the code, the street, complement,
        // district and city are cleared, the number keeps 99, and the state reads AC.
        QTest::newRow("not found") << "01310-100" << body(" |||| ") << "01310-100"
                                   << "CEP 01310-100 não localizado."
                                   << ""
                                   << "|99|APTO 1|||AC";
        QTest::newRow("empty answer") << "01310-100" << body("") << "01310-100"
                                      << "CEP 01310-100 não localizado."
                                      << ""
                                      << "|99|APTO 1|||AC";
        // With the field left as `setUp` made it, the request carries "-" and the message says
        // "CEP -".
        QTest::newRow("untouched field sends -") << "" << body("||||") << "-"
                                                 << "CEP - não localizado."
                                                 << ""
                                                 << "|99|APTO 1|||AC";
        // The mask's empty places are kept. In the query they are sent as '+' ("123++-"), and in
        // the message they are kept as two blanks ("123  -").
        QTest::newRow("part of a code keeps its blanks") << "123" << body("||||") << "123++-"
                                                         << "CEP 123  - não localizado."
                                                         << ""
                                                         << "|99|APTO 1|||AC";
        // A server that stalls is handled like a not-found answer: a message and the cleared
        // fields.
        QTest::newRow("server silent: not found")
            << "01310-100" << FakeWebServer::stall(3) << "01310-100"
            << "CEP 01310-100 não localizado."
            << ""
            << "|99|APTO 1|||AC";
        // Only four fields are present, indexes 0 to 3, so the read of index 4 is reported as an
        // error. No message is shown and the address keeps every value that `fillAddress` put in
        // it.
        QTest::newRow("four empty fields are malformed")
            << "01310-100" << body("|||") << "01310-100"
            << ""
            << "List index (4) out of bounds" << untouched;
        // A page that is not in the answer's format gets the same index-4 error and also leaves
        // the address as it was filled.
        QTest::newRow("404 page is malformed")
            << "01310-100" << body("<html><body>Not Found</body></html>") << "01310-100"
            << ""
            << "List index (4) out of bounds" << untouched;
    }
    void postalCode() {
        QFETCH(QString, code);
        QFETCH(QJsonObject, reply);
        QFETCH(QString, sent);
        QFETCH(QString, message);
        QFETCH(QString, error);
        QFETCH(QString, result);
        // Only the postal-code route is scripted, with this row's one reply.
        web->setScript(QJsonObject{{"routes", QJsonObject{{kCep, QJsonArray{reply}}}}});
        fillAddress();
        // An empty `code` column leaves the field as `setUp` made it, which is the "-" case.
        if (!code.isEmpty()) w->ui->txtcep_dest->setMaskedText(code);
        QTest::mouseClick(w->ui->btnbuscaCEP, Qt::LeftButton);
        // Exactly one request per click; `sent` is the field's masked text as it went onto the
        // query.
        QCOMPARE(queries(), QStringList{"CEP?&cep=" + sent});
        // A not-found answer goes to `messages` and a malformed one goes to `errors`; each row
        // expects at most one of them.
        QCOMPARE(desktop->messages, message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(desktop->errors, error.isEmpty() ? QStringList() : QStringList{error});
        QCOMPARE(address(), result);
    }

    void searchNeedsThreeBytes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("sent");  // "" for no request
        // The blanks are trimmed first, which leaves two letters, so no request is made.
        QTest::newRow("two letters after trimming") << "  AB  "
                                                    << "";
        QTest::newRow("three letters") << "ABC"
                                       << "ABC";
        // The threshold counts UTF-8 bytes, not characters. "ÃB" is two characters but three bytes
        // (C3 83 42), so it is sent, percent-encoded.
        QTest::newRow("accent counts twice") << "ÃB"
                                             << "%C3%83B";
        // Outer blanks are trimmed, inner blanks become '+', and '&' and '=' are percent-encoded
        // so they cannot split the query.
        QTest::newRow("blanks and reserved characters") << " CASA & CIA=1 "
                                                        << "CASA+%26+CIA%3D1";
    }
    void searchNeedsThreeBytes() {
        QFETCH(QString, name);
        QFETCH(QString, sent);
        search(name);
        // An empty `sent` means no request at all; otherwise the name follows the fixed user and
        // option 5.
        QCOMPARE(queries(),
                 sent.isEmpty() ? QStringList() : QStringList{"USR=loja1&OPT=5&Dest=" + sent});
    }

    void searchShowsTheListAndPicks() {
        // Records end with ';', and each one is
        // id|name|street|number|complement|district|city|state|postal code.
        answer({{"OPT=5",
                 "1|ANA SOUZA|RUA A|10|CASA|CENTRO|SANTOS|sp|11010-000;"
                 "2|ANA LIMA|RUA B|20||JARDIM|RIO|RJ|20000000;"}});
        fillAddress();
        // Shift is held to show that the key is taken with a modifier as well.
        search("ana", Qt::ShiftModifier);  // any modifier
        QCOMPARE(items(w->ui->ListaDest), (QStringList{"ANA SOUZA", "ANA LIMA"}));
        // `DestinatarioRegistros` keeps one record per listed name, and the pick reads from it by
        // row.
        QCOMPARE(w->DestinatarioRegistros.size(), 2);
        QVERIFY(w->ui->pLista->isVisible());
        QCOMPARE(QApplication::focusWidget(), w->ui->ListaDest);
        QCOMPARE(w->ui->ListaDest->currentRow(), 0);
        // The list panel is placed right under the name field, as wide as the field and 88 pixels
        // high.
        const QPoint under =
            w->ui->txtnomedest->mapTo(w->centralWidget(), QPoint(0, w->ui->txtnomedest->height()));
        QCOMPARE(w->ui->pLista->geometry(), QRect(under, QSize(w->ui->txtnomedest->width(), 88)));
        QCOMPARE(w->ui->ListaDest->geometry(), w->ui->pLista->rect());
        // The visible list is on top of the fields under it.
        QCOMPARE(w->centralWidget()->childAt(under + QPoint(20, 40)), w->ui->ListaDest->viewport());

        // Down moves from row 0 to row 1 (ANA LIMA), and Return picks that row.
        QTest::keyClick(w->ui->ListaDest, Qt::Key_Down);
        QTest::keyClick(w->ui->ListaDest, Qt::Key_Return);
        QCOMPARE(desktop->errors, QStringList());
        QCOMPARE(w->ui->txtnomedest->text(), QString("ANA LIMA"));
        // The second record is traced into the fields: RUA B, number 20, an empty complement,
        // JARDIM, RIO and RJ. Its code "20000000" is shown masked as "20000-000" on the next line.
        QCOMPARE(address(), QString("RUA B|20||JARDIM|RIO|RJ"));
        QCOMPARE(w->ui->txtcep_dest->maskedText(), QString("20000-000"));
        QVERIFY(!w->ui->pLista->isVisible());
        QCOMPARE(QApplication::focusWidget(), w->ui->txtnomedest);

        // An empty answer shows the earlier list again; Escape closes it and fills nothing.
        answer({{"OPT=5", ""}});
        search("ANA");
        QVERIFY(w->ui->pLista->isVisible());
        QCOMPARE(items(w->ui->ListaDest), (QStringList{"ANA SOUZA", "ANA LIMA"}));
        QTest::keyClick(w->ui->ListaDest, Qt::Key_Escape);
        QVERIFY(!w->ui->pLista->isVisible());
        QCOMPARE(QApplication::focusWidget(), w->ui->txtnomedest);
        QCOMPARE(address(), QString("RUA B|20||JARDIM|RIO|RJ"));

        // Only empty records: the list is emptied and not shown.
        answer({{"OPT=5", ";"}});
        search("ANA");
        QCOMPARE(w->ui->ListaDest->count(), 0);
        QVERIFY(w->DestinatarioRegistros.isEmpty());
        QVERIFY(!w->ui->pLista->isVisible());
    }

    // The recipient list stays shown behind the scale panel, but no Tab reaches it and no
    // Enter picks from it unseen; with the entry panel back it is on top and takes keys again.
    void listCoveredByTheScalePanelTakesNoKeys() {
        answer({{"OPT=5", "1|ANA SOUZA|RUA A|10|CASA|CENTRO|SANTOS|SP|11010-000;"}});
        fillAddress();
        // The code differs from the record's, so a pick made without notice would show up in
        // `recipient()`.
        w->ui->txtcep_dest->setText("20000-000");
        search("ana");
        QCOMPARE(QApplication::focusWidget(), w->ui->ListaDest);
        const QString before = recipient();

        // The scale panel comes up while the recipient panel stays visible behind it.
        QTest::mouseClick(w->ui->Label40, Qt::LeftButton);  // "Configurar"
        QVERIFY(w->ui->pnBalanca->isVisible());
        QVERIFY(w->ui->pLista->isVisible());
        // Two rounds of the whole chain: Tab, then Enter (which moves on as well) at each stop.
        for (int i = 0; i < 2 * 12; ++i) {
            // At each step the focus must be inside the scale panel, and the failure message names
            // the widget that has it.
            QWidget* focus = QApplication::focusWidget();
            QVERIFY2(focus && w->ui->pnBalanca->isAncestorOf(focus),
                     qPrintable(QString("step %1: focus on %2")
                                    .arg(i)
                                    .arg(focus ? focus->objectName() : "nothing")));
            // Even steps press Tab and odd steps press Return. After each key the recipient fields
            // must be unchanged, so Return never picks from the hidden list.
            QTest::keyClick(focus, i % 2 ? Qt::Key_Return : Qt::Key_Tab);
            QCOMPARE(recipient(), before);
        }
        QVERIFY(w->ui->pLista->isVisible());

        // With the entry panel back, the list is on top again; the next check uses the panel's
        // centre.
        QTest::mouseClick(w->ui->SpeedButton5, Qt::LeftButton);  // "Cancelar"
        QVERIFY(w->ui->pLista->isVisible());
        const QPoint inList = w->ui->pLista->geometry().center();
        QCOMPARE(w->centralWidget()->childAt(inList), w->ui->ListaDest->viewport());
        // The limit of 60 Tabs ends the loop if the list never takes the focus; the comparison
        // that follows then fails.
        for (int i = 0; i < 60 && QApplication::focusWidget() != w->ui->ListaDest; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w->ui->ListaDest);
        QTest::keyClick(w->ui->ListaDest, Qt::Key_Return);
        // The only record fills all the fields, and its code replaces "20000-000".
        QCOMPARE(recipient(), QString("ANA SOUZA|RUA A|10|CASA|CENTRO|SANTOS|SP|11010-000"));
        QVERIFY(!w->ui->pLista->isVisible());
    }

    // The operator leaves the recipient list for another field, opens the scale panel and
    // closes it: the focus is back on that field, so one Enter moves on from there and picks
    // nothing from the list still shown.
    void closingTheScalePanelGivesTheFocusBack_data() {
        QTest::addColumn<QString>("button");
        QTest::newRow("Cancelar") << "SpeedButton5";
        QTest::newRow("OK") << "SpeedButton3";
    }
    void closingTheScalePanelGivesTheFocusBack() {
        QFETCH(QString, button);
        answer({{"OPT=5", "1|ANA SOUZA|RUA A|10|CASA|CENTRO|SANTOS|SP|11010-000;"}});
        fillAddress();
        w->ui->txtcep_dest->setText("20000-000");
        search("ana");
        QCOMPARE(QApplication::focusWidget(), w->ui->ListaDest);
        // A mouse click moves the focus to the weight field while the list stays open, so the list
        // no longer holds the focus.
        QTest::mouseClick(w->ui->txtpeso, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), w->ui->txtpeso);
        QVERIFY(w->ui->pLista->isVisible());
        const QString before = recipient();

        QTest::mouseClick(w->ui->Label40, Qt::LeftButton);  // "Configurar"
        QVERIFY(w->ui->pnBalanca->isVisible());
        // The button is looked up by the object name from the data row, so both rows run the same
        // steps.
        auto* close = w->findChild<QPushButton*>(button);
        QVERIFY(close);
        QTest::mouseClick(close, Qt::LeftButton);
        QVERIFY(w->ui->pnTriagem->isVisible());
        QVERIFY(w->ui->pLista->isVisible());
        QWidget* focus = QApplication::focusWidget();
        // The comparison uses object names so that a failure shows where the focus went, or
        // "nothing".
        QCOMPARE(focus ? focus->objectName() : QString("nothing"), QString("txtpeso"));
        // Return from the weight field only moves on, and the recipient stays as it was before the
        // panel opened.
        QTest::keyClick(focus, Qt::Key_Return);
        QCOMPARE(recipient(), before);
        QVERIFY(w->ui->pLista->isVisible());
    }

    void badRecipients_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("searchError");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("pickError");
        QTest::addColumn<QString>("name");  // the name field after Enter
        QTest::addColumn<bool>("listShown");
        QTest::addColumn<QString>("state");
        // The second record is a bare "2", so reading its field 1 fails. The first record stays
        // listed, the panel stays hidden, and the test stops after the search checks.
        QTest::newRow("record without field 1: earlier ones stay")
            << QByteArray("1|ANA|R|1|C|B|X|SP|1;2;3|BIA|R|1|C|B|X|SP|1")
            << "List index (1) out of bounds" << QStringList{"ANA"} << ""
            << "ANA" << false << "<none>";
        // Eight fields are enough to be listed. Picking the record reads index 8 and fails, the
        // name field keeps what the search typed, and the list stays shown.
        QTest::newRow("pick of a record with eight fields")
            << QByteArray("1|ANA|R|1|C|B|CID|SP") << "" << QStringList{"ANA"}
            << "List index (8) out of bounds"
            << "ANA" << true << "<none>";
        QTest::newRow("state not in the list, Latin-1 name")
            << QByteArray("1|JOS\xC9|R|1|C|B|CID|ZZ|12345678") << "" << QStringList{"JOSÉ"} << ""
            << "JOSÉ" << false << "<none>";
        // The quotes keep the '|' inside the name, and the other fields still line up, so SP is
        // chosen.
        QTest::newRow("quoted name with a separator")
            << QByteArray("1|\"A|B\"|R|1|C|B|CID|SP|1") << "" << QStringList{"A|B"} << ""
            << "A|B" << false << "SP";
    }
    void badRecipients() {
        QFETCH(QByteArray, body);
        QFETCH(QString, searchError);
        QFETCH(QStringList, names);
        QFETCH(QString, pickError);
        QFETCH(QString, name);
        QFETCH(bool, listShown);
        QFETCH(QString, state);
        // One reply on the remote route, whatever option the query carries.
        web->setRoute(kRemote, QJsonArray{FakeWebServer::answer(body)});
        search("ANA");
        QCOMPARE(desktop->errors, searchError.isEmpty() ? QStringList() : QStringList{searchError});
        QCOMPARE(items(w->ui->ListaDest), names);
        QCOMPARE(w->DestinatarioRegistros.size(), names.size());
        if (!searchError.isEmpty()) {
            QVERIFY(!w->ui->pLista->isVisible());
            return;
        }
        // The search's errors are dropped so that only the pick's errors are compared.
        desktop->errors.clear();
        QTest::keyClick(w->ui->ListaDest, Qt::Key_Return);
        QCOMPARE(desktop->errors, pickError.isEmpty() ? QStringList() : QStringList{pickError});
        QCOMPARE(w->ui->txtnomedest->text(), name);
        QCOMPARE(w->ui->pLista->isVisible(), listShown);
        QCOMPARE(chosen(w->ui->cmbuf), state);
    }

    // Enter on a record too short to fill the fields: the error dialog takes the activation away
    // while the key travels on from the list to the window, and still the focus moves once.
    void shortRecordMovesTheFocusOnce() {
        // After recording the error, the window is deactivated, as a modal dialog would take the
        // activation.
        struct Dialogs : ScriptedDesktop {
            void showError(const QString& message) override {
                ScriptedDesktop::showError(message);
                QApplication::setActiveWindow(nullptr);
            }
        };
        desktop.reset();
        desktop = std::make_unique<Dialogs>();
        // The record has eight fields, one short of a full record, so the pick fails at index 8.
        web->setRoute(kRemote, QJsonArray{FakeWebServer::answer("1|ANA|R|1|C|B|CID|SP")});
        search("ANA");
        QCOMPARE(QApplication::focusWidget(), w->ui->ListaDest);
        QTest::keyClick(w->ui->ListaDest, Qt::Key_Return);
        QCOMPARE(desktop->errors, QStringList{"List index (8) out of bounds"});
        // `QWidget::focusWidget` keeps the window's last focused child even while no window is
        // active, so the focus can still be checked after the deactivation.
        QVERIFY(w->focusWidget());
        QCOMPARE(w->focusWidget()->objectName(), QString("cmbrem"));  // where it goes back to
    }

    // The loaders meet bad and hostile answers: the Part's outcome, never a crash, and the
    // entries always parallel to their ids.
    void loaderAnswers_data() {
        QTest::addColumn<QString>("option");  // the look-up answered
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("expected");  // that look-up's entries afterwards
        QTest::addColumn<QStringList>("ids");
        const auto body = [](const QByteArray& b) { return FakeWebServer::answer(b); };
        // The value that every list holds after the first load, with id "0", for the rows where
        // nothing may change.
        const QStringList before{"OLD"}, beforeIds{"0"};
        // Sender ids are kept as received, leading blank included. The answer ends at the line
        // break, so "more" is dropped.
        QTest::newRow("senders cut as received")
            << "1" << body(" 5|ALFA;7|BETA\r\nmore") << "" << QStringList{"ALFA", "BETA"}
            << QStringList{" 5", "7"};
        // The same answer through the contract loader gets its ids trimmed.
        QTest::newRow("contracts cut trimmed")
            << "2" << body(" 5|ALFA;7|BETA") << "" << QStringList{"ALFA", "BETA"}
            << QStringList{"5", "7"};
        // The page has no '|', so reading field 1 fails, and the list and its ids end up empty
        // rather than as they were.
        QTest::newRow("404 page") << "1" << body("<!DOCTYPE html>\n<html></html>")
                                  << "List index (1) out of bounds" << QStringList()
                                  << QStringList();
        // The first line holds only blanks, so the old list stays; "5|X" on the next line is never
        // read.
        QTest::newRow("blank answer changes nothing")
            << "1" << body(" \t \r\n5|X") << "" << before << beforeIds;
        QTest::newRow("closed connection changes nothing")
            << "2" << FakeWebServer::hangUp() << "" << before << beforeIds;
        QTest::newRow("silent server changes nothing")
            << "1" << FakeWebServer::stall(3) << "" << before << beforeIds;
        // An unclosed quote swallows the rest of the text. Only id 5 is left, named "ALFA;7", and
        // BETA is lost.
        QTest::newRow("quote left open runs to the end")
            << "1" << body("\"5|ALFA;7|BETA") << "" << QStringList{"ALFA;7"} << QStringList{"5"};
        // The first record has eleven fields, so the read of index 11 fails and the whole list is
        // emptied, including the well-formed second record.
        QTest::newRow("service with eleven fields")
            << "4" << body(QByteArray("0|1|2|3|4|5|6|7|8|9|10;") + service("S", "N").toUtf8())
            << "List index (11) out of bounds" << QStringList() << QStringList();
        // The empty record between the two ";" is skipped, and a record with an empty name still
        // gives an entry, so names and ids stay paired.
        QTest::newRow("service record ending in |, empty record between")
            << "4" << body((service("S1", "") + ";;" + service("S2", "SEDEX")).toUtf8()) << ""
            << QStringList{"", "SEDEX"} << QStringList{"S1", "S2"};
    }
    void loaderAnswers() {
        QFETCH(QString, option);
        QFETCH(QJsonObject, reply);
        QFETCH(QString, error);
        QFETCH(QStringList, expected);
        QFETCH(QStringList, ids);
        // Lists as an earlier load left them; a contract and a card chosen.
        answer({{"OPT=1", "0|OLD"},
                {"OPT=2", "0|OLD"},
                {"OPT=3", "C1|CARTAO"},
                {"OPT=4", service("0", "OLD")}});
        // Id "0" matches the contract answered with "0|OLD", which lets the load go on to the card
        // and the services.
        values.ConId = "0";
        ui::runHandler([&] {
            w->RemetenteLoad();
            w->ContratoLoad();
        });
        // Only the sender and contract loaders were called, yet the service ids are filled, so the
        // contract load led on to the service load.
        QCOMPARE(w->ServicoIds, QStringList{"0"});
        // From here only the option under test is answered.
        web->setScript(
            QJsonObject{{"routes", QJsonObject{{kRemote + "?OPT=" + option, QJsonArray{reply}}}}});
        desktop->errors.clear();
        // The box and the id list are chosen inside the handler along with the loader, and both
        // are compared after it.
        ui::DropDownList* box = nullptr;
        QStringList* idList = nullptr;
        ui::runHandler([&] {
            if (option == "1") {
                box = w->ui->cmbrem, idList = &w->RemetenteIds;
                w->RemetenteLoad();
            } else if (option == "2") {
                box = w->ui->cmbcont, idList = &w->ContratoIds;
                w->ContratoLoad();
            } else {
                box = w->ui->cmbserv, idList = &w->ServicoIds;
                w->ServicoLoad();
            }
        });
        QCOMPARE(desktop->errors, error.isEmpty() ? QStringList() : QStringList{error});
        QCOMPARE(entries(box), expected);
        QCOMPARE(*idList, ids);
        // Services also keep whole records, which must be as many as the ids.
        if (option == "4") QCOMPARE(w->ServicoRegistros.size(), ids.size());
    }

    void cardIdTravelsTrimmedWithPlusForBlanks() {
        values.ConId = "12";
        // The contract answer's id 12 matches `ConId`, so the card look-up follows, and then the
        // service look-up with that card's id.
        answer({{"OPT=2", "12|987 - A"}, {"OPT=3", "C 1 X |CARTAO"}});
        ui::runHandler([&] { w->ContratoLoad(); });
        // The card id is stored untrimmed, trailing blank included.
        QCOMPARE(w->CartaoIds, QStringList{"C 1 X "});
        // On the query, the trailing blank is trimmed and the inner blanks are sent as '+': "C 1 X
        // " becomes "C+1+X".
        QCOMPARE(queries().last(), QString("USR=loja1&OPT=4&CarID=C+1+X"));
    }

    void bigAnswerLine_data() {
        QTest::addColumn<int>("senders");
        QTest::addColumn<int>("padding");  // bytes of one sender's name
        QTest::addColumn<int>("loaded");
        // Each record is id|name; with ids of up to five digits and 60-byte names that is about
        // 1.7 MB on one line.
        QTest::newRow("25,000 senders, 2 MB: all loaded") << 25000 << 60 << 25000;
        // Two 17 MiB names put the answer beyond 34 MiB, well past the 16 MiB of the row's name.
        QTest::newRow("past 16 MiB: a failed request, nothing loaded")
            << 2 << 17 * 1024 * 1024 << 0;
    }
    // A big account loads whole; past the cap on what the client keeps the request fails, so
    // the list stays empty, without an error and without growing memory.
    void bigAnswerLine() {
        QFETCH(int, senders);
        QFETCH(int, padding);
        QFETCH(int, loaded);
        QByteArray body;
        const QByteArray name(padding, 'A');
        // Every record ends with ';', and a single line break ends the body.
        for (int i = 0; i < senders; ++i) body += QByteArray::number(i) + "|" + name + ";";
        web->setRoute(kRemote, QJsonArray{FakeWebServer::answer(body + "\n")});
        ui::runHandler([&] { w->RemetenteLoad(); });
        QCOMPARE(desktop->errors, QStringList());
        QCOMPARE(w->ui->cmbrem->count(), loaded);
        QCOMPARE(w->RemetenteIds.size(), loaded);
        // The last id shows that the final record survived the long line.
        if (loaded) QCOMPARE(w->RemetenteIds.last(), QString::number(senders - 1));
    }

    // A job without a server base: requests without a host fail; nothing changes.
    void jobWithoutServer() {
        // With no server base, every request is built without a host.
        values.UrlLumo.clear();
        ui::runHandler([&] { w->Preenche(0); });
        QCOMPARE(desktop->errors, QStringList());
        // The server never sees a request, and no error box appears either.
        QCOMPARE(web->requests().size(), 0);
        QCOMPARE(w->ui->cmbrem->count(), 0);
        QTest::mouseClick(w->ui->btnbuscaCEP, Qt::LeftButton);
        // The postal-code search still gives the not-found message, with "-" because the field was
        // never filled.
        QCOMPARE(desktop->messages, QStringList{"CEP - não localizado."});
    }
};

// Creates the application and runs every private slot, with its data rows where it has them.
QTEST_MAIN(TestTriagemLookups)
#include "tst_triagem_lookups.moc"
