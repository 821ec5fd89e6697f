// The print routine and the two printer tests of the main window.
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>
#include <QWindow>
#include <optional>

#include "core/DesktopServices.h"
#include "core/Error.h"
#include "core/JobTable.h"
#include "core/Text.h"
#include "core/Version.h"
#include "reports/Report.h"
#include "reports/ReportObject.h"
#include "ui/JobRunner.h"
#include "ui/TelaPrincipal.h"
#include "ui/WaitCursor.h"
#include "ui/triagem.h"
#include "ui_TelaPrincipal.h"

namespace {

// The road of a job holds the UI thread while it converts and prints: meanwhile the window
// shows the wait cursor and is painted. A job opened with the program starts before the
// window's first paint: the road first lets the window system show it (input, sockets and
// timers wait). While pages go to the printer the window is repainted now and then without
// handling any event, so nothing (a hand-over, the AR queue's turn) starts another print inside
// this one. A modal window on the road (preview, question, triage window) gets the normal
// cursor while it is up.
class Busy {
  public:
    explicit Busy(QWidget* window) : window_(window) {
        begin();
        QElapsedTimer waited;
        waited.start();
        while (window_ && window_->isVisible() && window_->windowHandle() &&
               !window_->windowHandle()->isExposed() && waited.elapsed() < kFirstPaintMs) {
            showWindow();
            QThread::msleep(5);
        }
        showWindow();
        sincePaint_.start();
    }
    ~Busy() { end(); }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

    // Repaints the window when it last did so a while ago.
    void keepPainted() {
        if (!cursor_ || sincePaint_.elapsed() < kPaintEveryMs) return;
        if (window_ && window_->isVisible()) window_->repaint();
        sincePaint_.start();
    }

    // Normal cursor while a modal window is up.
    class Pause {
      public:
        explicit Pause(Busy& busy) : busy_(busy) { busy_.end(); }
        ~Pause() { busy_.begin(); }
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;

      private:
        Busy& busy_;
    };

  private:
    static constexpr int kFirstPaintMs = 1000;
    static constexpr int kPaintEveryMs = 100;

    void begin() {
        if (!cursor_) cursor_.emplace();
    }
    void end() { cursor_.reset(); }
    static void showWindow() {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                        QEventLoop::ExcludeSocketNotifiers |
                                        QEventLoop::X11ExcludeTimers);
    }

    QWidget* window_;
    std::optional<ui::WaitCursor> cursor_;  // while the road holds the thread
    QElapsedTimer sincePaint_;
};

// A report object to show or hide before output; every named object exists in its template.
struct Visibility {
    const char* object;
    bool visible;
};

void setVisibility(reports::Report& report, std::initializer_list<Visibility> objects) {
    for (const Visibility& v : objects)
        if (reports::ReportObject* object = report.FindObject(QString::fromLatin1(v.object)))
            object->setVisible(v.visible);
}

// Chooses the report's printer by its position in the system's list (-1 = default printer),
// shows or hides its objects in the given order, then previews it or prints it straight away
// (all pages, one copy). A position the engine rejects was reported by it; output then goes to
// its fallback printer.
void outputReport(reports::Report& report, const QComboBox* printers, bool direct,
                  std::initializer_list<Visibility> objects = {}, Busy* busy = nullptr) {
    core::desktop().finishPrinterNames();
    report.ChangePrinter(0, printers->currentIndex());
    setVisibility(report, objects);
    if (!direct) {
        std::optional<Busy::Pause> pause;
        if (busy) pause.emplace(*busy);
        report.ShowReport();
    } else if (report.PrepareReport()) {
        if (busy) report.setProgress([busy] { busy->keepPainted(); });
        const auto unhook = qScopeGuard([&report] { report.setProgress(nullptr); });
        report.PrintPreparedReport();
    }
}

// Selects the system printer of that name (CUPS queue names ignore letter case): an empty name or
// no printers at all change nothing; a name the system does not have is an error. The output
// itself goes to the printer chosen by position.
void SetPrinter(const QString& name) {
    if (name.isEmpty()) return;
    const QStringList printers = core::desktop().printerNames();
    if (printers.isEmpty()) return;
    if (!printers.contains(name, Qt::CaseInsensitive))
        throw core::Error(QString("Impressora \"%1\" não encontrada").arg(name));
}

void deleteIfExists(const QString& path) {
    if (QFile::exists(path)) QFile::remove(path);
}

}  // namespace

// The five reports live as long as the window: each keeps its printer choice and its objects'
// visibility from one print to the next.
void TfrmPrincipal::createReports() {
    Zebra = std::make_unique<reports::Report>("Zebra");
    Pnet = std::make_unique<reports::Report>("Pnet");
    CEPNET = std::make_unique<reports::Report>("CEPNET");
    AR = std::make_unique<reports::Report>("AR");
    ARDigital = std::make_unique<reports::Report>("ARDigital");
    for (reports::Report* report :
         {Zebra.get(), Pnet.get(), CEPNET.get(), AR.get(), ARDigital.get()})
        report->setDataset(&SdfDataSet1);
}

