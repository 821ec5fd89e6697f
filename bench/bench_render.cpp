// Renders address labels (Zebra) and AR forms from jobs of N records to PDF and prints the
// time, pages per second and peak memory of each run. Every run is a child process of its
// own, so each peak is that run's alone. The goals it prints: rendering time linear in N (the
// ms per record the same at every N), the peak memory above the loaded job flat whatever N
// (pages are painted one after the other, nothing is kept per page), and 1,000 labels in
// under 1 s.
//
//   bench_render                         N = 1000, 3000, 10000 for Zebra and AR
//   bench_render --n 1000,3000           other record counts
//   bench_render --one TEMPLATE N OUT    one run in this process, one line of figures;
//                                        TEMPLATE is a built-in name or a template JSON file
//   bench_render --samples DIR           each template for a small sample job, DIR/<name>.pdf
//   bench_render --csv N FILE [COLUMNS]  the same N label records as CSV with a header line
//                                        (all columns, or the comma-separated ones named)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QTemporaryDir>
#include <cstdio>

#include "ProcessMemory.h"
#include "core/Error.h"
#include "core/JobTable.h"
#include "reports/Report.h"
#include "reports/ReportObject.h"
#include "reports/Template.h"

namespace {

// One record of a made-up job; i varies names, codes and the service family.
QStringList benchRecord(int i, const QString& reportType) {
    QHash<QString, QString> v;
    const QString n = QString::number(i + 1).rightJustified(5, '0');
    v["tip_rel"] = reportType;
    v["rem_nom"] = "Loja Exemplo Comércio de Artigos Ltda";
    v["rem_log"] = "Rua das Palmeiras";
    v["rem_nro"] = "1200";
    v["rem_cpl"] = "Galpão 3";
    v["rem_brr"] = "Distrito Industrial";
    v["rem_cid"] = "Campinas";
    v["rem_cep"] = "13054750";
    v["rem_uf"] = "SP";
    v["rem_pais"] = "Brasil";
    v["des_nom"] = "Destinatário Número " + n;
    v["des_log"] = "Avenida Sete de Setembro";
    v["des_nro"] = QString::number(100 + i % 900);
    v["des_cpl"] = i % 3 ? "Apto " + QString::number(10 + i % 90) : QString();
    v["des_brr"] = "Centro";
    v["des_cid"] = "Salvador";
    v["des_uf"] = "BA";
    v["des_cep"] = QString("40%1").arg(10000 + i % 89999, 6, 10, QChar('0'));
    v["des_pais"] = "Brasil";
    v["ect_reg"] = QString("JT%1BR").arg(100000000 + i, 9, 10, QChar('0'));
    v["ect_ARD"] = QString("AR%1BR").arg(200000000 + i, 9, 10, QChar('0'));
    v["ect_adc"] = i % 2 ? "AR MP" : "VD";
    v["vol_pes"] = QString::number(300 + i % 5000);
    v["vol_obs1"] = "Pedido " + n;
    v["vol_obs2"] = "Frágil";
    v["vol_obs3"] = "";
    v["vol_pos"] = "1";
    v["vol_qtd"] = "1";
    v["not_num"] = QString::number(5721045 + i);
    v["ctt_nro"] = "9912345678";
    v["ctt_der"] = "SPM";
    v["ctt_cbo"] = QString::number(i % 4);
    v["lot_nom"] = "lote " + n;
    v["nom_acf"] = "AGF Centro Campinas";
    v["ser_dsc"] = i % 4 == 2 ? "SEDEX" : "PAC";
    v["pnet"] = QString("PN%1").arg(i, 11, 10, QChar('0'));
    v["nomechancela"] = "REMETENTE";
    v["conteudo"] = "Livros e material impresso";
    v["EtqSigla"] = "SE1";
    v["Italico"] = i % 8 == 2 ? "1" : "0";
    v["MP"] = i % 2 ? "MP" : "";
    QStringList values;
    for (const QString& column : core::jobColumns()) values << v.value(column);
    return values;
}

void writeJob(const QString& path, int records, const QString& reportType) {
    QStringList lines;
    lines.reserve(records);
    for (int i = 0; i < records; ++i) lines << core::formatJobLine(benchRecord(i, reportType));
    core::saveJobLines(path, lines);
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The label job as comma-separated values with the column names first, for other programs.
void writeCsv(const QString& path, int records, QStringList columns) {
    if (columns.isEmpty()) columns = core::jobColumns();
    QList<int> indexes;
    for (const QString& c : columns) {
        if (core::jobColumnIndex(c) < 0) throw core::Error("Coluna desconhecida: " + c);
        indexes << core::jobColumnIndex(c);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw core::Error("Não foi possível gravar " + path);
    auto line = [&](const QStringList& values) {
        QStringList quoted;
        for (QString v : values) quoted << '"' + v.replace('"', "\"\"") + '"';
        file.write(quoted.join(',').toUtf8() + '\n');
    };
    line(columns);
    for (int i = 0; i < records; ++i) {
        const QStringList all = benchRecord(i, "1");
        QStringList values;
        for (int index : indexes) values << all[index];
        line(values);
    }
}

// One run: one line of figures (records, pages, wall and cpu time, pages/s, ms per record, peak
// memory and its rise above the job loaded).
int runOne(const QString& name, int records, const QString& out) {
    QTemporaryDir dir;
    const QString job = dir.filePath("ImpQrx.csv");
    writeJob(job, records, name == "Zebra" ? "1" : "5");
    core::JobDataset dataset;
    dataset.setFileName(job);
    dataset.open();
    std::unique_ptr<reports::Template> t;
    if (name.endsWith(".json")) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly)) throw core::Error("Não foi possível ler " + name);
        t = reports::Template::fromJson(file.readAll(), name);
    } else {
        t = reports::Template::load(name);
    }
    reports::Report report(std::move(t));
    report.setDataset(&dataset);
    const long before = bench::statusKiB("VmRSS");
    bench::resetPeak();  // the peak then covers rendering alone
    QElapsedTimer timer;
    const double cpuBefore = cpuSeconds();
    timer.start();
    report.renderToPdf(out.isEmpty() ? dir.filePath("out.pdf") : out);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const double cpu = cpuSeconds() - cpuBefore;
    report.PrepareReport();
    const int pages =
        report.templ().pageKind() == reports::Template::PageKind::A4 ? (records + 2) / 3 : records;
    const long peak = bench::statusKiB("VmHWM");
    std::printf(
        "%-6s %6d records %6d pages %7.3f s (cpu %7.3f s) %6.0f pages/s %6.3f ms/record  "
        "peak %6.1f MiB, %6.1f MiB above the loaded job\n",
        qPrintable(report.name()), records, pages, seconds, cpu, pages / seconds,
        seconds * 1000 / records, peak / 1024.0, (peak - before) / 1024.0);
    std::fflush(stdout);
    return 0;
}

