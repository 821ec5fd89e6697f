// The triage window: its controls, keys and panels, the filling from the job with the chain of
// look-ups it sends to the real fake server, and its opening by the print routine.

#include <QLabel>
#include <QListWidget>
#include <QGroupBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSizeGrip>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

#include "app/JobFiles.h"
#include "common/TempProgramDir.h"
#include "ui/Guard.h"
#include "ui/TelaPrincipal.h"
#include "ui/TriagemFixture.h"
#include "ui_triagem.h"

namespace {

// Records are split at ';' and each record at '|' into an id and a name. The trailing ';' leaves
// an empty piece, yet fillingFromTheJob expects only ALFA and BETA.
const QString kSenders = "5|ALFA;7|BETA;";
// The contract number before " - " is what the card request sends as ConNum: choosing id 12 sends
// ConNum=987, and id 11 sends ConNum=111.
const QString kContracts = "11|111 - CONTRATO X;12|987 - CONTRATO A";
// Card ids are upper case; a job id of "c2" still selects C2.
const QString kCards = "C1|CARTAO 1;C2|CARTAO 2";

}  // namespace

// The fixture is a private base class. initTestCase starts its server once, and init and cleanup
// rebuild its state around each test, so answers scripted and queries recorded in one test do not
// reach the next.
class TestTriagem : public QObject, TriagemFixture {
    Q_OBJECT

    // The account's lists: contract 12 has cards C1 and C2, each with its services.
    void scriptAccount() {
        // Keys are query fragments. Contract 11 has the single card C9, whose only service, MINI,
        // is what choosing that contract loads; C1's services are PAC and SEDEX.
        answer({{"OPT=1", kSenders},
                {"OPT=2", kContracts},
                {"OPT=3&ConID=12", kCards},
                {"OPT=3&ConID=11", "C9|CARTAO 9"},
                {"OPT=4&CarID=C1", service("S1", "PAC") + ";" + service("S2", "SEDEX")},
                {"OPT=4&CarID=C2", service("S3", "CARTA", "0") + ";" + service("S4", "SEDEX 10")},
                {"OPT=4&CarID=C9", service("S9", "MINI")}});
    }

  private slots:
    void initTestCase() { startServer(); }
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // None of the combo boxes is editable, so only their list entries can be chosen. The state
    // list must keep exactly this order, and both it and the packing list start with nothing
    // selected.
    void controlsAsCreated() {
        w->show();
        QCOMPARE(w->windowTitle(), QString("frmTriagem"));
        QCOMPARE(w->size(), QSize(753, 734));
        // Equal minimum and maximum sizes make the window fixed-size, which
        // noGripAndABarWithoutText relies on.
        QCOMPARE(w->minimumSize(), w->maximumSize());
        QCOMPARE(w->statusText(), QString("Pronto"));
        QCOMPARE(w->Barra->value(), 0);
        QCOMPARE(w->Barra->maximum(), 100);
        QVERIFY(w->Barra->isVisible());
        QCOMPARE(w->Timer1->interval(), 1000);
        QVERIFY(w->Timer1->isActive());  // on again at the showing
        QVERIFY(!w->ui->pLista->isVisible());
        QVERIFY(!w->ui->chkad->isEnabled());
        // chkad starts disabled while chkar and chkmp can be ticked; the country field is fixed at
        // BRASIL and disabled.
        QVERIFY(w->ui->chkar->isEnabled() && w->ui->chkmp->isEnabled());
        QCOMPARE(w->ui->txtpais->text(), QString("BRASIL"));
        QVERIFY(!w->ui->txtpais->isEnabled());
        QCOMPARE(entries(w->ui->cmbuf).join(' '),
                 QString("AC AL AP AM BA CE DF ES GO MA MT MS MG PA PB PR PE PI RJ RN RS RO RR "
                         "SC SP SE TO"));
        QCOMPARE(chosen(w->ui->cmbuf), QString("<none>"));
        QCOMPARE(entries(w->ui->cmbembalagem), (QStringList{"Caixa", "Cilindro/Rolo", "Envelope"}));
        QCOMPARE(chosen(w->ui->cmbembalagem), QString("<none>"));
        for (const QComboBox* box : {w->ui->cmbrem, w->ui->cmbcont, w->ui->cmbcart, w->ui->cmbserv,
                                     w->ui->cmbuf, w->ui->cmbembalagem})
            QVERIFY(!box->isEditable());
        QVERIFY(w->ui->chkNaoImprime->isChecked());
        // The scale panel at its initial choices.
        QStringList scale;
        // Each box gives "count:current text", so "7:NENHUMA" means seven entries with NENHUMA
        // chosen. One string checks the size and default of all eight boxes.
        for (const QComboBox* box :
             {w->ui->cmbmod_bal, w->ui->cmbvel_bal, w->ui->cmbpor_bal, w->ui->cmbbit_bal,
              w->ui->cmbPar_bal, w->ui->cmbStp_bal, w->ui->cmbhnd_bal, w->ui->cmbuni_bal})
            scale << QString::number(box->count()) + ":" + box->currentText();
        QCOMPARE(scale.join(' '),
                 QString("7:NENHUMA 12:9600 8:COM1 4:8 5:NONE 3:S1 4:NENHUM 2:GRAMAS"));
        QVERIFY(!w->ui->optdec_bal->isChecked() && w->ui->teste->text().isEmpty());
        // Positions in the mask where nothing has been typed display as underscores.
        QCOMPARE(w->ui->txtcep_dest->displayText(), QString("_____-___"));
        // The registration mask shows thirteen places with the last two fixed as BR. The expected
        // text is built by replacing positions 11 and 12 of thirteen underscores.
        QCOMPARE(w->ui->txtetiq->displayText(), QString("_____________").replace(11, 2, "BR"));
        QCOMPARE(w->ui->txttel_dest->displayText(), QString("(___) ____-_____"));
        // The entry panel fills the client area; the scale panel lies beyond it.
        QCOMPARE(w->ui->pnTriagem->geometry(), w->centralWidget()->rect());
        // The scale panel starts at or past the window's right edge, outside the visible client
        // area, and StaticText1 starts past GroupBox3's width.
        QVERIFY(w->ui->pnBalanca->x() >= w->width());
        QVERIFY(w->ui->StaticText1->x() >= w->ui->GroupBox3->width());
        // These buttons never take focus, which is why focusChain never lands on them.
        for (QWidget* button :
             {static_cast<QWidget*>(w->ui->btnbuscaCEP), static_cast<QWidget*>(w->ui->SpeedButton4),
              static_cast<QWidget*>(w->ui->SpeedButton1)})
            QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        QCOMPARE(w->ui->SpeedButton1->text(), QString("Gravar"));
        QCOMPARE(w->ui->Label42->text(), QString("Preencha com atenção"));
        QCOMPARE(w->ui->GroupBox2->title(), QString("Remetente / Contrato / Postadora / Serviço"));
    }

