// The triage window's list loads with big accounts: the services answer and the recipients
// answer of N records each, served by the fake web server process on 127.0.0.1, loaded through
// the window's own loaders into its list boxes. Prints, per load, the median of several runs:
// the whole load, the request alone, and the rest (cutting the answer and filling the box),
// and the entries that the last run itself loaded (each run starts from an empty list).
// Then the scale parsers: 20 MB of noisy lines fed to each model's driver, in 4 KB reads.
// Goals: a load of 10,000 records under 1 s whole (the window is blocked meanwhile), cut+fill
// linear in N, every entry loaded; each parser far faster than a serial line can feed it (a
// line at 115,200 baud brings 0.0115 MB/s), and no weight read from noise.
//
//   bench_triagem              N = 1000 and 10000
//   bench_triagem --n 500,20000
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QListWidget>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "../tests/common/FakeWebServer.h"
#include "../tests/common/ScriptedDesktop.h"
#include "core/LookupRequests.h"
#include "scale/Driver.h"
#include "ui/triagem.h"
#include "ui_triagem.h"

namespace {

const QString kRemote = "/lumo/remoto/ConsultaRemota.php";
constexpr int kRuns = 7;

QByteArray servicesAnswer(int n) {
    QByteArray out;
    for (int i = 0; i < n; ++i) {
        out += "SVC|a|b|c|1|1|d|e|0|f|g|S" + QByteArray::number(i) +
               "|h|0|i|j|k|0|0|0|0|0|0|0|SERVIÇO NÚMERO " + QByteArray::number(i) + ";";
    }
    return out + "\n";
}

QByteArray recipientsAnswer(int n) {
    QByteArray out;
    for (int i = 0; i < n; ++i) {
        out += QByteArray::number(i) + "|ANA DESTINATÁRIA " + QByteArray::number(i) +
               "|RUA DAS FLORES|" + QByteArray::number(i % 900) +
               "|APTO 1|CENTRO|SÃO PAULO|SP|01310-100;";
    }
    return out + "\n";
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class F>
double ms(F&& f) {
    QElapsedTimer t;
    t.start();
    f();
    return t.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QList<int> sizes{1000, 10000};
    const QStringList args = app.arguments();
    if (const qsizetype i = args.indexOf("--n"); i >= 0 && i + 1 < args.size()) {
        sizes.clear();
        for (const QString& s : args[i + 1].split(',')) sizes << s.toInt();
    }

    ScriptedDesktop desktop;  // an error is printed, not shown
    FakeWebServer web;
    TfrmTriagem w;
    w.Timer1->stop();
    w.jobValues = [&] { return core::PerJobValues{web.baseUrl(), "loja1", "0", "0", "0", "0"}; };
    w.ui->cmbcart->addEntries({"CARTAO"});
    w.CartaoIds = QStringList{"C1"};
    {
        const QSignalBlocker quiet(w.ui->cmbcart);
        w.ui->cmbcart->setCurrentIndex(0);
    }
    w.ui->txtnomedest->setText("ANA");
    w.show();
    w.Timer1->stop();  // no filling from a job

    std::printf(
        "List loads through the window's loaders, answers from the fake web server on 127.0.0.1,\n"
        "median of %d runs: whole = the loader's call, request = the GET alone, cut+fill = the\n"
        "rest, entries = what the box holds (goals: whole < 1000 ms at N = 10000; cut+fill linear\n"
        "in N; entries = N)\n",
        kRuns);
    std::printf("%-11s %7s %11s %11s %13s %9s\n", "load", "N", "whole ms", "request ms",
                "cut+fill ms", "entries");
    for (const int n : sizes) {
        web.setScript(QJsonObject{
            {"routes",
             QJsonObject{
                 {kRemote + "?OPT=4", QJsonArray{FakeWebServer::answer(servicesAnswer(n))}},
                 {kRemote + "?OPT=5", QJsonArray{FakeWebServer::answer(recipientsAnswer(n))}}}}});
        struct Case {
            const char* name;
            QString url;
            std::function<void()> load;
            std::function<int()> count;
            std::function<void()> clear;
        };
        const Case cases[] = {
            {"services", core::servicesLookupUrl(web.baseUrl(), "loja1", "C1"),
             [&] { w.ServicoLoad(); }, [&] { return w.ui->cmbserv->count(); },
             [&] {
                 w.ui->cmbserv->clear();
                 w.ServicoIds.clear();
                 w.ServicoRegistros.clear();
             }},
            {"recipients", core::recipientsLookupUrl(web.baseUrl(), "loja1", "ANA"),
             [&] { w.DestinatarioLoad(); }, [&] { return w.ui->ListaDest->count(); },
             [&] {
                 w.ui->ListaDest->clear();
                 w.DestinatarioRegistros.clear();
             }},
        };
        for (const Case& c : cases) {
            std::vector<double> whole, request;
            for (int run = 0; run < kRuns; ++run) {
                // A failed request leaves the list as it was: start empty so the count below
                // is what this size loaded.
                c.clear();
                request.push_back(ms([&] { core::lookupGet(c.url); }));
                whole.push_back(ms(c.load));
                app.processEvents();
            }
            const double wm = median(whole), rm = median(request);
            std::printf("%-11s %7d %11.1f %11.1f %13.1f %9d\n", c.name, n, wm, rm, wm - rm,
                        c.count());
        }
    }

    // Noise lines of every kind the drivers look into ("kg", marks, "PESO", digits), no reading.
    const QByteArray noiseLine = "0000/12/kg/X 3,5 PES0 kG Z #@! 0123456789 xyz N\x02 99 k\r\n";
    const QByteArray noise = noiseLine.repeated(20 * 1000 * 1000 / noiseLine.size());
    std::printf(
        "\nScale parsers on noise that holds no reading, 4 KB at a time: MB fed, time, MB/s\n"
        "(goals: MB/s far above a serial line's 0.0115; no weight read)\n");
    std::printf("%-11s %9s %11s %9s\n", "parser", "MB", "ms", "MB/s");
    const char* names[] = {"", "FILIZOLA", "TOLEDO", "TOLEDO2180", "URANO", "LUCASTEC", "MAGNA"};
    for (int modelo = scale::balFilizola; modelo <= scale::balMagna; ++modelo) {
        auto driver = scale::makeDriver(modelo);
        driver->reset();
        const double took = ms([&] {
            for (qsizetype at = 0; at < noise.size(); at += 4096)
                driver->feed(QByteArray::fromRawData(noise.constData() + at,
                                                     std::min<qsizetype>(4096, noise.size() - at)));
        });
        const double mb = noise.size() / 1e6;
        std::printf("%-11s %9.1f %11.1f %9.1f%s\n", names[modelo], mb, took, mb / (took / 1000),
                    driver->done() ? "  (read a weight!)" : "");
    }

    for (const QString& e : desktop.errors) std::printf("error: %s\n", qPrintable(e));
    return desktop.errors.isEmpty() ? 0 : 1;
}
