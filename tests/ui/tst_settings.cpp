// The main window's settings: what a start loads from ini/QRX.ini, and what "OK" and "&Salvar"
// write there.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "common/ScriptedDesktop.h"
#include "common/TempProgramDir.h"
#include "core/ProgramDir.h"
#include "ui/FfrmImpressaoAR.h"
#include "ui/TelaPrincipal.h"
#include "ui_TelaPrincipal.h"

// Each test builds TfrmPrincipal windows against a fresh temporary program directory and a
// scripted desktop. The assertions show that a window reads ini/QRX.ini while it is being
// constructed, so any ini a test needs is written before the window exists.
class TestSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<TempProgramDir> dir;
    std::unique_ptr<ScriptedDesktop> desktop;
    // Expected list indexes count in this order: the third name loads as index 2 and the second as
    // index 1.
    const QStringList printers = {"Zebra ZD220", "HP LaserJet", "PDF"};

  private slots:
    // A new directory for each test stops an ini saved by one test from being loaded by the next.
    // The printers are set here because a window reads the list when it is built, which
    // noPrinterSelectsNothing shows by clearing it before construction.
    void init() {
        dir = std::make_unique<TempProgramDir>();
        desktop = std::make_unique<ScriptedDesktop>();
        desktop->printers = printers;
    }
    // The form and then the desktop are released before the program-directory override is reset,
    // so nothing from one test is left when init builds the next test's state.
    void cleanup() {
        delete FrmImpressaoAR;
        desktop.reset();
        core::setProgramDirOverride({});
    }

    // The flags column packs four booleans as digits in the order of the comment. For example,
    // "0011" means DiretoZebra and DiretoLaser are off and ComData and ComPeso are on, which is
    // also what a start without a file gives.
    void loading_data() {
        QTest::addColumn<QByteArray>("file");  // null: no file
        QTest::addColumn<int>("zebra");
        QTest::addColumn<int>("laser");
        QTest::addColumn<QString>("flags");  // DiretoZebra DiretoLaser ComData ComPeso
        QTest::newRow("no file") << QByteArray() << 0 << 0 << "0011";
        // Only the key that is present changes: ImprimeData=0 clears ComData, and everything else
        // keeps the no-file defaults.
        QTest::newRow("only ImprimeData 0")
            << QByteArray("[Impressao]\nImprimeData=0\n") << 0 << 0 << "0001";
        // Names map to list positions: the third printer gives 2 and the second gives 1. Both Imp
        // keys at 1 turn direct printing on, and ImprimePeso=0 clears the weight, which gives
        // "1110".
        QTest::newRow("all saved")
            << QByteArray(
                   "[Impressora]\nPrtZebra=PDF\nPrtLaser=HP LaserJet\nImpZebra=1\nImpLaser=1\n"
                   "[Impressao]\nImprimeData=1\nImprimePeso=0\n")
            << 2 << 1 << "1110";
        // A flag that defaults to off turns on only for the literal 1, while a flag that defaults
        // to on is cleared by any other non-empty value. So "true" clears ComPeso, but "yes" and
        // "true" leave both Imp flags off.
        QTest::newRow("yes is not 1; true hides the weight")
            << QByteArray(
                   "[Impressora]\nImpZebra=yes\nImpLaser=true\n[Impressao]\nImprimePeso=true\n")
            << 0 << 0 << "0010";
        // Names match regardless of letter case: the lower-case name still selects index 1.
        QTest::newRow("printer in other letter case")
            << QByteArray("[Impressora]\nPrtLaser=hp laserjet\n") << 0 << 1 << "0011";
        // A name the system no longer has selects nothing (-1), and the test also checks that the
        // box shows no text.
        QTest::newRow("printer removed from the system")
            << QByteArray("[Impressora]\nPrtZebra=Old Zebra\n") << -1 << 0 << "0011";
        // Empty or all-blank names behave like a missing key and select the first printer.
        QTest::newRow("empty printer values")
            << QByteArray("[Impressora]\nPrtZebra=\nPrtLaser=  \n") << 0 << 0 << "0011";
        // Blanks, tabs and carriage returns around keys and values are dropped. " \tPDF \r" finds
        // index 2, "ImpZebra = 1\t" turns DiretoZebra on, and a blank ImprimeData keeps its
        // default of 1, which gives "1011".
        QTest::newRow("values trimmed") << QByteArray(
                                               "[Impressora]\nPrtZebra= \tPDF \r\nImpZebra = "
                                               "1\t\r\n[Impressao]\nImprimeData= \n")
                                        << 2 << 0 << "1011";
    }
    void loading() {
        QFETCH(QByteArray, file);
        QFETCH(int, zebra);
        QFETCH(int, laser);
        QFETCH(QString, flags);
        // Only a null array skips writing the file, so a row could still test an existing empty
        // file.
        if (!file.isNull()) dir->putIni(file);
        TfrmPrincipal w;
        QCOMPARE(w.ui->lst_impzebra->currentIndex(), zebra);
        QCOMPARE(w.ui->lst_implazer->currentIndex(), laser);
        // After an unmatched name, the editable box must also show no leftover text.
        if (zebra < 0) QCOMPARE(w.ui->lst_impzebra->currentText(), QString());
        // The digits are built in the column's order, so a failure shows which flag differs.
        const QString got = QString("%1%2%3%4")
                                .arg(int(w.DiretoZebra))
                                .arg(int(w.DiretoLaser))
                                .arg(int(w.ComData))
                                .arg(int(w.ComPeso));
        QCOMPARE(got, flags);
        // The check boxes must start in step with the flags that were just loaded.
        QCOMPARE(w.ui->chk_viszebra->isChecked(), w.DiretoZebra);
        QCOMPARE(w.ui->chk_vislazer->isChecked(), w.DiretoLaser);
        QCOMPARE(w.ui->chkData->isChecked(), w.ComData);
        QCOMPARE(w.ui->chkPeso->isChecked(), w.ComPeso);
        QVERIFY(desktop->errors.isEmpty());
        // Loading writes nothing.
        QCOMPARE(QFile::exists(dir->iniPath()), !file.isNull());
        // The file must stay byte for byte as it was written, line endings included.
        if (!file.isNull()) QCOMPARE(dir->iniContents(), file);
    }

    void noPrinterSelectsNothing() {
        desktop->printers.clear();
        TfrmPrincipal w;
        QCOMPARE(w.ui->lst_impzebra->currentIndex(), -1);
        QCOMPARE(w.ui->lst_implazer->currentIndex(), -1);
        QVERIFY(desktop->errors.isEmpty());
    }

    // The flags are read from the file only at load time. Ticking the boxes afterwards leaves them
    // at the no-file defaults, and only a save reads the boxes.
    void checkBoxesDoNotChangeTheLoadedFlags() {
        TfrmPrincipal w;
        w.ui->chk_viszebra->setChecked(true);
        w.ui->chk_vislazer->setChecked(true);
        w.ui->chkData->setChecked(false);
        w.ui->chkPeso->setChecked(false);
        QVERIFY(!w.DiretoZebra && !w.DiretoLaser && w.ComData && w.ComPeso);
    }

    // The button and the menu item must save in the same way, so both rows share one test body.
    void savingWritesTheKeysInOrderAndKeepsOtherSections_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("OK") << "Button1";
        QTest::newRow("&Salvar") << "MenuItem7";
    }
    // Sections the window does not write must come back byte for byte, including CRLF endings and
    // every value. The two sections the window owns are appended after a blank line with their
    // keys in a fixed order, and there is exactly one quit request after the save.
    void savingWritesTheKeysInOrderAndKeepsOtherSections() {
        QFETCH(QString, how);
        const QByteArray others =
            "[ImpressaoAR]\r\nImprimeTres=1\r\nTipoAR=0\r\nSistema=0\r\nURL=0\r\nUsuario=ana\r\n"
            "Senha=\xf1\x80\xfe\x7f\r\n\r\n[Balanca]\r\nPorta=COM3\r\n\r\n[Triagem]\r\nSerie=7\r\n";
        dir->putIni(others);
        TfrmPrincipal w;
        w.ui->lst_impzebra->setCurrentIndex(2);
        // A name typed into the editable box is saved as typed, even when no printer has that
        // name.
        w.ui->lst_implazer->setEditText("Impressora Inexistente");
        w.ui->chk_viszebra->setChecked(true);
        w.ui->chk_vislazer->setChecked(false);
        w.ui->chkData->setChecked(false);
        w.ui->chkPeso->setChecked(true);
        if (how == "Button1")
            w.ui->Button1->click();
        else
            w.ui->MenuItem7->trigger();
        QCOMPARE(desktop->quitRequests, 1);
        // The flags are written as 0 or 1 from the boxes, not from the loaded flags, and the new
        // text keeps the file's CRLF endings.
        QCOMPARE(dir->iniContents(),
                 others +
                     "\r\n[Impressora]\r\nPrtZebra=PDF\r\nPrtLaser=Impressora Inexistente\r\n"
                     "ImpZebra=1\r\nImpLaser=0\r\n\r\n[Impressao]\r\nImprimeData=0\r\nImprimePeso="
                     "1\r\n");

        // The next start reads what was saved; a name that no printer has selects nothing.
        TfrmPrincipal next;
        // Index 2 comes back on the next start, while the unknown laser name selects nothing.
        QCOMPARE(next.ui->lst_impzebra->currentIndex(), 2);
        QCOMPARE(next.ui->lst_implazer->currentIndex(), -1);
        QVERIFY(next.DiretoZebra && !next.DiretoLaser && !next.ComData && next.ComPeso);
    }

    // Keys that are already present are replaced where they stand: the LF endings, the blank line
    // and the section order are kept, nothing is appended, and an emptied box writes an empty
    // PrtLaser value.
    void savingOverwritesSavedValuesInPlace() {
        dir->putIni(
            "[Impressora]\nPrtZebra=PDF\nPrtLaser=PDF\nImpZebra=0\nImpLaser=1\n\n[Impressao]"
            "\nImprimeData=1\nImprimePeso=1\n");
        TfrmPrincipal w;
        w.ui->lst_implazer->setEditText("");
        w.ui->chkPeso->setChecked(false);
        w.GravaConfig();
        QCOMPARE(dir->iniContents(),
                 QByteArray("[Impressora]\nPrtZebra=PDF\nPrtLaser=\nImpZebra=0\nImpLaser=1\n\n"
                            "[Impressao]\nImprimeData=1\nImprimePeso=0\n"));
        TfrmPrincipal next;  // an empty saved printer selects the first one
        QCOMPARE(next.ui->lst_implazer->currentIndex(), 0);
    }

    void unwritableSettingsShowTheErrorAndDoNotEnd_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("OK") << "Button1";
        QTest::newRow("&Salvar") << "MenuItem7";
    }
    // With a plain file named ini, the directory cannot be created, so saving fails. Each way of
    // saving must report exactly one error naming ini and must not ask the program to quit.
    void unwritableSettingsShowTheErrorAndDoNotEnd() {
        QFETCH(QString, how);
        {
            QFile blocker(dir->path() + "/ini");  // a file where the ini directory should be
            // The scope closes the file before the window is built.
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        TfrmPrincipal w;
        QVERIFY(desktop->errors.isEmpty());  // reading a missing file is no error
        if (how == "Button1")
            w.ui->Button1->click();
        else
            w.ui->MenuItem7->trigger();
        QCOMPARE(desktop->errors.size(), 1);
        QVERIFY2(desktop->errors.first().contains("ini"), qPrintable(desktop->errors.first()));
        QCOMPARE(desktop->quitRequests, 0);
    }

    // A directory at the file's path makes the read itself fail. One error names QRX.ini, nothing
    // is selected and all four flags are off, unlike the no-file defaults, while chkData and
    // chkPeso keep their layout state and so disagree with the flags.
    void unreadableSettingsShowTheErrorAtStart() {
        QVERIFY(QDir(dir->path()).mkpath("ini/QRX.ini"));  // a directory where the file should be
        TfrmPrincipal w;
        QCOMPARE(desktop->errors.size(), 1);
        QVERIFY2(desktop->errors.first().contains("QRX.ini"), qPrintable(desktop->errors.first()));
        QCOMPARE(w.ui->lst_impzebra->currentIndex(), -1);
        QCOMPARE(w.ui->lst_implazer->currentIndex(), -1);
        QVERIFY(!w.DiretoZebra && !w.DiretoLaser && !w.ComData && !w.ComPeso);
        QVERIFY(w.ui->chkData->isChecked() && w.ui->chkPeso->isChecked());  // as in the layout
    }
};

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
