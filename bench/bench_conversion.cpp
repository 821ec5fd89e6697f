// Job file conversion against the floor of reading the same file.
//
// Usage: bench_conversion [N[,N...]] [repeats]   (records, default 1000,100000; best of `repeats`,
//                                                 default 3)
//        bench_conversion --bad                  bad inputs: outcome and peak memory of each
//
// For a generated job of N records (every element filled, accented text, every fifth street
// longer than the 52-unit split) it prints:
//   - the floor: reading the file in blocks and scanning it for "<" (memchr), in the same process;
//   - the conversion (read, parse, build the lines into their temporary file) and the writing of
//     ImpQrx.csv from those lines, each with its page faults;
//   - their ratio to the floor and the peak resident memory above the process's steady state.
// Each phase process runs once cold (a fresh process, as a print job runs) and then warm (the
// same process again, memory already mapped: the processor's work alone). Best of the rounds.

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
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ProcessMemory.h"
#include "core/JobConverter.h"
#include "core/JobTable.h"

namespace {

// Peak resident memory since the mark, above the resident memory at the mark.
class MemoryMark {
  public:
    // The members initialize in declaration order, so the resident size is read first and the peak
    // is cleared after it; the new high-water mark then starts at about base_.
    MemoryMark() : base_(bench::statusKiB("VmRSS")), reset_(bench::resetPeak()) {}
    // Peak minus the size at the mark, e.g. VmHWM 23,500 KiB over a base of 20,000 KiB gives
    // 3,500; -1 when the peak could not be reset, because VmHWM would then still hold an older,
    // unrelated peak.
    long rise() const {
        if (!reset_) return -1;
        return bench::statusKiB("VmHWM") - base_;
    }

  private:
    // Must stay declared before reset_; swapping the two would clear the peak before the base is
    // read.
    long base_;
    bool reset_;
};

// Minor faults of the whole process so far; measure subtracts a reading taken before the step from
// one taken after it.
long minorFaults() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_minflt;
}

