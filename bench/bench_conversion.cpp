// Job file conversion against a bare pugixml parse of the same file.
//
// Usage: bench_conversion [N] [repeats]   (N records, default 10000; best of `repeats`, default 3)
//
// Prints, for a generated job of N records (every element filled, accented text, every fifth
// street longer than the 52-unit split): the time of the conversion to job table lines plus the
// writing of ImpQrx.csv, the time pugixml alone takes to load and parse the same file, their
// ratio, the peak memory of each phase above the memory in use before it, and its page faults.
// Every phase runs in a new process: first from a fresh heap, as a print job runs, then warm, on
// memory already mapped, which shows the processor's work alone. Best of the rounds.

#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <pugixml.hpp>
#include <string>

#include "core/JobConverter.h"
#include "core/JobTable.h"

namespace {

// Resident memory in KiB from /proc/self/status ("VmRSS" or "VmHWM"); -1 when unavailable.
long statusKiB(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
bool resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return bool(out);
}

// Peak resident memory since the last mark, above the resident memory at the mark.
class MemoryMark {
  public:
    MemoryMark() : base_(statusKiB("VmRSS")), reset_(resetPeak()) {}
    long base() const { return base_; }
    long peak() const {
        long peak = reset_ ? statusKiB("VmHWM") : -1;
        if (peak < 0) {  // no peak reset: the process-wide peak is all there is
            rusage ru{};
            getrusage(RUSAGE_SELF, &ru);
            peak = ru.ru_maxrss;
        }
        return peak;
    }

