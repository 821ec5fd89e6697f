// The triage window's settings: sections Balanca and Triagem of the real settings file, the
// print-option radio buttons and "Usar Balança", loading that writes nothing.

#include <QCheckBox>
#include <QRadioButton>

#include "common/FakeScale.h"
#include "core/IniFile.h"
#include "ui/TriagemScaleFixture.h"
#include "ui_triagem.h"

class TestTriagemSettings : public QObject, TriagemScaleFixture {
    Q_OBJECT

    // The panel's choices, in the order of the section's keys.
    QStringList panel() const {
        QStringList texts;
        for (const QComboBox* box :
             {w->ui->cmbmod_bal, w->ui->cmbvel_bal, w->ui->cmbpor_bal, w->ui->cmbbit_bal,
              w->ui->cmbPar_bal, w->ui->cmbStp_bal, w->ui->cmbhnd_bal, w->ui->cmbuni_bal})
            texts << box->currentText();
        texts << (w->ui->optdec_bal->isChecked() ? "ticked" : "unticked");
        return texts;
    }
    const QStringList initialPanel = {"NENHUMA", "9600",   "COM1",   "8",       "NONE",
                                      "S1",      "NENHUM", "GRAMAS", "unticked"};

  private slots:
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // No file: the initial choices stay, loading creates nothing; the first save writes both
    // sections whole, Imprime empty until a code is chosen or loaded.
    void noFile() {
        show();
        QVERIFY(w->ui->chkNaoImprime->isChecked());
        QVERIFY(!w->ui->chkBalanca->isChecked());
        QCOMPARE(panel(), initialPanel);
        QCOMPARE(dir->iniContents(), QByteArray("<missing>"));
        QVERIFY(!QDir(dir->path() + "/ini").exists());

        QTest::mouseClick(w->ui->SpeedButton3, Qt::LeftButton);  // "OK"
        QCOMPARE(dir->iniContents(),
                 QByteArray("[Balanca]\nModelo=NENHUMA\nVelocidade=9600\nPorta=COM1\nDataBit=8\n"
                            "Paridade=NONE\nStopBit=S1\nHandShake=NENHUM\nPeso=GRAMAS\n"
                            "Decimais=0\n\n[Triagem]\nUsaBalanca=0\nImprime=\n"));
        QVERIFY(desktop->errors.isEmpty());
    }

