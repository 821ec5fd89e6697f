// The main window: start-up, controls, printer lists, keys and the end requests.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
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

// Each test builds windows against a fresh program directory and a scripted desktop that records
// previews, preview titles, quit requests and errors. frmPrincipal, Form2, frmFuncoes and
// FrmImpressaoAR are globals that createWindows fills.
class TestMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<TempProgramDir> dir;
    std::unique_ptr<ScriptedDesktop> desktop;

  private slots:
    void init() {
        dir = std::make_unique<TempProgramDir>();
        // Created before any window, so the windows the test builds use these printers.
        desktop = std::make_unique<ScriptedDesktop>();
        // The order sets the list positions the tests expect: Etiquetas at 0, Escritorio at 1, PDF
        // at 2.
        desktop->printers = {"Etiquetas", "Escritorio", "PDF"};
    }
    void cleanup() {
        // The AR window can outlive a test, made by createWindows or by F2, so it is deleted here
        // before the desktop and directory it may use; delete on a null pointer does nothing.
        delete FrmImpressaoAR;
        desktop.reset();
        dir.reset();
    }

    // With no documents, start-up only builds the four windows and previews nothing.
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
        // Caminho is the program directory with a trailing slash; building the main window also
        // creates img beneath it.
        QCOMPARE(Caminho, dir->path() + "/");
        QVERIFY(QDir(dir->path() + "/img").exists());
        // Both printer lists must hold the desktop's printers in the same order and accept typed
        // text.
        for (QComboBox* list : {w.ui->lst_impzebra, w.ui->lst_implazer}) {
            QStringList items;
            for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
            QCOMPARE(items, desktop->printers);
            QVERIFY(list->isEditable());
        }
        QVERIFY(desktop->errors.isEmpty());
    }

    void imgThatCannotBeMadeShowsTheErrorAndLeavesListsEmpty() {
        // A plain file at the img path makes creating the directory fail.
        QFile blocker(dir->path() + "/img");  // a file where the directory should go
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        TfrmPrincipal w;
        QCOMPARE(desktop->errors.size(), 1);
        QCOMPARE(w.ui->lst_impzebra->count(), 0);
        QCOMPARE(w.ui->lst_implazer->count(), 0);
        // The failed start leaves all four print options off, as well as both lists empty.
        QVERIFY(!w.DiretoZebra && !w.DiretoLaser && !w.ComData && !w.ComPeso);
    }

    void layoutCaptionsAndTabOrder() {
        TfrmPrincipal w;
        // The window has a fixed size: equal minimum and maximum, and no minimize or maximize
        // buttons.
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

        // Walks the menu bar three levels deep and indents each level by two spaces, so the
        // expected list shows the nesting.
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
    }

    // The whole chain that Tab walks, as Qt walks it: tab-focusable, no focus proxy (a combo
    // box's edit field hands its focus to the box), visible and enabled.
    void tabOrderIsExactlyTheLayoutsOrder() {
        TfrmPrincipal w;
        w.show();
        QStringList chain;
        // The walk starts and must end at the first printer list.
        QWidget* first = w.ui->lst_impzebra;
        QWidget* next = first;
        do {
            chain << next->objectName();
            // Skips every widget that Tab would pass over, stopping early if the chain comes back
            // to the first widget.
            do {
                next = next->nextInFocusChain();
            } while (next != first &&
                     !((next->focusPolicy() & Qt::TabFocus) && !next->focusProxy() &&
                       next->isVisibleTo(&w) && next->isEnabled()));
        } while (next != first && chain.size() < 40);
        const QStringList order = {"lst_impzebra", "chk_viszebra", "lst_implazer", "chk_vislazer",
                                   "Button1",      "Button2",      "chkPeso",      "chkData"};
        QCOMPARE(chain.join(' '), order.join(' '));
    }

    // A printer list offers exactly the system's printers: typed text and Enter add nothing, and
    // the selected position is the entry the text names, or none.
    void typedPrinterNamesAddNoEntry_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("position");
        // -1 means no entry is selected; "escritorio" is taken as Escritorio at 1 despite the
        // letter case.
        QTest::newRow("no such printer") << "Impressora Falsa" << -1;
        QTest::newRow("other letter case, chosen by Enter") << "escritorio" << 1;
        QTest::newRow("exact name") << "PDF" << 2;
        QTest::newRow("emptied") << "" << -1;
    }
    void typedPrinterNamesAddNoEntry() {
        QFETCH(QString, typed);
        QFETCH(int, position);
        TfrmPrincipal w;
        w.show();
        for (QComboBox* list : {w.ui->lst_impzebra, w.ui->lst_implazer}) {
            QCOMPARE(list->currentIndex(), 0);
            // Selecting all and pressing Backspace empties the field before typing.
            list->lineEdit()->selectAll();
            QTest::keyClick(list->lineEdit(), Qt::Key_Backspace);
            // The typed names are plain ASCII, so each character maps to one key.
            for (const QChar c : typed) QTest::keyClick(list->lineEdit(), c.toLatin1());
            QTest::keyClick(list->lineEdit(), Qt::Key_Return);
            // The count stays at three, so Enter never adds the typed text as a fourth entry.
            QCOMPARE(list->count(), desktop->printers.size());
            QCOMPARE(list->currentIndex(), position);
            // Enter on a name that an entry holds shows the entry as the system spells it.
            QCOMPARE(list->currentText(), position < 0 ? typed : desktop->printers[position]);
        }
    }

    // Wherever a job is dropped on the window, the window's drop handler gets it (Qt hands a
    // drop to the innermost widget under the pointer that accepts drops).
    void aDropOnAnyControlReachesTheDropHandler_data() {
        QTest::addColumn<QString>("control");
        for (const char* name :
             {"lst_impzebra", "lst_implazer", "chk_viszebra", "GroupBox2", "Button1", "Label1"})
            QTest::newRow(name) << name;
    }
    void aDropOnAnyControlReachesTheDropHandler() {
        QFETCH(QString, control);
        TfrmPrincipal w;
        w.show();
        // Finds the innermost widget under the control's centre, then climbs to the first ancestor
        // that accepts drops or is a window; that must be the main window, so no child accepts
        // drops itself.
        auto* target = w.findChild<QWidget*>(control);
        QVERIFY(target);
        const QPoint at = target->mapTo(&w, target->rect().center());
        QWidget* receiver = w.childAt(at);
        QVERIFY(receiver);
        while (!receiver->isWindow() && !receiver->acceptDrops())
            receiver = receiver->parentWidget();
        QCOMPARE(receiver, static_cast<QWidget*>(&w));

        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(FIXTURES_DIR "/sample-ar.qrx")});
        // The events need coordinates local to the receiving widget.
        const QPoint local = receiver->mapFrom(&w, at);
        QDragEnterEvent enter(local, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(receiver, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(local, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(receiver, &drop);
        QCOMPARE(desktop->previews, 0);  // the job runs after the drop event, not inside it
        // QTRY_COMPARE runs the event loop until the posted job has shown its preview.
        QTRY_COMPARE(desktop->previewTitles, QStringList{"AR"});
        // After the AR job, both lists show the first printer.
        QCOMPARE(w.ui->lst_impzebra->currentText(), QString("Etiquetas"));
        QCOMPARE(w.ui->lst_implazer->currentText(), QString("Etiquetas"));
    }

    // Qt's own dialogs and buttons speak the program's language.
    void qtDialogsSpeakPortuguese() {
        // Returns true only when the Qt translation was installed.
        QVERIFY(ui::installQtTranslation());
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // remove('&') strips the mnemonic marker from the button text.
        QCOMPARE(box.button(QMessageBox::Yes)->text().remove('&'), QString("Sim"));
        QCOMPARE(box.button(QMessageBox::No)->text().remove('&'), QString("Não"));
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
        // The window must be active for the key click to reach the focused widget.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto* target = w.findChild<QWidget*>(focus);
        target->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), target);
        // F2 on either focused control opens the AR window.
        QTest::keyClick(target, Qt::Key_F2);
        QVERIFY(FrmImpressaoAR);
        QVERIFY(FrmImpressaoAR->isVisible());
        // A second F2 must reuse the same AR window: the pointer stays the same, and only one
        // top-level window of that type exists.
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
        // The first of three files is the AR sample; the label sample follows twice, and only the
        // AR job may run.
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(FIXTURES_DIR "/sample-ar.qrx"),
                       QUrl::fromLocalFile(FIXTURES_DIR "/sample-label.qrx"),
                       QUrl::fromLocalFile(FIXTURES_DIR "/sample-label.qrx")});
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &drop);
        QCOMPARE(desktop->previews, 0);
        QTRY_COMPARE(desktop->previewTitles, QStringList{"AR"});
        // One quit request follows the finished job.
        QCOMPARE(desktop->quitRequests, 1);
        QVERIFY(desktop->errors.isEmpty());
        delete mime;
    }

    void openDocumentsReachTheDropHandlerOnceTheWindowExists() {
        // The label sample comes first, so only the Zebra preview may appear.
        ui::createWindows({FIXTURES_DIR "/sample-label.qrx", FIXTURES_DIR "/sample-ar.qrx"});
        QCOMPARE(desktop->previews, 0);
        // The document is handled from the event loop after createWindows returns.
        QTRY_COMPARE(desktop->previews, 1);
        QCOMPARE(desktop->previewTitles, QStringList{"Zebra"});
        QCOMPARE(desktop->quitRequests, 1);
        delete frmPrincipal;
    }

    // Jobs handed over by later starts while a modal window is open wait until it closes, then
    // run one after another in arrival order.
    void handedOverJobsWaitForTheModalWindow() {
        ui::createWindows({});
        QDialog modal;
        modal.setWindowModality(Qt::ApplicationModal);
        modal.show();
        QCOMPARE(QApplication::activeModalWidget(), &modal);
        // Both documents are handed over while the application-modal dialog is open.
        ui::deliverOpenDocuments({FIXTURES_DIR "/sample-label.qrx"});
        ui::deliverOpenDocuments({FIXTURES_DIR "/sample-ar.qrx"});
        // Half a second with the dialog open, and nothing may have run.
        QTest::qWait(500);
        QCOMPARE(desktop->previews, 0);
        modal.close();
        // After the dialog closes, both jobs run in arrival order.
        QTRY_COMPARE(desktop->previewTitles, (QStringList{"Zebra", "AR"}));
        delete frmPrincipal;
    }

    // A job handed over while the windows are still being made (a start-up error box is open)
    // waits for them and then runs.
    void aJobHandedOverBeforeTheWindowsRunsAfterThem() {
        // Handed over before any window exists, the job must still be accepted.
        QVERIFY(ui::deliverOpenDocuments({FIXTURES_DIR "/sample-label.qrx"}));
        ui::createWindows({});
        QTRY_COMPARE(desktop->previewTitles, QStringList{"Zebra"});
        delete frmPrincipal;
    }

    // A print lets posted calls through while it works (the AR window's queue print included):
    // a job handed over just before it starts runs after it, not inside it.
    void aQueuedJobWaitsForThePrintUnderWay() {
        ui::createWindows({});
        QVERIFY(ui::deliverOpenDocuments({FIXTURES_DIR "/sample-label.qrx"}));
        // Printed directly with tipoRel 5, the AR preview appears within this call; the queued
        // label job must not run inside it.
        frmPrincipal->ImprimeArquivo(FIXTURES_DIR "/sample-ar.qrx", 5);
        QCOMPARE(desktop->previewTitles, QStringList{"AR"});
        // The label job runs only once the print has returned.
        QTRY_COMPARE(desktop->previewTitles, (QStringList{"AR", "Zebra"}));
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
        // Three ways to end: the Cancelar button, the Fechar menu item, and the window's close
        // box.
        if (how == "Button2")
            w.ui->Button2->click();
        else if (how == "MenuItem8")
            w.ui->MenuItem8->trigger();
        else
            w.close();
        QCOMPARE(desktop->quitRequests, 1);
        // Ending without saving must write no settings file.
        QVERIFY(!QFile::exists(dir->path() + "/ini/QRX.ini"));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