  private:
    long base_;
    bool reset_;
};

struct Phase {
    double ms = 1e300;  // best time over the rounds
    long peakKiB = 0;   // largest rise of resident memory during the phase
    long faults = 0;    // minor page faults of the best run
    void add(double t, long rise, long pageFaults) {
        if (t < ms) faults = pageFaults;
        ms = std::min(ms, t);
        peakKiB = std::max(peakKiB, rise);
    }
};

double msSince(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

long minorFaults() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_minflt;
}

// One run of a measured phase.
struct Run {
    bool ok = false;
    int lines = 0;
    double ms[2] = {};  // conversion: read + convert, write; parse: [0] only
    long rise[3] = {};  // peak memory rise: first step, second step, whole run
    long faults = 0;
};

// What one phase process reports: its first run from a fresh heap, then a warm run on memory
// that is already mapped.
struct Result {
    Run cold, warm;
};

// Runs one phase in a new process of this program ("--phase NAME JOB TABLE"), so that each phase
// starts from a fresh heap as the conversion of a print job does: no phase profits from memory
// that another one freed, nor pays for pages shared with a parent.
Result inProcess(const char* phase, const QByteArray& job, const QByteArray& table) {
    int fds[2];
    if (pipe(fds) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char self[] = "/proc/self/exe";
    char flag[] = "--phase";
    QByteArray name = phase, jobArg = job, tableArg = table;
    char* args[] = {self, flag, name.data(), jobArg.data(), tableArg.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    Result r;
    if (spawned != 0 || read(fds[0], &r, sizeof r) != ssize_t(sizeof r)) r.cold.ok = false;
    close(fds[0]);
    int status = 0;
    if (spawned == 0) waitpid(pid, &status, 0);
    return r;
}

// The measured phases, run in their own process; the result goes to stdout as raw bytes.
Run runOnce(const std::string& phase, const QString& job, const QString& table) {
    Run run;
    const long faults = minorFaults();
    if (phase == "parse" || phase == "parse-default") {
        const unsigned options =
            phase == "parse" ? core::jobParseOptions() : unsigned(pugi::parse_default);
        const QByteArray path = QFile::encodeName(job);
        const MemoryMark mark;
        QElapsedTimer timer;
        timer.start();
        pugi::xml_document doc;
        run.ok = bool(doc.load_file(path.constData(), options));
        run.ms[0] = msSince(timer);
        run.rise[0] = run.rise[2] = mark.peak() - mark.base();
    } else if (phase == "convert") {
        QStringList lines;
        core::PerJobValues values;
        const MemoryMark start;
        QElapsedTimer timer;
        timer.start();
        run.ok = core::convertJobFile(job, lines, values);
        run.ms[0] = msSince(timer);
        const long convertPeak = start.peak();
        const MemoryMark middle;
        timer.restart();
        core::saveJobLines(table, lines);
        run.ms[1] = msSince(timer);
        const long writePeak = middle.peak();
        run.rise[0] = convertPeak - start.base();
        run.rise[1] = writePeak - middle.base();
        run.rise[2] = std::max(convertPeak, writePeak) - start.base();
        run.lines = int(lines.size());
    }
    run.faults = minorFaults() - faults;
    return run;
}

int runPhase(const std::string& phase, const QString& job, const QString& table) {
    Result res;
    res.cold = runOnce(phase, job, table);
    // Warm: freed memory stays in the heap (no return to the system, large blocks from the heap
    // too), and a priming run maps it, so the measured run pays for no page fault: its time is
    // the processor's work alone.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    runOnce(phase, job, table);
    res.warm = runOnce(phase, job, table);
    return write(STDOUT_FILENO, &res, sizeof res) == ssize_t(sizeof res) ? 0 : 1;
}

void element(std::string& out, const char* name, const std::string& value) {
    out += "    <";
    out += name;
    out += '>';
    out += value;
    out += "</";
    out += name;
    out += ">\n";
}

// A job of n records with every element filled.
void writeJob(const QString& path, int n) {
    static const char* const services[] = {"40096", "41300", "04162", "41491", "81019", "10014"};
    static const char* const cities[] = {"São Paulo", "Florianópolis", "Belém", "Maceió",
                                         "Ribeirão Preto"};
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qrx>\n";
    out.reserve(std::size_t(n) * 1900 + 64);
    for (int i = 0; i < n; ++i) {
        const std::string k = std::to_string(i);
        const std::string city = cities[i % 5];
        out += "  <objeto>\n";
        element(out, "tip_rel", "1");
        element(out, "rem_nom", "Livraria Pôr do Sol Comércio de Livros Ltda");
        element(out, "rem_log", "Rua Visconde de Pirajá");
        element(out, "rem_nro", "414");
        element(out, "rem_cpl", "Sala 1203");
        element(out, "rem_brr", "Ipanema");
        element(out, "rem_cid", "Rio de Janeiro");
        element(out, "rem_cep", "22410002");
        element(out, "rem_uf", "RJ");
        element(out, "rem_pais", "Brasil");
        element(out, "des_nom", "José da Conceição Araújo " + k);
        element(out, "des_log",
                i % 5 == 0 ? "Avenida Senador Antônio Carlos Magalhães de Figueiredo Júnior " + k
                           : "Rua das Laranjeiras " + k);
        element(out, "des_nro", std::to_string(i % 3000));
        element(out, "des_cpl", "Apto " + std::to_string(i % 90) + " Bloco C");
        element(out, "des_brr", "Jardim Paulistano");
        element(out, "des_cid", city);
        element(out, "des_uf", "SP");
        element(out, "des_cep", "0145" + std::to_string(1000 + i % 9000));
        element(out, "des_pais", "Brasil");
        element(out, "ect_reg", "SX" + std::to_string(10000000 + i) + "5BR");
        element(out, "ect_ARD", "AR" + std::to_string(10000000 + i) + "5BR");
        element(out, "ect_sigep", "9912345678");
        element(out, "ect_adc", i % 7 == 0 ? "025 mp" : "025 019");
        element(out, "ect_srv", services[i % 6]);
        element(out, "ect_vdc", "150,00");
        element(out, "ect_acb", "0,00");
        element(out, "vol_pes", std::to_string(100 + i % 30000));
        element(out, "vol_obs1", "Pedido " + k);
        element(out, "vol_obs2", "Frágil &amp; urgente");
        element(out, "vol_obs3", "Entregar em horário comercial");
        element(out, "vol_pos", "1");
        element(out, "vol_qtd", "1");
        element(out, "not_ser", "1");
        element(out, "not_num", k);
        element(out, "not_vlr", "150,00");
        element(out, "ctt_nro", i % 11 == 0 ? "0" : "9912345678");
        element(out, "ctt_car", "0067599079");
        element(out, "ctt_adm", "12345678");
        element(out, "ctt_der", "SPM");
        element(out, "lot_nom", "Lote 2026-12-17");
        element(out, "nom_acf", "AC Central do Rio de Janeiro");
        element(out, "kro_PNET", "01452001");
        element(out, "nomechancela", "Pôr do Sol Livros");
        element(out, "exe_ver", "2.3.0.0");
        element(out, "vol_dim", "12");
        element(out, "vol_dim2", "20");
        element(out, "vol_dim3", "30");
        element(out, "conteudo", "Livros e revistas");
        element(out, "cto_sms", "11987654321");
        element(out, "des_tel", "1130304050");
        element(out, "des_eml", "jose.araujo" + k + "@example.com.br");
        element(out, "urllumo", "http://lumo.example.com.br/lumo/");
        element(out, "usr", "livrariapordosol");
        element(out, "rem_id", "17");
        element(out, "con_id", "3");
        element(out, "car_id", "5");
        element(out, "ser_id", "2");
        element(out, "EtqSigla", "  SPM  ");
        out += "  </objeto>\n";
    }
    out += "</qrx>\n";
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(out.data(), qint64(out.size())) != qint64(out.size())) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--phase")
        return runPhase(argv[2], QFile::decodeName(argv[3]), QFile::decodeName(argv[4]));
    const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    if (n <= 0) {
        std::fprintf(stderr, "usage: %s [records] [repeats]\n", argv[0]);
        return 2;
    }
    QTemporaryDir dir;
    const QString job = dir.filePath("job.qrx");
    const QString table = dir.filePath("ImpQrx.csv");
    writeJob(job, n);
    const double mib = QFileInfo(job).size() / 1048576.0;

    const QByteArray jobPath = QFile::encodeName(job), tablePath = QFile::encodeName(table);
    struct Mode {
        Phase parse, parseDefault, convert, write, total;
    } modes[2];  // cold, warm
    int lineCount = 0;
    bool ok = true;
    for (int round = 0; round < repeats; ++round) {
        // The bare parse: pugixml loading the file with the conversion's options, and for
        // reference with pugixml's default options.
        const Result parse = inProcess("parse", jobPath, tablePath);
        const Result parseDefault = inProcess("parse-default", jobPath, tablePath);
        const Result convert = inProcess("convert", jobPath, tablePath);
        for (int m = 0; m < 2; ++m) {
            const Run& p = m ? parse.warm : parse.cold;
            const Run& d = m ? parseDefault.warm : parseDefault.cold;
            const Run& c = m ? convert.warm : convert.cold;
            ok = ok && p.ok && d.ok && c.ok;
            modes[m].parse.add(p.ms[0], p.rise[0], p.faults);
            modes[m].parseDefault.add(d.ms[0], d.rise[0], d.faults);
            modes[m].convert.add(c.ms[0], c.rise[0], c.faults);
            modes[m].write.add(c.ms[1], c.rise[1], 0);
            modes[m].total.add(c.ms[0] + c.ms[1], c.rise[2], c.faults);
            lineCount = c.lines;
        }
    }
    if (!ok || lineCount != n) {
        std::fprintf(stderr, "conversion failed: %d of %d lines\n", lineCount, n);
        return 1;
    }

    std::printf("records %d (job file %.1f MiB, ImpQrx.csv %.1f MiB), best of %d\n", n, mib,
                QFileInfo(table).size() / 1048576.0, repeats);
    const auto row = [n](const char* label, const Phase& p) {
        std::printf("  %-30s %9.2f ms %8.3f us/record  peak +%7ld KiB  %7ld faults\n", label, p.ms,
                    p.ms * 1000 / n, p.peakKiB, p.faults);
    };
    for (int m = 0; m < 2; ++m) {
        const Mode& mode = modes[m];
        std::printf(
            m ? "warm: same process, memory already mapped (no page faults): processor time\n"
              : "cold: first run in a new process, as a print job runs\n");
        row("pugixml load+parse", mode.parse);
        row("(pugixml default options)", mode.parseDefault);
        row("conversion (read, convert)", mode.convert);
        row("write ImpQrx.csv", mode.write);
        row("conversion + write", mode.total);
        std::printf(
            "  ratio (conversion + write) / parse = %.2f (goal <= 1.5); / default parse = %.2f\n",
            mode.total.ms / mode.parse.ms, mode.total.ms / mode.parseDefault.ms);
    }
    return 0;
}