int runChild(const QString& name, int records) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        int argc = 1;
        char arg0[] = "bench_render";
        char* argv[] = {arg0, nullptr};
        QGuiApplication app(argc, argv);
        int rc = 1;
        try {
            rc = runOne(name, records, QString());
        } catch (const core::Error& e) {
            std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        }
        std::fflush(stdout);
        _exit(rc);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Sample jobs that show each template's variants: the label's four service families (one
// italic), an empty complement, and an AR sheet of four forms (the fourth on page two).
int renderSamples(const QString& outDir) {
    QDir().mkpath(outDir);
    QTemporaryDir dir;
    const QStringList templates = {"Zebra", "Pnet", "CEPNET", "AR", "ARDigital"};
    for (const QString& name : templates) {
        const QString job = dir.filePath(name + ".csv");
        writeJob(job, 4, "1");
        core::JobDataset dataset;
        dataset.setFileName(job);
        dataset.open();
        reports::Report report(name);
        report.setDataset(&dataset);
        if (auto* sigla = report.FindObject("txtEtqSigla")) sigla->setVisible(true);
        const QString pdf = outDir + "/" + name + ".pdf";
        report.renderToPdf(pdf);
        std::printf("%s\n", qPrintable(pdf));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const QStringList args = [&] {
        QStringList a;
        for (int i = 1; i < argc; ++i) a << QString::fromLocal8Bit(argv[i]);
        return a;
    }();
    try {
        if (args.size() >= 2 && args[0] == "--samples") {
            QGuiApplication app(argc, argv);
            return renderSamples(args[1]);
        }
        if (args.size() >= 3 && args[0] == "--csv") {
            writeCsv(args[2], args[1].toInt(), args.value(3).split(',', Qt::SkipEmptyParts));
            return 0;
        }
        if (args.size() >= 3 && args[0] == "--one") {
            QGuiApplication app(argc, argv);
            return runOne(args[1], args[2].toInt(), args.value(3));
        }
    } catch (const core::Error& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    QList<int> counts = {1000, 3000, 10000};
    if (args.size() >= 2 && args[0] == "--n") {
        counts.clear();
        for (const QString& n : args[1].split(',')) counts << n.toInt();
    }
    std::printf(
        "Rendering to PDF, one process per run: wall and cpu time, pages and ms per record,\n"
        "peak resident memory and its rise above the job loaded (goals: ms/record the same at\n"
        "every N; the rise flat whatever N; 1,000 labels < 1 s)\n");
    std::fflush(stdout);
    int rc = 0;
    for (const QString& name : {QString("Zebra"), QString("AR")})
        for (int n : counts) rc |= runChild(name, n);
    return rc;
}