// Nanoseconds to milliseconds, e.g. 1,500,000 ns gives 1.5.
double msSince(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// One measured step.
struct Step {
    double ms = 0;
    // -1 when MemoryMark could not reset the peak.
    long riseKiB = 0;
    long faults = 0;
};

// A step measured: time, peak memory above the resident memory before it, page faults.
template <class F>
Step measure(F&& f) {
    // The fault count is taken first and the timer started last, so the /proc reads of MemoryMark
    // count as faults but not as time.
    const long faults = minorFaults();
    const MemoryMark mark;
    QElapsedTimer timer;
    timer.start();
    f();
    Step s;
    // Time is read right after f returns, before rise() reads /proc again.
    s.ms = msSince(timer);
    s.riseKiB = mark.rise();
    s.faults = minorFaults() - faults;
    return s;
}

// What one phase process reports: its first run, then a warm run.
struct Run {
    // Run and Result cross a pipe as raw bytes between two processes of the same binary, so they
    // must stay plain values: a member that owns memory, such as a QString, would arrive as a
    // dangling pointer.
    bool ok = false;
    qint64 lines = 0;
    Step floor, convert, write;
};
// cold is the first run of a fresh process; warm is the third run of that same process.
struct Result {
    Run cold, warm;
};

// The three steps run in order and share state: convert fills lines, write saves them, and the
// count is taken at the end.
Run runOnce(const QString& job, const QString& table) {
    Run run;
    run.floor = measure([&] {
        QFile f(job);
        // Unbuffered lets read() go straight into block without another copy in QFile; if open
        // fails the floor only times the failed attempt.
        if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return;
        // Static, so the 64 KiB buffer is off the stack and reused by every run.
        static char block[1 << 16];
        qint64 n = 0, count = 0;
        // Each memchr searches from p to the end of the bytes just read and p steps past each hit,
        // e.g. a block "a<b<" of 4 bytes counts 2.
        while ((n = f.read(block, sizeof block)) > 0)
            for (const char* p = block;
                 (p = static_cast<const char*>(std::memchr(p, '<', std::size_t(block + n - p))));
                 ++p)
                ++count;
        // Only an empty or unreadable job, or one without markup, leaves the count at zero.
        if (count == 0) std::fprintf(stderr, "no markup\n");
    });
    core::JobLines lines;
    core::PerJobValues values;
    // lines and values live outside the lambda so the write step can use what the conversion
    // built.
    run.convert = measure([&] { run.ok = core::convertJobFile(job, lines, values); });
    run.write = measure([&] {
        // Every run writes the same path, so the previous run's table is removed first.
        QFile::remove(table);
        lines.saveTo(table);
    });
    run.lines = lines.count();
    return run;
}

// Runs the phases in a new process of this program ("--phase JOB TABLE") that reports its
// result as raw bytes on a pipe: each starts from a fresh heap, as the conversion of a job does.
Result inProcess(const QByteArray& job, const QByteArray& table) {
    int fds[2];
    // Without a pipe there is nothing to report through, so the whole benchmark stops.
    if (pipe(fds) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, where runPhase writes its Result.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // The child has no use for the read end.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char self[] = "/proc/self/exe";
    char flag[] = "--phase";
    // posix_spawn takes non-const char*, hence the writable copies.
    QByteArray jobArg = job, tableArg = table;
    char* args[] = {self, flag, jobArg.data(), tableArg.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so read() returns early with end of file if the child exits
    // without writing.
    close(fds[1]);
    Result r;
    // A short read leaves r partly overwritten, so cold.ok is forced false; warm.ok then keeps
    // whatever the partial bytes or the default gave.
    if (spawned != 0 || read(fds[0], &r, sizeof r) != ssize_t(sizeof r)) r.cold.ok = false;
    close(fds[0]);
    int status = 0;
    // Reaps the child; there is no child to wait for when the spawn failed.
    if (spawned == 0) waitpid(pid, &status, 0);
    return r;
}

int runPhase(const QString& job, const QString& table) {
    Result res;
    res.cold = runOnce(job, table);
    // The discarded middle run settles the heap and mappings, so the warm run measures processor
    // work alone.
    runOnce(job, table);  // maps the memory the warm run uses
    res.warm = runOnce(job, table);
    // Exit status 0 only when the whole Result reached the pipe.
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

// One record with every element filled.
void appendRecord(std::string& out, long i) {
    // Indexed by i % 6 and i % 5, so records cycle through the lists.
    static const char* const services[] = {"40096", "41300", "04162", "41491", "81019", "10014"};
    static const char* const cities[] = {"São Paulo", "Florianópolis", "Belém", "Maceió",
                                         "Ribeirão Preto"};
    const std::string k = std::to_string(i);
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
    element(out, "des_cid", cities[i % 5]);
    element(out, "des_uf", "SP");
    // 1000 + i % 9000 always has four digits, so the code has eight, e.g. i = 12 gives "01451012".
    element(out, "des_cep", "0145" + std::to_string(1000 + i % 9000));
    element(out, "des_pais", "Brasil");
    // 10000000 + i keeps eight digits for i below 90,000,000.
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

// Writes a file from pieces that `next` appends to a buffer (false when done); the buffer is
// written out whenever it passes 1 MiB, so the generator's memory stays small.
template <class Next>
void writeFile(const QString& path, Next next) {
    // Opening failure ends the program, since no benchmark can run without its input file.
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    std::string out;
    for (bool more = true; more;) {
        more = next(out);
        // The last piece is written even when small, because the flush also triggers on !more; a
        // first call that returns false writes everything in one go.
        if (out.size() >= (1u << 20) || !more) {
            if (f.write(out.data(), qint64(out.size())) != qint64(out.size())) std::exit(1);
            out.clear();
        }
    }
}

void writeJob(const QString& path, long n) {
    // i = -1 writes the header, 0 to n-1 the records and n the closing tag; ++i <= n makes n + 2
    // calls, e.g. n = 2 calls with i = -1, 0, 1, 2.
    long i = -1;
    writeFile(path, [&](std::string& out) {
        if (i < 0)
            out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qrx>\n";
        else if (i < n)
            appendRecord(out, i);
        else
            out += "</qrx>\n";
        return ++i <= n;
    });
}

int benchmark(const QList<long>& counts, int repeats) {
    // The temporary directory, and the job and table in it, are removed when benchmark returns.
    QTemporaryDir dir;
    const QString job = dir.filePath("job.qrx");
    const QString table = dir.filePath("ImpQrx.csv");
    // Paths go to the child as native file-name bytes, which main decodes with QFile::decodeName.
    const QByteArray jobPath = QFile::encodeName(job), tablePath = QFile::encodeName(table);
    std::printf(
        "Job conversion: time, ratio to the floor (read + memchr for '<'), peak memory above\n"
        "the steady state (goals: flat, < 16 MiB; 1,000,000 records < 8 s in a fresh process)\n");
    for (const long n : counts) {
        writeJob(job, n);
        const double mib = QFileInfo(job).size() / 1048576.0;
        // best[0] collects cold runs and best[1] warm ones; the huge start times let the first
        // round's times replace them.
        Run best[2];
        for (Run& b : best) b.floor.ms = b.convert.ms = b.write.ms = 1e300;
        bool ok = true;
        qint64 lines = 0;
        for (int round = 0; round < repeats; ++round) {
            const Result r = inProcess(jobPath, tablePath);
            for (int m = 0; m < 2; ++m) {
                const Run& run = m ? r.warm : r.cold;
                // One failed run in any round makes the whole count fail.
                ok = ok && run.ok;
                lines = run.lines;
                Run& b = best[m];
                // Best time of each step; the largest memory rise seen.
                for (auto [dst, src] :
                     {std::pair{&b.floor, &run.floor}, std::pair{&b.convert, &run.convert},
                      std::pair{&b.write, &run.write}}) {
                    // The rise is saved before *dst = *src, which would otherwise replace it with
                    // the faster run's rise; faults always follow the best time.
                    const long rise = std::max(dst->riseKiB, src->riseKiB);
                    if (src->ms < dst->ms) *dst = *src;
                    dst->riseKiB = rise;
                }
            }
        }
        // The conversion yields one line per record, so the count must equal n.
        if (!ok || lines != n) {
            std::fprintf(stderr, "conversion failed: %lld of %ld lines\n", lines, n);
            return 1;
        }
        // The table size is that of the last run's ImpQrx.csv.
        std::printf("\nrecords %ld (job file %.1f MiB, ImpQrx.csv %.1f MiB), best of %d\n", n, mib,
                    QFileInfo(table).size() / 1048576.0, repeats);
        for (int m = 0; m < 2; ++m) {
            const Run& b = best[m];
            std::printf(m ? " warm (same process again, memory mapped):\n"
                          : " fresh process (as a print job runs):\n");
            const auto row = [n](const char* label, const Step& s) {
                // us/record is ms * 1000 / n, e.g. 250 ms over 100,000 records gives 2.5.
                std::printf("  %-28s %9.1f ms %7.3f us/record  peak +%6ld KiB  %8ld faults\n",
                            label, s.ms, s.ms * 1000 / n, s.riseKiB, s.faults);
            };
            row("floor (read + memchr '<')", b.floor);
            row("conversion", b.convert);
            row("write ImpQrx.csv", b.write);
            // Both ratios divide by the floor of the same mode, cold by cold and warm by warm.
            std::printf("  conversion / floor = %.1f   (conversion + write) / floor = %.1f\n",
                        b.convert.ms / b.floor.ms, (b.convert.ms + b.write.ms) / b.floor.ms);
        }
        std::fflush(stdout);
    }
    return 0;
}

// ---- Bad inputs -------------------------------------------------------------------------------

std::string validRecord() {
    // Record 1 takes the short street and the regular values at i % 7 and i % 11.
    std::string r;
    appendRecord(r, 1);
    return r;
}

// Converts one file in a child process and prints its outcome and peak memory rise.
int runBadOne(const QString& path) {
    // Runs in a child spawned by badInputs, so an out-of-memory kill or crash ends only this case.
    core::JobLines lines;
    core::PerJobValues values;
    bool ok = false;
    QElapsedTimer timer;
    timer.start();
    // Prints the outcome, the lines built so far and the rise whatever convertJobFile returned.
    const Step s = measure([&] { ok = core::convertJobFile(path, lines, values); });
    std::printf("  %-44s %-5s %8lld lines %9.1f ms  peak +%6ld KiB\n",
                qPrintable(QFileInfo(path).fileName()), ok ? "true" : "false", lines.count(), s.ms,
                s.riseKiB);
    return 0;
}

// Each case is written to a file, converted in a fresh child with "--bad-one", and the file is
// then removed.
int badInputs(const QString& self, bool big) {
    QTemporaryDir dir;
    const std::string rec = validRecord();
    struct Case {
        const char* name;
        std::function<void(const QString&)> write;
    };
    // The text is captured by value so the writer outlives the call; returning false at once
    // writes the text in a single piece.
    const auto simple = [](const std::string& text) {
        return [text](const QString& path) {
            writeFile(path, [&](std::string& out) {
                out = text;
                return false;
            });
        };
    };
    // The billion-laughs case nests ten references per level, so a9 would expand to 10^9 copies of
    // a 15-character string, about 15 GB.
    std::vector<Case> cases = {
        {"raw-ampersand", simple("<qrx>" + rec + rec + "<x>Silva & Cia</x></qrx>")},
        {"cut-in-a-record", simple("<qrx>" + rec + rec.substr(0, rec.size() / 2))},
        {"billion-laughs",
         simple("<?xml version=\"1.0\"?><!DOCTYPE qrx [<!ENTITY a0 \"laughlaughlaugh\">"
                "<!ENTITY a1 \"&a0;&a0;&a0;&a0;&a0;&a0;&a0;&a0;&a0;&a0;\">"
                "<!ENTITY a2 \"&a1;&a1;&a1;&a1;&a1;&a1;&a1;&a1;&a1;&a1;\">"
                "<!ENTITY a3 \"&a2;&a2;&a2;&a2;&a2;&a2;&a2;&a2;&a2;&a2;\">"
                "<!ENTITY a4 \"&a3;&a3;&a3;&a3;&a3;&a3;&a3;&a3;&a3;&a3;\">"
                "<!ENTITY a5 \"&a4;&a4;&a4;&a4;&a4;&a4;&a4;&a4;&a4;&a4;\">"
                "<!ENTITY a6 \"&a5;&a5;&a5;&a5;&a5;&a5;&a5;&a5;&a5;&a5;\">"
                "<!ENTITY a7 \"&a6;&a6;&a6;&a6;&a6;&a6;&a6;&a6;&a6;&a6;\">"
                "<!ENTITY a8 \"&a7;&a7;&a7;&a7;&a7;&a7;&a7;&a7;&a7;&a7;\">"
                "<!ENTITY a9 \"&a8;&a8;&a8;&a8;&a8;&a8;&a8;&a8;&a8;&a8;\">]>"
                "<qrx>" +
                rec + "<objeto><rem_nom>&a9;</rem_nom></objeto></qrx>")},
        {"external-dtd-and-entity",
         simple("<!DOCTYPE qrx SYSTEM \"/dev/zero\" [<!ENTITY e SYSTEM \"/dev/zero\">]><qrx>" +
                rec + "<objeto><rem_nom>&e;</rem_nom></objeto></qrx>")},
        {"deep-nesting-100MB",
         [&](const QString& path) {
             long i = 0;
             writeFile(path, [&](std::string& out) {
                 // Each call appends 4,096 "<a>", 12,288 bytes; 104,857,600 / 12,288 is 8,533
                 // calls, about 100 MiB of tags never closed.
                 if (i == 0) out += "<qrx>" + rec + "<objeto><rem_nom>";
                 for (int k = 0; k < 4096; ++k) out += "<a>";
                 return ++i < 100L * 1024 * 1024 / (3 * 4096);
             });
         }},
        {"value-of-100MB",
         [&](const QString& path) {
             long i = 0;
             writeFile(path, [&](std::string& out) {
                 if (i == 0) out += "<qrx>" + rec + "<objeto><vol_obs1>";
                 // Calls with i = 0 to 99 append 1 MiB each and the call with i = 100 closes the
                 // value, so 101 calls in all.
                 if (i < 100) out.append(1 << 20, 'x');
                 if (i == 100) out += "</vol_obs1></objeto>" + rec + "</qrx>";
                 return ++i <= 100;
             });
         }},
        {"comment-of-100MB",
         [&](const QString& path) {
             long i = 0;
             writeFile(path, [&](std::string& out) {
                 if (i == 0) out += "<qrx>" + rec + "<!--";
                 // The same 100 MiB layout as the value case, inside a comment instead.
                 if (i < 100) out.append(1 << 20, 'x');
                 if (i == 100) out += "-->" + rec + "</qrx>";
                 return ++i <= 100;
             });
         }},
    };
    // Only with "--bad --big", since this case writes a file of about 2 GiB.
    if (big)
        cases.push_back({"job-of-2GB", [&](const QString& path) {
                             // About 1.1 million well-formed records: it converts whole.
                             long i = -1;
                             // Records vary in length with i, so n sized from record 1 only
                             // approximates 2 GiB.
                             const long n = 2L * 1024 * 1024 * 1024 / long(rec.size());
                             writeFile(path, [&](std::string& out) {
                                 if (i < 0)
                                     out += "<qrx>\n";
                                 else if (i < n)
                                     appendRecord(out, i);
                                 else
                                     out += "</qrx>\n";
                                 return ++i <= n;
                             });
                         }});
    std::printf("Bad inputs: conversion result, lines, time, peak memory above the steady state\n");
    // The child inherits this stdout; flushing before each spawn keeps the parent's lines ahead of
    // the child's.
    std::fflush(stdout);
    for (const Case& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".qrx");
        c.write(path);
        QByteArray selfPath = QFile::encodeName(self), flag = "--bad-one",
                   file = QFile::encodeName(path);
        char* args[] = {selfPath.data(), flag.data(), file.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, selfPath.constData(), nullptr, nullptr, args, environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            // Not exiting normally means a signal ended the child, e.g. a crash or an
            // out-of-memory kill.
            if (!WIFEXITED(status)) std::printf("  %-44s crashed\n", c.name);
        }
        std::fflush(stdout);
        // Removed before the next case, so at most one large input sits on disk at a time.
        QFile::remove(path);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // "--phase" and "--bad-one" are the child modes started by inProcess and badInputs.
    if (argc == 4 && std::string(argv[1]) == "--phase")
        return runPhase(QFile::decodeName(argv[2]), QFile::decodeName(argv[3]));
    if (argc == 3 && std::string(argv[1]) == "--bad-one")
        return runBadOne(QFile::decodeName(argv[2]));
    if (argc >= 2 && std::string(argv[1]) == "--bad")
        return badInputs("/proc/self/exe", argc > 2 && std::string(argv[2]) == "--big");
    QList<long> counts = {1000, 100000};
    if (argc > 1) {
        counts.clear();
        // toLong gives 0 for text that is not a number, e.g. "1000,x" yields 0, which the check
        // below turns into the usage message.
        for (const QString& s : QString::fromLatin1(argv[1]).split(',')) counts << s.toLong();
    }
    // atoi gives 0 for text that is not a number, raised to one round.
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    for (const long n : counts)
        if (n <= 0) {
            std::fprintf(stderr, "usage: %s [N[,N...]] [repeats] | --bad [--big]\n", argv[0]);
            return 2;
        }
    return benchmark(counts, repeats);
}