// Converts a job, prints it by its report type and, for a job from outside (TipoRel <= 0),
// ends the program. Errors are not caught: they stop the run where they arise and leave
// ImpQrx.csv behind for inspection; the next run deletes it first.
void TfrmPrincipal::ImprimeArquivo(const QString& FileName, int TipoRel) {
    const auto printing = ui::JobRunner::instance().markPrint();
    const QString csv = Caminho + "ImpQrx.csv";
    deleteIfExists(csv);
    VersaoExe = GetVersion();
    if (FileName.isEmpty()) return;
    core::desktop().finishPrinterNames();  // the printer lists, before they are read

    Busy busy(this);
    SdfDataSet1.close();
    TransformaXML(FileName);
    if (!Memo2Lines.isEmpty()) Memo2Lines.saveTo(csv);
    if (!QFile::exists(csv)) return;  // no record converted
    SdfDataSet1.setFileName(csv);
    SdfDataSet1.open();

    const int tipo = TipoRel > 0 ? TipoRel : SdfDataSet1.fieldAsInteger("tip_rel");

    const QString exeVer = SdfDataSet1.fieldAsString("exe_ver");
    if (core::isNewerVersion(exeVer, VersaoExe)) {
        Busy::Pause pause(busy);
        Mensagem(VersaoExe, exeVer);
    }
    busy.keepPainted();

    switch (tipo) {
        case 1: {
            SetPrinter(ui->lst_impzebra->currentText());
            const bool semSigla =
                core::trimControls(SdfDataSet1.fieldAsString("EtqSigla")).toUpper() ==
                QLatin1String("*");
            outputReport(*Zebra, ui->lst_impzebra, DiretoZebra,
                         {{"txtData", ComData}, {"txtPeso", ComPeso}, {"txtEtqSigla", !semSigla}},
                         &busy);
            break;
        }
        case 2:
            outputReport(*ARDigital, ui->lst_implazer, DiretoLaser, {}, &busy);
            break;
        case 3:
            outputReport(*CEPNET, ui->lst_implazer, DiretoLaser,
                         {{"txtData", ComData}, {"txtDataAR", false}, {"txtPeso", ComPeso}}, &busy);
            break;
        case 4:
            outputReport(*Pnet, ui->lst_impzebra, DiretoZebra, {}, &busy);
            break;
        case 5:
            outputReport(*AR, ui->lst_implazer, DiretoLaser, {{"txtData", ComData}}, &busy);
            break;
        case 90:
            // Created at the first triage job and kept for the run; shown modally on this job.
            if (!frmTriagem) frmTriagem = new TfrmTriagem(this);
            frmTriagem->SdfDataSet1 = &SdfDataSet1;
            if (!SdfDataSet1.active()) SdfDataSet1.open();
            {
                Busy::Pause pause(busy);
                core::desktop().showModal(frmTriagem);
            }
            break;
        default:
            break;
    }

    deleteIfExists(csv);
    if (TipoRel <= 0) core::desktop().quit();
}

namespace {

// Writes the first sample line of the memo as the test job and opens the dataset on it.
QString openSample(TfrmPrincipal& window) {
    const QString sample = Caminho + "TesteImpressao.qrx";
    deleteIfExists(sample);
    const QString text = window.ui->Memo1->toPlainText();
    core::saveJobLines(sample, {text.section('\n', 0, 0)});
    window.SdfDataSet1.close();
    window.SdfDataSet1.setFileName(sample);
    window.SdfDataSet1.open();
    return sample;
}

}  // namespace

// Label-printer test: the sample record on the Zebra label, with the window's controls as they
// stand (not the saved settings); objects keep the visibility the last print left them in. Like
// every print, it waits its turn in the job runner.
void TfrmPrincipal::SpeedButton1Click() {
    static const char key = 0;
    ui::JobRunner::instance().print(
        [window = QPointer<TfrmPrincipal>(this)] {
            if (!window) return;
            const QString sample = openSample(*window);
            outputReport(*window->Zebra, window->ui->lst_impzebra,
                         window->ui->chk_viszebra->isChecked());
            deleteIfExists(sample);
        },
        &key);
}

// Office-printer test: the sample record on the AR Digital form, marked "MP" for this print only.
void TfrmPrincipal::SpeedButton2Click() {
    static const char key = 0;
    ui::JobRunner::instance().print(
        [window = QPointer<TfrmPrincipal>(this)] {
            if (!window) return;
            const QString sample = openSample(*window);
            window->SdfDataSet1.setFieldValue("MP", "MP");
            outputReport(*window->ARDigital, window->ui->lst_implazer,
                         window->ui->chk_vislazer->isChecked());
            deleteIfExists(sample);
        },
        &key);
}

void TfrmPrincipal::MenuItem10Click() { SpeedButton1Click(); }

void TfrmPrincipal::MenuItem11Click() { SpeedButton2Click(); }
