// The AR window's settings (section ImpressaoAR of the real settings file) and the scrambled
// password.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

#include "core/IniFile.h"
#include "core/Scramble.h"
#include "ui/ArWindowFixture.h"
#include "ui/ffrmfuncoes.h"
#include "ui_FfrmImpressaoAR.h"

// Each test gets a fresh window on settings prepared by the fixture's setUp, while startServer
// runs once for the whole class; the window is always created after setUp and destroyed before
// tearDown.
class TestArWindowSettings : public QObject, ArWindowFixture {
    Q_OBJECT

    std::unique_ptr<TFrmImpressaoAR> w;

    // Reads one key of the ImpressaoAR section as raw bytes, so a comparison sees exactly what was
    // written, such as the trimmed user "loja".
    QByteArray value(const QByteArray& key) {
        return core::IniFile().readValue("ImpressaoAR", key);
    }
    // Hiding first makes the next show a fresh one; loadingWritesNothing shows that show() on a
    // window that is already visible does not load again.
    void reshow() {
        w->hide();
        w->show();
    }

  private slots:
    void initTestCase() { startServer(); }
    void init() {
        setUp();
        w = std::make_unique<TFrmImpressaoAR>();
    }
    void cleanup() {
        w.reset();
        tearDown();
    }

    // With no settings file, showing the window only fills the controls and creates neither the
    // file nor its directory; ticking the box is the first write, and it stores all six keys, with
    // URL "0" while Lumo is selected.
    void noFileGivesDefaultsAndWritesNothing() {
        w->show();
        QVERIFY(!w->ui->chkImp->isChecked());
        QCOMPARE(w->ui->cmbAR->currentIndex(), 0);
        QCOMPARE(w->rdgSistemaIndex(), 0);
        QCOMPARE(w->ui->txtUrl->text(), core::lumoServerHost());
        QVERIFY(!w->ui->txtUrl->isEnabled());
        QCOMPARE(UrlConfig, QString("0"));
        QVERIFY(w->ui->txtUsr->text().isEmpty() && w->ui->txtPwd->text().isEmpty());
        QVERIFY(!QFile::exists(iniPath()));
        QVERIFY(!QDir(dir->filePath("ini")).exists());
        QVERIFY(desktop->errors.isEmpty());
        // The next write stores every key, in order, with "0" for URL.
        w->ui->chkImp->setChecked(true);
        QCOMPARE(iniBytes(), QByteArray("[ImpressaoAR]\nImprimeTres=1\nTipoAR=0\nSistema=0\nURL=0\n"
                                        "Usuario=\nSenha=\n"));
    }

    // The other section and the existing keys keep their place and their CR LF endings; changing
    // the combo rewrites Senha from "old" to empty, sets TipoAR, and appends the four missing keys
    // after it.
    void choosingARDigitalWritesAllSixKeysAtOnce() {
        writeIni(
            "[Impressora]\r\nPrtZebra=Etiquetas\r\n\r\n[ImpressaoAR]\r\nSenha=old\r\nTipoAR=0\r\n");
        w->ui->cmbAR->setCurrentIndex(1);
        QCOMPARE(iniBytes(),
                 QByteArray("[Impressora]\r\nPrtZebra=Etiquetas\r\n\r\n[ImpressaoAR]\r\nSenha=\r\n"
                            "TipoAR=1\r\nImprimeTres=0\r\nSistema=0\r\nURL=\r\nUsuario=\r\n"));
    }

