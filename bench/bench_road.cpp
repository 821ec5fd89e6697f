// The whole road of one job through the print routine: XML job file -> conversion -> job table
// file -> dataset -> pagination -> rendering on the report's printer as PDF (the form Qt sends
// to a CUPS queue). Runs the main window's ImprimeArquivo itself, with desktop services whose
// "preview" paints every page on the printer redirected to a PDF file. The job file is written
// by this process; each run is a child process of its own that reads it, so the peak memory it
// reports is the road's own, above the child's steady state once the main window exists.
//
//   bench_road                       N = 1000, 10000 and 100000, address labels (type 1) and
//                                    AR forms (type 5)
//   bench_road --n 1000,3000         other record counts
//   bench_road --one TYPE N JOBFILE  one run in this process, one line of figures
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "ProcessMemory.h"
#include "core/DesktopServices.h"
#include "core/JobConverter.h"
#include "core/ProgramDir.h"
#include "reports/Report.h"
#include "ui/TelaPrincipal.h"

namespace {

QString escaped(QString s) {
    return s.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
}

// Writes a job file of n records of one report type; values vary per record.
bool writeJob(const QString& path, int n, int type) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qrx>\n";
    for (int i = 0; i < n; ++i) {
        const QString k = QString::number(i + 1).rightJustified(6, '0');
        const QList<std::pair<const char*, QString>> v = {
            {"tip_rel", QString::number(type)},
            {"rem_nom", "Loja Exemplo Comércio de Artigos Ltda"},
            {"rem_log", "Rua das Palmeiras"},
            {"rem_nro", "1200"},
            {"rem_cpl", "Galpão 3"},
            {"rem_brr", "Distrito Industrial"},
            {"rem_cid", "Campinas"},
            {"rem_cep", "13054750"},
            {"rem_uf", "SP"},
            {"rem_pais", "Brasil"},
            {"des_nom", "Destinatário Número " + k},
            {"des_log", i % 7 ? "Avenida Sete de Setembro"
                              : "Avenida Governador Luís Viana Filho Paralela Norte Sul"},
            {"des_nro", QString::number(100 + i % 900)},
            {"des_cpl", i % 3 ? "Apto " + QString::number(10 + i % 90) : QString()},
            {"des_brr", "Centro"},
            {"des_cid", "Salvador"},
            {"des_uf", "BA"},
            {"des_cep", QString("40%1").arg(10000 + i % 89999, 6, 10, QChar('0'))},
            {"des_pais", "Brasil"},
            {"ect_reg", QString("JT%1BR").arg(100000000 + i, 9, 10, QChar('0'))},
            {"ect_ARD", QString("AR%1BR").arg(200000000 + i, 9, 10, QChar('0'))},
            {"ect_sigep", "0"},
            {"ect_adc", i % 2 ? "AR MP" : "VD"},
            {"ect_srv", QStringList{"41068", "40096", "10065", "40215"}[i % 4]},
            {"ect_vdc", "150,00"},
            {"ect_acb", "0,00"},
            {"vol_pes", QString::number(300 + i % 5000)},
            {"vol_obs1", "Pedido " + k},
            {"vol_obs2", "Frágil"},
            {"vol_obs3", ""},
            {"vol_pos", "1"},
            {"vol_qtd", "1"},
            {"not_ser", "1"},
            {"not_num", QString::number(500000 + i)},
            {"not_vlr", "150,00"},
            {"ctt_nro", "9912345678"},
            {"ctt_car", "0067599079"},
            {"ctt_adm", "12345678"},
            {"ctt_der", "SPM"},
            {"lot_nom", "Lote de teste"},
            {"nom_acf", "AC Central de Campinas"},
            {"kro_PNET", "PN" + k + "00007"},
            {"exe_ver", "2.3.0.0"},
            {"conteudo", "Livros"},
            {"EtqSigla", "SPM"},
        };
        out += "  <objeto>\n";
        for (const auto& [name, value] : v)
            out += QString("    <%1>%2</%1>\n").arg(QLatin1String(name), escaped(value)).toUtf8();
        out += "  </objeto>\n";
        if (out.size() > (1 << 20)) {
            if (file.write(out) != out.size()) return false;
            out.clear();
        }
    }
    out += "</qrx>\n";
    return file.write(out) == out.size();
}

// Desktop services of the bench: no printers; the preview paints every page as PDF.
struct PdfDesktop : core::DesktopServices {
    QString pdf;
    QStringList errors;
    int quits = 0;
    void showMessage(const QString&) override {}
    int messageBox(const QString&, const QString&, int) override { return core::IDNO; }
    void showError(const QString& message) override { errors << message; }
    void openUrl(const QString&) override {}
    void quit() override { ++quits; }
    QStringList printerNames() override { return {}; }
    QString defaultPrinterName() override { return {}; }
    void showPreview(reports::Report& report) override {
        QPrinter printer(QPrinter::HighResolution);
        report.setUpPrinter(printer);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        report.paint(printer);
    }
    int showModal(QWidget*) override { return 0; }
};