    void radioButtons_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QByteArray>("code");
        QTest::newRow("Automático") << "chkAutomatico" << QByteArray("1");
        QTest::newRow("Registro ECT") << "chkImpECT" << QByteArray("2");
        QTest::newRow("Registro LUMO") << "chkImpLumo" << QByteArray("3");
        QTest::newRow("back to Não Imprime") << "chkNaoImprime" << QByteArray("0");
    }

    // A chosen print option saves its code with the panel as it stands (saved or not) and the
    // box; the button that loses the choice stores nothing.
    void radioButtons() {
        QFETCH(QString, button);
        QFETCH(QByteArray, code);
        show();
        choose(w->ui->cmbmod_bal, "URANO");
        choose(w->ui->cmbbit_bal, "");
        w->ui->optdec_bal->setChecked(true);
        if (button == "chkNaoImprime") w->ui->chkImpLumo->setChecked(true);
        QTest::mouseClick(w->findChild<QRadioButton*>(button), Qt::LeftButton);
        QCOMPARE(w->CfgImprime, QString(code));
        QCOMPARE(dir->iniContents(),
                 "[Balanca]\nModelo=URANO\nVelocidade=9600\nPorta=COM1\nDataBit=\n"
                 "Paridade=NONE\nStopBit=S1\nHandShake=NENHUM\nPeso=GRAMAS\n"
                 "Decimais=1\n\n[Triagem]\nUsaBalanca=0\nImprime=" +
                     code + "\n");
    }

    void clickOnTheSelectedButtonSavesNothing() {
        show();
        QTest::mouseClick(w->ui->chkNaoImprime, Qt::LeftButton);
        QVERIFY(w->ui->chkNaoImprime->isChecked());
        QCOMPARE(dir->iniContents(), QByteArray("<missing>"));
        QVERIFY(w->CfgImprime.isEmpty());
    }

    // A complete file shown in a fresh window: the code's button, the panel, the box ticked and
    // the triage component open; the file is left byte for byte as it was.
    void loadingShowsAndWritesNothing() {
        FakeScale fake("toledo", "stable");
        qputenv("PRINTCENTER_COM2", fake.linePath().toLocal8Bit());
        const QByteArray ini =
            "; kept\r\n[Impressora]\r\nPrtZebra=Etiquetas\r\n[Balanca]\r\n"
            "Modelo=toledo\r\nVelocidade=19200\r\nPorta=COM2\r\nDataBit=8\r\n"
            "Paridade=NONE\r\nStopBit=S2\r\nHandShake=RTS/CTS\r\n"
            "Peso=KILOGRAMAS\r\nDecimais=1\r\n[Triagem]\r\nUsaBalanca=1\r\n"
            "Imprime=2\r\n";
        dir->putIni(ini);
        show();
        QVERIFY(w->ui->chkImpECT->isChecked());
        QCOMPARE(w->CfgImprime, QString("2"));
        QCOMPARE(panel(), (QStringList{"TOLEDO", "19200", "COM2", "8", "NONE", "S2", "RTS/CTS",
                                       "KILOGRAMAS", "ticked"}));
        QVERIFY2(desktop->messages.isEmpty(), qPrintable(desktop->messages.join('|')));
        QVERIFY(w->ui->chkBalanca->isChecked());
        QCOMPARE(w->CfgUsaBalanca, QString("1"));
        QVERIFY(w->BalTriagem->Ativo());
        QCOMPARE(w->BalTriagem->LePeso(2000), 1.25);
        QCOMPARE(dir->iniContents(), ini);
        QVERIFY(desktop->boxes.isEmpty() && desktop->messages.isEmpty() &&
                desktop->errors.isEmpty());

        // Each showing loads again; a box already ticked is not set up again.
        w->hide();
        dir->putIni(settings("MAGNA", "COM2", "1", "3"));
        show();
        QVERIFY(w->ui->chkImpLumo->isChecked());
        QCOMPARE(w->ui->cmbmod_bal->currentText(), QString("MAGNA"));
        QCOMPARE(w->BalTriagem->Modelo(), int(scale::balToledo));
        QCOMPARE(dir->iniContents(), settings("MAGNA", "COM2", "1", "3"));
    }

    void loadingEdgeCases_data() {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("imprime");          // CfgImprime after loading
        QTest::addColumn<QString>("selected");         // the selected radio button
        QTest::addColumn<QStringList>("shown");        // the panel after loading
        QTest::addColumn<QByteArray>("savedImprime");  // Imprime at the next save ("OK")
        QTest::addColumn<QStringList>("saved");        // Balanca keys at that save

        const QStringList initial = {"NENHUMA", "9600",   "COM1",   "8",       "NONE",
                                     "S1",      "NENHUM", "GRAMAS", "unticked"};
        QTest::newRow("unknown code kept, no button changes")
            << QByteArray("[Triagem]\nImprime=5\n") << "5"
            << "chkNaoImprime" << initial << QByteArray("5") << initial.mid(0, 8);
        QTest::newRow("no model: nothing else read")
            << QByteArray(
                   "[Balanca]\nModelo=\nVelocidade=300\nDecimais=1\n[Triagem]\n"
                   "UsaBalanca=1\nImprime=1\n")
            << "1"
            << "chkAutomatico" << initial << QByteArray("1") << initial.mid(0, 8);
        QTest::newRow("texts outside the lists: no choice, saved empty")
            << QByteArray(
                   "[Balanca]\nModelo=FILIZOLA\nVelocidade=12345\nPorta=LPT1\n"
                   "Paridade=none\nStopBit=s1,5\nPeso=libras\n")
            << ""
            << "chkNaoImprime"
            << QStringList{"FILIZOLA", "", "", "", "NONE", "S1,5", "", "", "unticked"}
            << QByteArray("") << QStringList{"FILIZOLA", "", "", "", "NONE", "S1,5", "", ""};
    }

    void loadingEdgeCases() {
        QFETCH(QByteArray, ini);
        QFETCH(QString, imprime);
        QFETCH(QString, selected);
        QFETCH(QStringList, shown);
        QFETCH(QByteArray, savedImprime);
        QFETCH(QStringList, saved);
        dir->putIni(ini);
        show();
        QCOMPARE(w->CfgImprime, imprime);
        QVERIFY(w->findChild<QRadioButton*>(selected)->isChecked());
        QCOMPARE(panel(), shown);
        QVERIFY(!w->ui->chkBalanca->isChecked());
        QCOMPARE(dir->iniContents(), ini);

        QTest::mouseClick(w->ui->SpeedButton3, Qt::LeftButton);
        QCOMPARE(iniValue("Triagem", "Imprime"), savedImprime);
        QStringList written;
        for (const char* key : {"Modelo", "Velocidade", "Porta", "DataBit", "Paridade", "StopBit",
                                "HandShake", "Peso"})
            written << QString::fromUtf8(iniValue("Balanca", key));
        QCOMPARE(written, saved);
        QVERIFY(desktop->errors.isEmpty());
    }

    // Loading never unticks: "0" in the file leaves both boxes ticked, and the next save
    // writes what the boxes show.
    void loadingNeverUnticks() {
        FakeScale fake("toledo", "stable");
        qputenv("PRINTCENTER_COM1", fake.linePath().toLocal8Bit());
        dir->putIni(settings("TOLEDO", "COM1", "1"));
        show();
        QVERIFY(w->ui->chkBalanca->isChecked());
        QVERIFY(w->ui->optdec_bal->isChecked());
        QByteArray zeros = settings("TOLEDO", "COM1", "0");
        zeros.replace("Decimais=1", "Decimais=0");
        dir->putIni(zeros);
        w->LerConfig();
        QVERIFY(w->ui->chkBalanca->isChecked());
        QVERIFY(w->ui->optdec_bal->isChecked());
        QCOMPARE(w->CfgUsaBalanca, QString("0"));
        QCOMPARE(dir->iniContents(), zeros);
        w->GravaConfig();
        QCOMPARE(iniValue("Balanca", "Decimais"), QByteArray("1"));
        QCOMPARE(iniValue("Triagem", "UsaBalanca"), QByteArray("1"));
        QCOMPARE(w->CfgUsaBalanca, QString("1"));
    }

    // A file that cannot be written: the error dialog, and the change stays as made.
    void unwritableFile() {
        QVERIFY(QDir(dir->path()).mkpath("ini/QRX.ini"));  // a directory where the file goes
        show();
        QCOMPARE(desktop->errors.size(), 1);  // loading fails the same way
        desktop->errors.clear();
        QTest::mouseClick(w->ui->chkAutomatico, Qt::LeftButton);
        QCOMPARE(desktop->errors.size(), 1);
        QVERIFY(w->ui->chkAutomatico->isChecked());
        QCOMPARE(w->CfgImprime, QString("1"));

        // The nested run of the untick fails the same way; one dialog for the whole click.
        desktop->errors.clear();
        QTest::mouseClick(w->ui->chkBalanca, Qt::LeftButton);
        QCOMPARE(desktop->errors.size(), 1);
        QVERIFY(!w->ui->chkBalanca->isChecked());
    }
};

QTEST_MAIN(TestTriagemSettings)
#include "tst_triagem_settings.moc"
