// The main window: start-up, controls, printer lists, keys and the end requests.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "common/ScriptedDesktop.h"
#include "common/TempProgramDir.h"
#include "core/ProgramDir.h"
#include "ui/Application.h"
#include "ui/FfrmImpressaoAR.h"
#include "ui/TelaPrincipal.h"
#include "ui/ffrmfuncoes.h"
#include "ui/sobre.h"
#include "ui_TelaPrincipal.h"

class TestMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<TempProgramDir> dir;
    std::unique_ptr<ScriptedDesktop> desktop;

  private slots:
    void init() {
        dir = std::make_unique<TempProgramDir>();
        desktop = std::make_unique<ScriptedDesktop>();
        desktop->printers = {"Etiquetas", "Escritorio", "PDF"};
    }
    void cleanup() {
        delete FrmImpressaoAR;
        desktop.reset();
        dir.reset();
    }

    void startUpCreatesFourWindowsShowingOnlyTheMain() {
        ui::createWindows({});
        QVERIFY(frmPrincipal);
        QVERIFY(Form2);
        QVERIFY(frmFuncoes);
        QVERIFY(FrmImpressaoAR);
        QVERIFY(frmPrincipal->isVisible());
        QVERIFY(!Form2->isVisible());
        QVERIFY(!frmFuncoes->isVisible());
        QVERIFY(!FrmImpressaoAR->isVisible());
        QCOMPARE(frmPrincipal->windowTitle(), QString("Impressora QRX"));
        delete frmPrincipal;
    }

    void formCreateFillsBothListsAndMakesImg() {
        TfrmPrincipal w;
        QCOMPARE(Caminho, dir->path() + "/");
        QVERIFY(QDir(dir->path() + "/img").exists());
        for (QComboBox* list : {w.ui->lst_impzebra, w.ui->lst_implazer}) {
            QStringList items;
            for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
            QCOMPARE(items, desktop->printers);
            QVERIFY(list->isEditable());
        }
        QVERIFY(desktop->errors.isEmpty());
    }

    void imgThatCannotBeMadeShowsTheErrorAndLeavesListsEmpty() {
        QFile blocker(dir->path() + "/img");  // a file where the directory should go
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        TfrmPrincipal w;
        QCOMPARE(desktop->errors.size(), 1);
        QCOMPARE(w.ui->lst_impzebra->count(), 0);
        QCOMPARE(w.ui->lst_implazer->count(), 0);
        QVERIFY(!w.DiretoZebra && !w.DiretoLaser && !w.ComData && !w.ComPeso);
    }

    void layoutCaptionsAndTabOrder() {
        TfrmPrincipal w;
        QCOMPARE(w.centralWidget()->size(), QSize(386, 338));
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QVERIFY(!(w.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(w.acceptDrops());
        QCOMPARE(w.ui->GroupBox1->title(), QString("Impressora"));
        QCOMPARE(w.ui->GroupBox2->title(), QString("Opções"));
        QCOMPARE(w.ui->Label1->text(), QString("Impressora Zebra"));
        QCOMPARE(w.ui->Label2->text(), QString("Impressora Lazer"));
        QCOMPARE(w.ui->chkData->text(), QString("Imprimir Data (Etiqueta e AR)"));
        QCOMPARE(w.ui->chkPeso->text(), QString("Imprimir Peso"));
        QCOMPARE(w.ui->Button1->text(), QString("OK"));
        QCOMPARE(w.ui->Button2->text(), QString("Cancelar"));
        QVERIFY(w.ui->Button3->isHidden());
        QVERIFY(w.ui->Memo1->isHidden());
        QVERIFY(w.ui->Memo2->isHidden());

        QStringList menu;
        for (QAction* top : w.menuBar()->actions()) {
            menu << top->text();
            if (QMenu* m = top->menu())
                for (QAction* sub : m->actions()) {
                    menu << "  " + sub->text();
                    if (QMenu* mm = sub->menu())
                        for (QAction* item : mm->actions()) menu << "    " + item->text();
                }
        }
        const QStringList expected = {"Menu",
                                      "  &Ajuda",
                                      "    S&obre...",
                                      "    Aj&uda",
                                      "    &Verificar Atualizações",
                                      "  Açõ&es",
                                      "    &Salvar",
                                      "    &Fechar",
                                      "  &Testes",
                                      "    Testar &Zebra",
                                      "    Testar &Lazer",
                                      "    Versão deste &Executavel",
                                      "Impressão de AR's (F2)"};
        QCOMPARE(menu, expected);

        QStringList chain;
        QWidget* first = w.ui->lst_impzebra;
        QWidget* next = first;
        do {
            chain << next->objectName();
            next = next->nextInFocusChain();
            while (next != first && (next->focusPolicy() & Qt::TabFocus) == 0)
                next = next->nextInFocusChain();
        } while (next != first && chain.size() < 40);
        const QStringList order = {"lst_impzebra", "chk_viszebra", "lst_implazer", "chk_vislazer",
                                   "Button1",      "Button2",      "chkPeso",      "chkData"};
        QStringList visibleChain;
        for (const QString& n : chain)
            if (order.contains(n)) visibleChain << n;
        QCOMPARE(visibleChain, order);
    }

    void f2ShowsTheArWindowWhateverHasTheFocus_data() {
        QTest::addColumn<QString>("focus");
        QTest::newRow("combo box") << "lst_implazer";
        QTest::newRow("check box") << "chkPeso";
    }
    void f2ShowsTheArWindowWhateverHasTheFocus() {
        QFETCH(QString, focus);
        TfrmPrincipal w;
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* target = w.findChild<QWidget*>(focus);
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key_F2);
        QVERIFY(FrmImpressaoAR);
        QVERIFY(FrmImpressaoAR->isVisible());
        TFrmImpressaoAR* first = FrmImpressaoAR;
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        target->setFocus();
        QTest::keyClick(target, Qt::Key_F2);
        QCOMPARE(FrmImpressaoAR, first);
        const QWidgetList tops = qApp->topLevelWidgets();
        QCOMPARE(std::count_if(tops.begin(), tops.end(),
                               [](QWidget* t) { return qobject_cast<TFrmImpressaoAR*>(t); }),
                 1);
    }

    // A drop and the open-documents request reach the print routine alike, with the first file.
    void aDropPrintsOnlyTheFirstFile() {
        TfrmPrincipal w;
        w.show();
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(FIXTURES_DIR "/sample-ar.qrx"),
                       QUrl::fromLocalFile(FIXTURES_DIR "/sample-label.qrx"),
                       QUrl::fromLocalFile(FIXTURES_DIR "/sample-label.qrx")});
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &drop);
        QCOMPARE(desktop->previewTitles, QStringList{"AR"});
        QCOMPARE(desktop->quitRequests, 1);
        QVERIFY(desktop->errors.isEmpty());
        delete mime;
    }

    void openDocumentsReachTheDropHandlerOnceTheWindowExists() {
        ui::createWindows({FIXTURES_DIR "/sample-label.qrx", FIXTURES_DIR "/sample-ar.qrx"});
        QCOMPARE(desktop->previews, 0);
        QTRY_COMPARE(desktop->previews, 1);
        QCOMPARE(desktop->previewTitles, QStringList{"Zebra"});
        QCOMPARE(desktop->quitRequests, 1);
        delete frmPrincipal;
    }

    void endingWithoutSavingTouchesNoFile_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancelar") << "Button2";
        QTest::newRow("&Fechar") << "MenuItem8";
        QTest::newRow("close box") << "close";
    }
    void endingWithoutSavingTouchesNoFile() {
        QFETCH(QString, how);
        TfrmPrincipal w;
        w.show();
        if (how == "Button2")
            w.ui->Button2->click();
        else if (how == "MenuItem8")
            w.ui->MenuItem8->trigger();
        else
            w.close();
        QCOMPARE(desktop->quitRequests, 1);
        QVERIFY(!QFile::exists(dir->path() + "/ini/QRX.ini"));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