// Page objects of a PDF ("/Type /Page", not "/Type /Pages"), read through one buffer of
// 1 MiB so that counting adds nothing to the process's peak memory.
int pdfPageCount(const QString& path) {
    static const QByteArrayView key = "/Type /Page";
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return 0;
    std::vector<char> buffer(1 << 20);
    int pages = 0;
    qsizetype kept = 0;  // bytes carried over from the previous read: a key cut in two
    for (;;) {
        const qint64 got = f.read(buffer.data() + kept, qint64(buffer.size() - kept));
        const bool end = got <= 0;
        const qsizetype size = kept + std::max<qint64>(got, 0);
        const QByteArrayView data(buffer.data(), size);
        // A match needs the byte after it, so the last key.size() bytes wait for the next read.
        const qsizetype complete = end ? size : std::max<qsizetype>(0, size - key.size());
        for (qsizetype at = data.indexOf(key); at >= 0 && at < complete;
             at = data.indexOf(key, at + 1))
            if (at + key.size() >= size || data[at + key.size()] != 's') ++pages;
        if (end) return pages;
        kept = size - complete;
        std::copy(buffer.begin() + complete, buffer.begin() + size, buffer.begin());
    }
}

int runOne(int type, int n, const QString& job) {
    QTemporaryDir dir;
    core::setProgramDirOverride(dir.path());
    PdfDesktop desktop;
    core::setDesktop(&desktop);
    desktop.pdf = dir.path() + "/out.pdf";
    const qint64 jobBytes = QFileInfo(job).size();

    // The conversion alone, for the share of the road it takes.
    QElapsedTimer timer;
    timer.start();
    {
        core::JobLines lines;
        core::PerJobValues values;
        core::convertJobFile(job, lines, values);
    }
    const double convertMs = timer.nsecsElapsed() / 1e6;

    TfrmPrincipal window;  // reports, printer lists and settings as at start-up: the steady state
    const long baseKiB = bench::statusKiB("VmRSS");
    const bool peakReset = bench::resetPeak();
    timer.restart();
    window.ImprimeArquivo(job, 0);
    const double roadMs = timer.nsecsElapsed() / 1e6;
    const long roadPeakKiB = peakReset ? bench::statusKiB("VmHWM") - baseKiB : -1;

    const int records = window.SdfDataSet1.recordCount();
    const int pages = pdfPageCount(desktop.pdf);
    const qint64 pdfBytes = QFileInfo(desktop.pdf).size();
    const long processPeakKiB = bench::statusKiB("VmHWM");  // the road and the page count
    std::printf(
        "%-6s %7d records %7d pages  road %9.1f ms (%6.0f records/s)  conversion %8.1f ms"
        "  job %7.1f MiB  PDF %7.1f MiB  road peak +%6.1f MiB (steady state %5.1f MiB,"
        " process peak %5.1f MiB)%s\n",
        type == 1 ? "label" : "AR", records, pages, roadMs, records / (roadMs / 1000), convertMs,
        jobBytes / 1048576.0, pdfBytes / 1048576.0, roadPeakKiB / 1024.0, baseKiB / 1024.0,
        processPeakKiB / 1024.0,
        desktop.quits != 1 ? "  (run did not complete)"
        : records != n     ? "  (records != N)"
                           : "");
    std::fflush(stdout);
    core::setDesktop(nullptr);
    return desktop.quits == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == "--one")
        return runOne(args[2].toInt(), args[3].toInt(), args[4]);

    QList<int> counts = {1000, 10000, 100000};
    if (args.size() == 3 && args[1] == "--n") {
        counts.clear();
        for (const QString& s : args[2].split(',')) counts << s.toInt();
    }
    std::printf(
        "Whole road of a dropped job, one process per run (goals: 1000 labels < 1 s; road peak\n"
        "< 64 MiB above the steady state whatever N, time linear in N)\n");
    std::fflush(stdout);
    int status = 0;
    QTemporaryDir jobs;
    for (int type : {1, 5})
        for (int n : counts) {
            const QString job = jobs.filePath("job.qrx");
            if (!writeJob(job, n, type)) return 2;
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(app.applicationFilePath(),
                        {"--one", QString::number(type), QString::number(n), job});
            child.waitForFinished(-1);
            status |= child.exitCode();
        }
    return status;
}