    // Loading sets the box and the combo box without writing, and never unticks the box.
    void loadingWritesNothing() {
        // Unchanged file bytes after each show prove that setting the controls on load triggers no
        // write; loading ImprimeTres=0 later leaves the box ticked.
        writeIni("[ImpressaoAR]\nImprimeTres=1\nTipoAR=1\n");
        w->show();
        QVERIFY(w->ui->chkImp->isChecked());
        QCOMPARE(w->ui->cmbAR->currentIndex(), 1);
        QCOMPARE(iniBytes(), QByteArray("[ImpressaoAR]\nImprimeTres=1\nTipoAR=1\n"));
        writeIni("[ImpressaoAR]\nImprimeTres=0\nTipoAR=1\n");
        reshow();
        QVERIFY(w->ui->chkImp->isChecked());
        QCOMPARE(iniBytes(), QByteArray("[ImpressaoAR]\nImprimeTres=0\nTipoAR=1\n"));
        // Showing a visible window loads nothing.
        writeIni("[ImpressaoAR]\nUsuario=outro\n");
        w->show();
        QVERIFY(w->ui->txtUsr->text().isEmpty());
        reshow();
        QCOMPARE(w->ui->txtUsr->text(), QString("outro"));
    }

    // Each row pairs the typed password with what comes back after OK; blanks at both ends are
    // trimmed before storing, so "   " is stored and reloaded as empty.
    void passwordIsStoredScrambledAndComesBack_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("loaded");
        QTest::newRow("ascii") << "S3nh@ forte"
                               << "S3nh@ forte";
        QTest::newRow("trimmed when written") << "  a&b=c+d%  "
                                              << "a&b=c+d%";
        QTest::newRow("accents and emoji") << "çãõ€\U0001F600"
                                           << "çãõ€\U0001F600";
        QTest::newRow("blanks only") << "   "
                                     << "";
    }
    // MenuItem2 opens the config panel and BitBtn2 confirms it; afterwards the main panel is
    // current again.
    void passwordIsStoredScrambledAndComesBack() {
        QFETCH(QString, typed);
        QFETCH(QString, loaded);
        w->show();
        w->ui->MenuItem2->trigger();
        w->ui->txtUsr->setText(" loja ");
        w->ui->txtPwd->setText(typed);
        QTest::mouseClick(w->ui->BitBtn2, Qt::LeftButton);
        QCOMPARE(w->ui->Paineis->currentWidget(), w->ui->PainelPrincipal);
        // "OK" loads what it wrote back into the fields.
        QCOMPARE(w->ui->txtPwd->text(), loaded);
        QCOMPARE(w->ui->txtUsr->text(), QString("loja"));
        QCOMPARE(value("Usuario"), QByteArray("loja"));
        const QByteArray stored = value("Senha");
        // Senha holds exactly the scramble of the UTF-8 bytes with kScrambleKey, and the plain
        // text must not appear in the file; that check is skipped for an empty password, which any
        // byte array contains.
        QCOMPARE(stored, core::scramble(loaded.toUtf8(), core::kScrambleKey));
        if (!loaded.isEmpty()) QVERIFY(!iniBytes().contains(loaded.toUtf8()));
        // A brand new window must read the same user and password back from the file alone.
        w.reset();
        w = std::make_unique<TFrmImpressaoAR>();
        w->show();
        QCOMPARE(w->ui->txtPwd->text(), loaded);
        QCOMPARE(w->ui->txtUsr->text(), QString("loja"));
    }

    // Constructing the form registers it as frmFuncoes, hidden; the scramble pair round-trips,
    // e.g. "abc" with key 7 gives "hij", since 'a' + 7 is 'h', and back.
    void scramblingPairOnTheWaitForm() {
        TfrmFuncoes f;
        QCOMPARE(frmFuncoes, &f);
        QCOMPARE(f.windowTitle(), QString("Aguarde..."));
        QVERIFY(!f.isVisible());
        QCOMPARE(f.IndiceCaractere('\x1F'), 255);
        QCOMPARE(f.IndiceCaractere('A'), 65);
        QCOMPARE(f.Embaralha("abc", 7), QByteArray("hij"));
        QCOMPARE(f.Desembaralha("hij", 7), QByteArray("abc"));
    }

    // A value that the conversion rejects stops the load there; later controls keep their state.
    void badValuesStopTheLoad_data() {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("sistema");
        QTest::newRow("TipoAR not a number")
            << QByteArray("TipoAR=abc\nSistema=1\n") << "\"abc\" is an invalid integer" << 0 << 0;
        QTest::newRow("Sistema not a number")
            << QByteArray("TipoAR=1\nSistema=x1\n") << "\"x1\" is an invalid integer" << 1 << 0;
        QTest::newRow("Sistema out of bounds")
            << QByteArray("TipoAR=1\nSistema=2\n") << "rdgSistema: index 2 out of bounds -1 .. 1"
            << 1 << 0;
        QTest::newRow("TipoAR out of range is skipped")
            << QByteArray("TipoAR=7\nSistema=1\n") << "" << 0 << 1;
        QTest::newRow("TipoAR -1: no kind")
            << QByteArray("TipoAR=-1\nSistema=-1\n") << "" << -1 << -1;
    }
    // Usuario and URL come before the tested keys, so the user is already loaded when a step
    // fails. TipoAR=7 is skipped without an error and Sistema=1 still loads; -1 leaves both
    // controls with no selection.
    void badValuesStopTheLoad() {
        QFETCH(QByteArray, section);
        QFETCH(QString, error);
        QFETCH(int, kind);
        QFETCH(int, sistema);
        writeIni("[ImpressaoAR]\nUsuario=lido\nURL=http://kest.example\n" + section);
        w->show();
        QCOMPARE(desktop->errors, error.isEmpty() ? QStringList() : QStringList{error});
        QCOMPARE(w->ui->txtUsr->text(), QString("lido"));  // set before the failing step
        QCOMPARE(w->ui->cmbAR->currentIndex(), kind);
        QCOMPARE(w->rdgSistemaIndex(), sistema);
        if (!error.isEmpty()) QCOMPARE(w->ui->txtUrl->text(), QString());  // no rdgSistemaClick
    }

    // The URL is trimmed when loaded and when written, while UrlConfig keeps the field text with
    // its blanks.
    void kestShowsTheStoredUrlAndWritesItBack() {
        writeIni("[ImpressaoAR]\nSistema=1\nURL=  http://kest.example/x  \n");
        w->show();
        QCOMPARE(w->rdgSistemaIndex(), 1);
        QCOMPARE(w->ui->txtUrl->text(), QString("http://kest.example/x"));
        QVERIFY(w->ui->txtUrl->isEnabled());
        w->ui->txtUrl->setText(" http://kest.example/y ");
        w->ui->chkImp->setChecked(true);
        QCOMPARE(value("URL"), QByteArray("http://kest.example/y"));
        QCOMPARE(UrlConfig, QString(" http://kest.example/y "));
        // Back to "Lumo": the field shows the server host and is locked; URL keeps the last value.
        w->setRdgSistemaIndex(0);
        QCOMPARE(w->ui->txtUrl->text(), core::lumoServerHost());
        QVERIFY(!w->ui->txtUrl->isEnabled());
        w->ui->chkImp->setChecked(false);
        QCOMPARE(value("URL"), QByteArray("http://kest.example/y"));
        QCOMPARE(value("Sistema"), QByteArray("0"));
    }

    // A plain file at the path of the ini directory makes creating that directory fail, so OK
    // reports exactly one error and stays on the config panel.
    void unwritableSettingsShowTheErrorAndKeepThePanel() {
        QFile blocker(dir->filePath("ini"));  // a file where the directory should go
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        w->show();
        w->ui->MenuItem2->trigger();
        QTest::mouseClick(w->ui->BitBtn2, Qt::LeftButton);
        QCOMPARE(desktop->errors.size(), 1);
        QCOMPARE(w->ui->Paineis->currentWidget(), w->ui->PainelConfig);
    }
};

// QTEST_MAIN provides main(), creating the application object that the widgets need and running
// each private slot as a test.
QTEST_MAIN(TestArWindowSettings)
#include "tst_arwindow_settings.moc"