    // Hints are compared exactly, including trailing spaces and spelling; the postal code field
    // has no hint.
    void hints_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("hint");
        QTest::newRow("name") << "txtnomedest"
                              << "Nome do Destinatário";
        QTest::newRow("weight") << "txtpeso"
                                << "Separar casas decimais com \",\" (virgula) ";
        QTest::newRow("declared") << "txtdecl"
                                  << "Valor Declarado. Separar casas decimais com \".\"";
        QTest::newRow("street") << "txtend_dest"
                                << "Enredeço do destinatário";
        QTest::newRow("invoice value") << "txtvalor"
                                       << "Valor da Nota entre R$ 12.00 e R$ 10000.00";
        QTest::newRow("note 2") << "txtobs2"
                                << "Observação ";
        QTest::newRow("postal code: none") << "txtcep_dest"
                                           << "";
    }
    // The hint is the tooltip and, with the pointer over the control, the status bar's text.
    void hints() {
        QFETCH(QString, control);
        QFETCH(QString, hint);
        auto* field = w->findChild<QWidget*>(control);
        QVERIFY(field);
        QCOMPARE(field->toolTip(), hint);
        w->show();
        // An Enter event sent straight to the control stands in for the pointer arriving, without
        // moving the real mouse.
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(field, &enter);
        QCOMPARE(w->statusBar()->currentMessage(), hint);
    }

    // A limit of 0 means the control has no length limit; capitals says whether letters are turned
    // into upper case.
    void typing_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("limit");  // 0: none
        QTest::addColumn<bool>("capitals");
        QTest::newRow("name") << "txtnomedest" << 150 << true;
        QTest::newRow("street") << "txtend_dest" << 255 << true;
        QTest::newRow("number") << "txtnum_dest" << 50 << true;
        QTest::newRow("series") << "txtserie" << 5 << true;
        QTest::newRow("invoice") << "txtnota" << 16 << true;
        QTest::newRow("notes") << "txtobs3" << 100 << true;
        QTest::newRow("e-mail") << "txtemail_dest" << 150 << true;
        QTest::newRow("height") << "txtalt" << 3 << false;
        QTest::newRow("weight") << "txtpeso" << 8 << false;
        QTest::newRow("declared value") << "txtdecl" << 0 << false;
    }
    // The limit holds for typing only; capitals also for text the program puts there.
    void typing() {
        QFETCH(QString, control);
        QFETCH(int, limit);
        QFETCH(bool, capitals);
        auto* field = w->findChild<QLineEdit*>(control);
        QVERIFY(showWith(field));
        // Letters test the upper-casing, and digits suit the numeric fields.
        const QString letters = capitals ? "ab" : "12";
        // Three more keys than the limit are typed. For example, 8 are typed into the five-place
        // series and 5 stay; with no limit, 303 are typed and all of them stay.
        const int typed = (limit ? limit : 300) + 3;
        for (int i = 0; i < typed; ++i) QTest::keyClicks(field, letters.mid(i % 2, 1));
        QCOMPARE(field->text().size(), limit ? limit : typed);
        // The first character shows that upper-casing happens as each key arrives: "a" is read
        // back as "A".
        QCOMPARE(field->text().front(), capitals ? QChar('A') : QChar('1'));
        // The program's own text runs 40 characters past the limit (or is 40 long when there is no
        // limit). It must stay whole, and be upper-cased where capitals is set.
        const QString longer = QString(limit + 40, capitals ? QChar('z') : QChar('7'));
        field->setText(longer);
        QCOMPARE(field->text(), capitals ? longer.toUpper() : longer);
        // A text over the limit can still be shortened.
        field->setFocus();
        // end(false) puts the cursor after the last character without selecting anything, so
        // Backspace removes exactly one character.
        field->end(false);
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(field->text().size(), longer.size() - 1);
    }

    // The text column is the masked text as read back, with a blank in every place where nothing
    // was typed.
    void masks_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");  // as read, a blank where nothing was typed
        // A letter in a digit place is refused and the following digits take its place, which
        // gives the full code.
        QTest::newRow("postal code, letter refused") << "txtcep_dest"
                                                     << "12a345678"
                                                     << "12345-678";
        // Three digits leave two blanks before the dash and three after it.
        QTest::newRow("postal code in part") << "txtcep_dest"
                                             << "123"
                                             << "123  -   ";
        // The letters stay as typed, lower case included, and BR is fixed at the end.
        QTest::newRow("registration code") << "txtetiq"
                                           << "sx123456789"
                                           << "sx123456789BR";
        // The hyphen is refused, so "s", "x" and "1" take the first three places, and eight blanks
        // remain before BR: 3+8+2 makes the thirteen places.
        QTest::newRow("registration code: punctuation refused") << "txtetiq"
                                                                << "s-x1"
                                                                << "sx1        BR";
        // The phone mask has 3, 4 and 5 places. Eleven digits fill 3+4+4 and leave the last place
        // blank.
        QTest::newRow("phone") << "txttel_dest"
                               << "11987654321"
                               << "(119) 8765-4321 ";
    }
    void masks() {
        QFETCH(QString, control);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        auto* field = w->findChild<ui::MaskEdit*>(control);
        QVERIFY(showWith(field));
        // Typing starts at the first place, whatever cursor position showing the field left
        // behind.
        field->home(false);
        QTest::keyClicks(field, typed);
        QCOMPARE(field->maskedText(), text);
    }

    // Each chain is read from the first control until the focus comes back to it.
    void focusChain_data() {
        QTest::addColumn<bool>("scalePanel");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("chain");  // from the first control until it comes back
        // The disabled chkad and txtpais are not in the entry chain, which has 34 controls in all.
        const QString entry =
            "cmbrem cmbcont cmbcart cmbserv txtnomedest txtcep_dest cmbembalagem txtpeso txtalt "
            "txtlarg txtcomp chkar chkmp txtdecl txtcobra txtetiq txtend_dest txtnum_dest "
            "txtcompl_dest txtbrr_dest txtcid_dest cmbuf txttel_dest txtcel_dest txtemail_dest "
            "txtserie txtnota txtvalor txtobs txtobs2 txtobs3 txtcont chkNaoImprime chkBalanca";
        const QString scale =
            "cmbmod_bal cmbvel_bal cmbpor_bal cmbbit_bal cmbPar_bal cmbStp_bal cmbhnd_bal "
            "cmbuni_bal optdec_bal teste";
        // The first name stays and the rest are reversed, so "a b c d" becomes "a d c b": Escape
        // walks the same ring backwards from the same starting control.
        auto reversed = [](const QString& chain) {
            QStringList names = chain.split(' ');
            std::reverse(names.begin() + 1, names.end());
            return names.join(' ');
        };
        QTest::newRow("entry panel, Tab") << false << int(Qt::Key_Tab) << entry;
        // Enter moves on in the same way as Tab.
        QTest::newRow("entry panel, Enter") << false << int(Qt::Key_Return) << entry;
        QTest::newRow("scale panel, Tab") << true << int(Qt::Key_Tab) << scale;
        QTest::newRow("scale panel, Enter") << true << int(Qt::Key_Return) << scale;
        QTest::newRow("scale panel, Escape") << true << int(Qt::Key_Escape) << reversed(scale);
    }
    // Tab, Enter and Escape go round the controls of the panel in front, in the tab order;
    // disabled controls and the buttons are passed over, and every control that takes the
    // focus can be seen: inside the panel in front, not covered by anything.
    void focusChain() {
        QFETCH(bool, scalePanel);
        QFETCH(int, key);
        QFETCH(QString, chain);
        const QStringList names = chain.split(' ');
        auto* first = w->findChild<QWidget*>(names.first());
        // For the scale rows, the window is shown first and Label40 is clicked to bring the scale
        // panel to the front before its first control takes the focus.
        if (scalePanel) {
            QVERIFY(showWith(w->ui->cmbrem));
            QTest::mouseClick(w->ui->Label40, Qt::LeftButton);
        }
        QVERIFY(showWith(first));
        const QWidget* panel = scalePanel ? w->ui->pnBalanca : w->ui->pnTriagem;
        // Only the part of the panel inside the client area counts as visible.
        const QRect front = panel->geometry().intersected(w->centralWidget()->rect());
        QStringList path{names.first()};
        // Sixty steps are more than the 34-control entry chain, so a ring that never returns ends
        // the loop and fails at the final comparison instead of hanging.
        for (int i = 0; i < 60; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            if (focus == first) break;
            path << focus->objectName();
            // The control's rectangle is taken in central-widget coordinates, which is what
            // childAt below expects.
            const QRect where(focus->mapTo(w->centralWidget(), QPoint(0, 0)), focus->size());
            QVERIFY2(focus->isVisible() && front.contains(where), qPrintable(path.join(' ')));
            // childAt gives the deepest widget at the centre. It must be the control or one of its
            // own children; otherwise something covers the control.
            QWidget* seen = w->centralWidget()->childAt(where.center());
            QVERIFY2(seen == focus || focus->isAncestorOf(seen), qPrintable(path.join(' ')));
        }
        QCOMPARE(path.join(' '), chain);
    }

    // Escape moves one step back along the entry chain: from txtpeso to cmbembalagem, then to
    // txtcep_dest.
    void escapeMovesBack() {
        QVERIFY(showWith(w->ui->txtpeso));
        QTest::keyClick(w->ui->txtpeso, Qt::Key_Escape);
        QCOMPARE(QApplication::focusWidget(), w->ui->cmbembalagem);
        QTest::keyClick(w->ui->cmbembalagem, Qt::Key_Escape);
        QCOMPARE(QApplication::focusWidget(), w->ui->txtcep_dest);
    }

    // Both buttons on the scale panel lead back to the entry panel.
    void panelsHideEachOther_data() {
        QTest::addColumn<QString>("back");  // the button that returns to the entry panel
        QTest::newRow("Cancelar") << "SpeedButton5";
        QTest::newRow("OK") << "SpeedButton3";
    }
    // The window as the operator sees it: after "Configurar" and back, the entry panel looks
    // as it did before, with nothing of the scale panel showing through; the scale panel in
    // front shows nothing of the entry panel.
    void panelsHideEachOther() {
        QFETCH(QString, back);
        QVERIFY(showWith(w->ui->cmbrem));
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // The picture taken before opening the scale panel must be matched pixel for pixel after
        // returning.
        const QImage before = w->grab().toImage();
        QTest::mouseClick(w->ui->Label40, Qt::LeftButton);
        const QImage scalePanel = w->grab().toImage();
        // Bringing the panel to the front must change the picture, or the comparisons below prove
        // nothing.
        QVERIFY(scalePanel != before);
        QTest::mouseClick(w->findChild<QPushButton*>(back), Qt::LeftButton);
        QVERIFY(showWith(w->ui->cmbrem));
        QCOMPARE(w->grab().toImage(), before);

        // The scale panel alone, as a window of its own would paint it, is what shows.
        QTest::mouseClick(w->ui->StaticText1, Qt::LeftButton);
        QVERIFY(showWith(w->ui->cmbmod_bal));
        const QRect client = w->ui->pnBalanca->geometry();
        // grab takes window coordinates, so the panel's rectangle is first mapped from the central
        // widget.
        const QImage shown =
            w->grab(QRect(w->centralWidget()->mapTo(w.get(), client.topLeft()), client.size()))
                .toImage();
        // The window's pixels over the panel must equal the panel painted on its own, so no entry
        // control shows through.
        QCOMPARE(shown, w->ui->pnBalanca->grab().toImage());
    }

    // Every caption of the window shows whole at the default font.
    void captionsShowWhole() {
        w->show();
        QStringList clipped;
        // Empty labels and those inside StatusBar1 are skipped. A label counts as clipped when its
        // text needs more pixels than its contents rectangle provides.
        for (const QLabel* label : w->findChildren<QLabel*>()) {
            if (label->text().isEmpty() || label->parent() == w->ui->StatusBar1) continue;
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            if (needed > label->contentsRect().width())
                clipped << QString("%1 \"%2\" %3>%4")
                               .arg(label->objectName(), label->text())
                               .arg(needed)
                               .arg(label->contentsRect().width());
        }
        for (const QAbstractButton* button : w->findChildren<QAbstractButton*>()) {
            if (button->text().isEmpty()) continue;
            // A button counts as clipped when its size hint is wider than the width it was given.
            if (button->sizeHint().width() > button->width())
                clipped << QString("%1 \"%2\" %3>%4")
                               .arg(button->objectName(), button->text())
                               .arg(button->sizeHint().width())
                               .arg(button->width());
        }
        for (const QGroupBox* box : w->findChildren<QGroupBox*>()) {
            // A group box counts as clipped when its title's width plus 16 is more than the box's
            // width.
            const int needed = box->fontMetrics().horizontalAdvance(box->title()) + 16;
            if (needed > box->width()) clipped << box->objectName();
        }
        // Every clipped caption is collected first, so a single failure lists them all.
        QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join("; ")));
    }

    // A fixed-size window has no resize grip; the progress bar shows no text.
    void noGripAndABarWithoutText() {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        for (const QSizeGrip* grip : w->findChildren<QSizeGrip*>()) QVERIFY(!grip->isVisible());
        // A reference bar with its text hidden and the same range and size is painted next to the
        // real one.
        QProgressBar plain;
        plain.setTextVisible(false);
        plain.setRange(0, 100);
        plain.setFixedSize(w->Barra->size());
        for (int value : {0, 1}) {
            w->Barra->setValue(value);
            plain.setValue(value);
            // Both images are converted to RGB32 first, so only the pixels are compared and not
            // the image formats. The values 0 and 1 cover the empty bar and its first step.
            QCOMPARE(w->Barra->grab().toImage().convertToFormat(QImage::Format_RGB32),
                     plain.grab().toImage().convertToFormat(QImage::Format_RGB32));
        }
    }

    // What the window sets is what the status panel shows, also with the pointer resting on a
    // control with a hint; a hint shows again once the pointer moves over a control.
    void statusPanelShowsTheWindowsText() {
        values.ConId = "12";
        scriptAccount();
        QVERIFY(showWith(w->ui->cmbrem));
        // A transient message takes priority; otherwise the result is the text of the first
        // visible label in the status bar, or "<nothing>" when neither shows.
        const auto shown = [this] {
            const QString message = w->statusBar()->currentMessage();
            if (!message.isEmpty()) return message;
            for (const QLabel* panel : w->statusBar()->findChildren<QLabel*>())
                if (panel->isVisible()) return panel->text();
            return QString("<nothing>");
        };
        QTest::mouseMove(w->ui->txtpeso);
        // Hovering reaches the status bar through events, so the test waits for the text to change
        // from "Pronto".
        QVERIFY(QTest::qWaitFor([&] { return shown() != "Pronto"; }));
        QCOMPARE(shown(), w->ui->txtpeso->statusTip());
        QStringList during;
        // The hook records what is shown at the moment the filling asks for the job's values,
        // before any look-up is sent.
        w->jobValues = [&] {
            during << shown();
            return values;
        };
        fill();
        QVERIFY(!during.isEmpty());
        QCOMPARE(during.first(), QString("Aguarde...Carregando"));
        QCOMPARE(shown(), QString("Pronto"));
        QTest::mouseMove(w->ui->txtalt);
        // Once the filling ends, moving onto another control that has a hint shows that hint
        // again.
        QVERIFY(QTest::qWaitFor([&] { return shown() == "Altura"; }));
        QTest::mouseMove(w->ui->Label42);  // no hint there
        // Label42 has no hint, so the window's own "Pronto" comes back.
        QVERIFY(QTest::qWaitFor([&] { return shown() == "Pronto"; }));
    }

    // The whole filling: fields from the job, then the chain of look-ups, in this order.
    void fillingFromTheJob() {
        // Values written in lower or mixed case come back in capitals in the fields that
        // upper-case their text.
        setJob({{"des_cep", "12345678"},      {"des_nom", "Maria da Silva"},
                {"vol_pes", "850"},           {"vol_dim", "10"},
                {"vol_dim2", "20"},           {"vol_dim3", "30"},
                {"ect_vdc", "150.00"},        {"ect_acb", "0"},
                {"ect_reg", "SX123456789BR"}, {"des_log", "Rua das Flores"},
                {"des_nro", "12b"},           {"des_cpl", "apto 3"},
                {"des_brr", "Centro"},        {"des_cid", "São Paulo"},
                {"des_uf", " sp "},           {"des_pais", "Brasil"},
                {"des_tel", "1133334444"},    {"cto_sms", "11999998888"},
                {"des_eml", "m@x.com"},       {"not_ser", "1"},
                {"not_num", "700001"},        {"not_vlr", "150,00"},
                {"vol_obs1", "Pedido 1"},     {"vol_obs2", "Frágil"},
                {"vol_obs3", "obs"},          {"conteudo", "Livros"},
                {"ect_adc", "ar mp"}});
        values.RemId = "7";
        values.ConId = "12";
        values.CarId = "c2";  // ids compare without regard to case
        values.SerId = "S4";
        scriptAccount();
        QStringList during;
        // The status and the bar are sampled when the filling asks for the values; the expected
        // sample is "Aguarde...Carregando" with the bar at 1.
        w->jobValues = [&] {
            during << w->statusText() + "/" + QString::number(w->Barra->value());
            return values;
        };
        fill();

        QCOMPARE(desktop->errors, QStringList());
        // Seven requests are expected, in order. First come the senders and the contracts.
        // Choosing contract 12 then requests its cards and the first card's services. The filling
        // then requests the cards again, and the preselection of card C2 leads to two requests for
        // C2's services.
        QCOMPARE(queries(), (QStringList{
                                "USR=loja1&OPT=1",
                                "USR=loja1&OPT=2",
                                // the contract preselection runs the chain: cards, first card
                                "USR=loja1&OPT=3&ConID=12&ConNum=987",
                                "USR=loja1&OPT=4&CarID=C1",
                                // cards again; the card preselection, then services again
                                "USR=loja1&OPT=3&ConID=12&ConNum=987",
                                "USR=loja1&OPT=4&CarID=C2",
                                "USR=loja1&OPT=4&CarID=C2",
                            }));
        QVERIFY(!during.isEmpty());
        QCOMPARE(during.first(), QString("Aguarde...Carregando/1"));
        // The closing step sets the status back to "Pronto", the bar back to 0, and stops Timer1.
        QCOMPARE(w->statusText(), QString("Pronto"));
        QCOMPARE(w->Barra->value(), 0);
        QVERIFY(!w->Timer1->isActive());

        QCOMPARE(entries(w->ui->cmbrem), (QStringList{"ALFA", "BETA"}));
        // Ids are kept in lists parallel to the entries, in the order of the answer.
        QCOMPARE(w->RemetenteIds, (QStringList{"5", "7"}));
        QCOMPARE(chosen(w->ui->cmbrem), QString("BETA"));
        QCOMPARE(chosen(w->ui->cmbcont), QString("987 - CONTRATO A"));
        QCOMPARE(w->CartaoIds, (QStringList{"C1", "C2"}));
        QCOMPARE(chosen(w->ui->cmbcart), QString("CARTAO 2"));
        QCOMPARE(entries(w->ui->cmbserv), (QStringList{"CARTA", "SEDEX 10"}));
        QCOMPARE(w->ServicoIds, (QStringList{"S3", "S4"}));
        // ServicoRegistros holds one record per service entry.
        QCOMPARE(w->ServicoRegistros.size(), 2);
        QCOMPARE(chosen(w->ui->cmbserv), QString("SEDEX 10"));
        // "ar mp" in the job ticks both AR and MP.
        QCOMPARE(ticks(), QString("AR MP"));

        QCOMPARE(w->ui->txtcep_dest->maskedText(), QString("12345-678"));
        QCOMPARE(w->ui->txtnomedest->text(), QString("MARIA DA SILVA"));
        QCOMPARE(w->ui->txtpeso->text(), QString("850"));
        // vol_dim3 fills txtcomp.
        QCOMPARE(w->ui->txtcomp->text(), QString("30"));
        QCOMPARE(w->ui->txtdecl->text(), QString("150.00"));  // formatted only on leaving
        QCOMPARE(w->ui->txtetiq->maskedText(), QString("SX123456789BR"));
        QCOMPARE(w->ui->txtnum_dest->text(), QString("12B"));
        QCOMPARE(w->ui->txtcid_dest->text(), QString("SÃO PAULO"));
        // " sp " is trimmed and matched regardless of case.
        QCOMPARE(chosen(w->ui->cmbuf), QString("SP"));
        QCOMPARE(w->ui->txtpais->text(), QString("BRASIL"));
        // Ten digits fill 3+4+3 places of the 3+4+5 mask, leaving two blanks. The eleven-digit
        // cto_sms below leaves one blank and goes into txtcel_dest.
        QCOMPARE(w->ui->txttel_dest->maskedText(), QString("(113) 3334-444  "));
        QCOMPARE(w->ui->txtcel_dest->maskedText(), QString("(119) 9999-8888 "));
        QCOMPARE(w->ui->txtvalor->text(), QString("150,00"));
        QCOMPARE(w->ui->txtobs2->text(), QString("FRÁGIL"));
        QCOMPARE(w->ui->txtcont->text(), QString("LIVROS"));
        // No job column sets the packing, so it stays unchosen.
        QCOMPARE(chosen(w->ui->cmbembalagem), QString("<none>"));
    }

    // shown is checked against one thing per column: the postal code's display text, the chosen
    // state, the ticked boxes as ticks() reports them, or the country text.
    void jobColumns_data() {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("shown");  // as the check below reads it
        QTest::newRow("postal code with dash") << "des_cep"
                                               << "12345-678"
                                               << "12345-678";
        // An empty code leaves the bare mask showing.
        QTest::newRow("empty postal code: mask only") << "des_cep"
                                                      << ""
                                                      << "_____-___";
        QTest::newRow("state AC") << "des_uf"
                                  << "AC"
                                  << "AC";
        QTest::newRow("state es") << "des_uf"
                                  << "es"
                                  << "ES";
        // An unknown or empty state chooses nothing rather than falling back to the first entry.
        QTest::newRow("state XX: none") << "des_uf"
                                        << "XX"
                                        << "<none>";
        QTest::newRow("state empty: none") << "des_uf"
                                           << ""
                                           << "<none>";
        // AD ticks chkad even though that box is disabled.
        QTest::newRow("AD ticks the disabled box") << "ect_adc"
                                                   << "AD"
                                                   << "AD";
        // With AD and AR together, only AR ends up ticked.
        QTest::newRow("AD AR ends with AR") << "ect_adc"
                                            << "AD AR"
                                            << "AR";
        // Codes are found inside longer words: PAR ticks AR.
        QTest::newRow("letters inside a word") << "ect_adc"
                                               << "PAR"
                                               << "AR";
        // Other codes tick nothing, which ticks() shows as "-".
        QTest::newRow("no additional services") << "ect_adc"
                                                << "025 019"
                                                << "-";
        // An empty country replaces the default BRASIL.
        QTest::newRow("empty country clears BRASIL") << "des_pais"
                                                     << ""
                                                     << "";
    }
    void jobColumns() {
        QFETCH(QString, column);
        QFETCH(QString, value);
        QFETCH(QString, shown);
        setJob({{column, value}});
        // Preenche(0) is called directly inside ui::runHandler, so only the record's columns are
        // filled, and no error may be reported.
        ui::runHandler([&] { w->Preenche(0); });
        QCOMPARE(desktop->errors, QStringList());
        if (column == "des_cep")
            QCOMPARE(w->ui->txtcep_dest->displayText(), shown);
        else if (column == "des_uf")
            QCOMPARE(chosen(w->ui->cmbuf), shown);
        else if (column == "ect_adc")
            QCOMPARE(ticks(), shown);
        else
            QCOMPARE(w->ui->txtpais->text(), shown);
    }

    // sent lists the requests with the USR part and the ConID part stripped; choices gives the
    // contract, card and service that were chosen.
    void missingIds_data() {
        QTest::addColumn<QString>("conId");
        QTest::addColumn<QString>("carId");
        QTest::addColumn<QString>("serId");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<QString>("choices");  // contract / card / service
        // An unknown contract stops the chain: there is no card request at all, and nothing is
        // chosen further down.
        QTest::newRow("contract not among the ids: no card request")
            << "99"
            << "C2"
            << "S4" << QStringList{"OPT=1", "OPT=2"} << "<none>/<none>/<none>";
        // The contract's own chain still asks for C1's services and the cards are requested again,
        // but with C7 unmatched, no service request follows.
        QTest::newRow("card not among the ids: no service request at step 9")
            << "12"
            << "C7"
            << "S4" << QStringList{"OPT=1", "OPT=2", "OPT=3", "OPT=4&CarID=C1", "OPT=3"}
            << "987 - CONTRATO A/<none>/<none>";
        // All the requests go out and C1 is chosen, but with S9 absent, no service is chosen.
        QTest::newRow("service not among the ids: none chosen")
            << "12"
            << "C1"
            << "S9" << QStringList{"OPT=1", "OPT=2",          "OPT=3",         "OPT=4&CarID=C1",
                                   "OPT=3", "OPT=4&CarID=C1", "OPT=4&CarID=C1"}
            << "987 - CONTRATO A/CARTAO 1/<none>";
    }
    void missingIds() {
        QFETCH(QString, conId);
        QFETCH(QString, carId);
        QFETCH(QString, serId);
        QFETCH(QStringList, sent);
        QFETCH(QString, choices);
        setJob({{"ect_adc", "AR"}});
        values.ConId = conId;
        values.CarId = carId;
        values.SerId = serId;
        scriptAccount();
        fill();
        QCOMPARE(desktop->errors, QStringList());
        QStringList got;
        for (const QString& q : queries())
            got << q.section('&', 1).remove(QRegularExpression("&ConID.*"));
        QCOMPARE(got, sent);
        QCOMPARE(
            chosen(w->ui->cmbcont) + "/" + chosen(w->ui->cmbcart) + "/" + chosen(w->ui->cmbserv),
            choices);
        QCOMPARE(ticks(), QString("AR"));  // as the job set them
    }

    // A record that lacks a field stops its load and the filling; the closing step still runs.
    void shortRecordEndsTheFilling() {
        setJob({{"des_nom", "Ana"}});
        values.RemId = "7";
        values.ConId = "12";
        // The sender answer's third record, "7", has no name; loading it raises the reported error
        // after ALFA and GAMA have been added.
        answer({{"OPT=1", "5|ALFA;6|GAMA;7"}, {"OPT=2", kContracts}});
        // The bar is set to 55 so that its return to 0 shows the closing step ran.
        w->Barra->setValue(55);
        fill();
        QCOMPARE(desktop->errors, QStringList{"List index (1) out of bounds"});
        QCOMPARE(entries(w->ui->cmbrem), (QStringList{"ALFA", "GAMA"}));
        QCOMPARE(w->RemetenteIds, (QStringList{"5", "6"}));
        // Sender 7 is not chosen, because the fault came before the preselection.
        QCOMPARE(chosen(w->ui->cmbrem), QString("<none>"));
        QCOMPARE(queries(), QStringList{"USR=loja1&OPT=1"});  // later loaders not run
        // The fields from the job were filled before the look-ups started.
        QCOMPARE(w->ui->txtnomedest->text(), QString("ANA"));
        QCOMPARE(w->statusText(), QString("Pronto"));
        QCOMPARE(w->Barra->value(), 0);
        QVERIFY(!w->Timer1->isActive());
    }

    // A bad service record met by the service preselection also ends the filling.
    void badServiceRecordEndsTheFilling() {
        values.ConId = "12";
        values.CarId = "C1";
        values.SerId = "S2";
        // The last argument, "X", is the value the reported error names as an invalid integer.
        QString bad = service("S2", "SEDEX", "0", "X");
        answer({{"OPT=2", kContracts}, {"OPT=3", kCards}, {"OPT=4", bad}});
        setJob({{"ect_adc", "AR MP"}});
        fill();
        QCOMPARE(desktop->errors, QStringList{"\"X\" is an invalid integer"});
        QCOMPARE(chosen(w->ui->cmbserv), QString("SEDEX"));
        QCOMPARE(ticks(), QString("MP"));  // AR went before the fault in the MP field
        // chkar is left disabled after the fault.
        QVERIFY(!w->ui->chkar->isEnabled());
        QCOMPARE(w->statusText(), QString("Pronto"));
    }

    // The operator's choices carry down the chain; choosing the same entry runs nothing.
    void choicesCarryDownTheChain() {
        values.ConId = "12";
        values.CarId = "C1";
        scriptAccount();
        fill();
        forget();
        // Choosing contract 11 requests its cards with ConNum=111 and then the services of its
        // first card, C9. C9 is chosen and MINI is listed, but no service is chosen.
        w->ui->cmbcont->setCurrentIndex(0);  // as a pick from the list
        QCOMPARE(queries(),
                 (QStringList{"USR=loja1&OPT=3&ConID=11&ConNum=111", "USR=loja1&OPT=4&CarID=C9"}));
        QCOMPARE(chosen(w->ui->cmbcart), QString("CARTAO 9"));
        QCOMPARE(chosen(w->ui->cmbserv), QString("<none>"));
        QCOMPARE(entries(w->ui->cmbserv), QStringList{"MINI"});
        forget();
        // Setting the same index again emits no change, so nothing is requested.
        w->ui->cmbcont->setCurrentIndex(0);
        QCOMPARE(queries(), QStringList());
        // A contract whose card answer is empty: the old cards stay, the first is chosen,
        // and as that is no change no services are requested.
        answer({{"OPT=3", ""}});
        w->ui->cmbcont->setCurrentIndex(1);
        QCOMPARE(queries(), QStringList{"USR=loja1&OPT=3&ConID=12&ConNum=987"});
        QCOMPARE(entries(w->ui->cmbcart), QStringList{"CARTAO 9"});
        QCOMPARE(chosen(w->ui->cmbcart), QString("CARTAO 9"));
        // The sender list has no handler.
        forget();
        scriptAccount();
        // Changing the sender sends no request.
        w->ui->cmbrem->setCurrentIndex(1);
        QCOMPARE(queries(), QStringList());
    }

    // A second showing fills again from the first record; the lists never hold entries twice.
    void secondShowingFillsAgain() {
        values.RemId = "5";
        values.ConId = "12";
        scriptAccount();
        // Showing the window starts Timer1; the timer stopping marks the end of the filling, which
        // is given up to 15 s.
        w->show();
        QVERIFY(QTest::qWaitFor([&] { return !w->Timer1->isActive(); }, 15000));
        QCOMPARE(chosen(w->ui->cmbrem), QString("ALFA"));
        w->close();
        QVERIFY(!w->isVisible());
        // After closing, frmTriagem still points at the same object.
        QVERIFY(frmTriagem == w.get());  // hidden, not destroyed
        forget();
        w->show();
        // A second showing starts the timer again and fills anew, starting from the sender
        // request.
        QVERIFY(w->Timer1->isActive());
        QVERIFY(QTest::qWaitFor([&] { return !w->Timer1->isActive(); }, 15000));
        QCOMPARE(queries().first(), QString("USR=loja1&OPT=1"));
        QCOMPARE(entries(w->ui->cmbrem), (QStringList{"ALFA", "BETA"}));
        // The entries and ContratoIds stay the same size, two each, so nothing has been added
        // twice.
        QCOMPARE(entries(w->ui->cmbcont).size(), w->ContratoIds.size());
        QCOMPARE(entries(w->ui->cmbcont).size(), 2);
    }

    void gravarMovesTheBarOnly() {
        values.ConId = "12";
        scriptAccount();
        fill();
        forget();
        w->show();
        // Timer1 is stopped so that no filling can send requests or move the bar during the click.
        w->Timer1->stop();
        QTest::mouseClick(w->ui->SpeedButton1, Qt::LeftButton);
        // Gravar only moves the bar to 1: no requests are sent, no messages or errors appear, the
        // window stays open and no ini directory is created.
        QCOMPARE(w->Barra->value(), 1);
        QCOMPARE(queries(), QStringList());
        QVERIFY(w->isVisible());
        QCOMPARE(desktop->messages.size() + desktop->errors.size(), 0);
        QVERIFY(!QFile::exists(dir->filePath("ini")));
    }

    void configurarBringsUpTheScalePanel() {
        w->show();
        w->Timer1->stop();
        // client is the central widget's rectangle, the area each panel must cover.
        const QRect client = w->centralWidget()->rect();
        w->ui->cmbmod_bal->setCurrentIndex(2);
        QTest::mouseClick(w->ui->Label40, Qt::LeftButton);
        // Label40 brings the scale panel over the whole client area, and the widget at the centre
        // belongs to the same top-level window rather than a separate one.
        QCOMPARE(w->ui->pnBalanca->geometry(), client);
        QCOMPARE(w->centralWidget()->childAt(client.center())->window(), w.get());
        QVERIFY(w->ui->pnBalanca->isAncestorOf(w->centralWidget()->childAt(QPoint(5, 5))) ||
                w->centralWidget()->childAt(QPoint(5, 5)) == w->ui->pnBalanca);
        // The status bar and the progress bar stay visible over the scale panel.
        QVERIFY(w->statusBar()->isVisible() && w->Barra->isVisible());
        QTest::mouseClick(w->ui->SpeedButton5, Qt::LeftButton);  // Cancelar
        const QWidget* top = w->centralWidget()->childAt(QPoint(5, 5));
        QVERIFY(top == w->ui->pnTriagem || w->ui->pnTriagem->isAncestorOf(top));
        // Cancelar keeps the choice made before it was clicked: nothing is reloaded.
        QCOMPARE(w->ui->cmbmod_bal->currentIndex(), 2);         // nothing reloaded
        QTest::mouseClick(w->ui->StaticText1, Qt::LeftButton);  // the second link
        top = w->centralWidget()->childAt(QPoint(5, 5));
        QVERIFY(top == w->ui->pnBalanca || w->ui->pnBalanca->isAncestorOf(top));
        QTest::mouseClick(w->ui->SpeedButton3, Qt::LeftButton);  // OK
        top = w->centralWidget()->childAt(QPoint(5, 5));
        QVERIFY(top == w->ui->pnTriagem || w->ui->pnTriagem->isAncestorOf(top));
    }

    // The print routine on a type-90 job: the window is created once, shown modally on the job
    // and filled from its first record by its own timer; closing it ends a dropped job.
    void typeNinetyOpensTheWindow() {
        w.reset();  // the routine creates its own window
        // The local dir and desktop hide the fixture members of the same names for the rest of
        // this test.
        TempProgramDir dir;
        ScriptedDesktop desktop;
        // Only the sender request is answered, with two senders; every other request gets an empty
        // answer.
        web->setScript(QJsonObject{
            {"routes",
             QJsonObject{{kRemote + "?OPT=1", QJsonArray{FakeWebServer::answer("5|ALFA;7|BETA")}}}},
            {"default", FakeWebServer::answer("")}});
        TfrmPrincipal main;
        // The per-job values come from the last record.
        const QMap<QString, QString> account = {
            {"urllumo", web->baseUrl()}, {"usr", "loja 1"}, {"rem_id", "7"}};
        // The first record carries the state, and the last carries the account: the server
        // address, the user "loja 1" and sender 7.
        QList<jobfiles::Record> records = {
            jobfiles::with(jobfiles::record(1, "90"), {{"des_uf", "rj"}}),
            jobfiles::with(jobfiles::record(2, "90"), account)};
        const QString path = dir.path() + "/job.qrx";
        QVERIFY(jobfiles::write(path, records));
        QStringList seen;
        // The modal showing is intercepted. The idle timeout is cut to 1 s, the window is shown
        // and waited on until Timer1 stops, and the name, state, sender and whether ImpQrx.csv
        // exists are recorded before the window is closed.
        desktop.onModal = [&](QWidget* window) {
            auto* t = qobject_cast<TfrmTriagem*>(window);
            if (!t) return 0;
            t->lookupLimits.idleTimeoutMs = 1000;
            t->show();
            if (!QTest::qWaitFor([&] { return !t->Timer1->isActive(); }, 15000)) seen << "unfilled";
            seen << t->ui->txtnomedest->text() + "|" + t->ui->cmbuf->currentText() + "|" +
                        t->ui->cmbrem->currentText() + "|" +
                        QString::number(QFile::exists(dir.path() + "/ImpQrx.csv"));
            t->close();
            return 0;
        };
        web->clearRequests();
        ui::runHandler([&] { main.DropFiles({path}); });
        QCOMPARE(desktop.errors, QStringList());
        QCOMPARE(desktop.modals, 1);
        QVERIFY(frmTriagem);
        // The sender comes from rem_id 7 in the last record and the state from the first record,
        // upper-cased; ImpQrx.csv exists while the window is open.
        QCOMPARE(seen, QStringList{"DESTINATÁRIA NÚMERO 1|RJ|BETA|1"});
        // The space in the user name is sent as '+'.
        QCOMPARE(web->requests().first()["query"].toString(), QString("USR=loja+1&OPT=1"));
        // The csv file is gone once the window closes, and the dropped job ends the program with
        // one quit request.
        QVERIFY(!QFile::exists(dir.path() + "/ImpQrx.csv"));
        QCOMPARE(desktop.quitRequests, 1);

        // The next type-90 job reuses the window and fills it again.
        TfrmTriagem* first = frmTriagem;
        // Only des_nom in the first record changes; the account record stays the same.
        records[0] = jobfiles::with(records[0], {{"des_nom", "Outro Nome"}});
        QVERIFY(jobfiles::write(path, records));
        // Calling ImprimeArquivo directly with type 90 reuses the window and shows it a second
        // time.
        ui::runHandler([&] { main.ImprimeArquivo(path, 90); });
        QCOMPARE(frmTriagem, first);
        QCOMPARE(desktop.modals, 2);
        QCOMPARE(seen.last(), QString("OUTRO NOME|RJ|BETA|1"));
        QCOMPARE(desktop.quitRequests, 1);  // a forced type keeps the program open
    }
};

QTEST_MAIN(TestTriagem)
#include "tst_triagem.moc"
