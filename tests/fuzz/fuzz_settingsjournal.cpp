// The settings journal reader. Input: the bytes of a journal left beside a settings file.
//
// Only a journal that its header proves whole is replayed, and such a journal has exactly one
// form; any content round-trips through a journal; every cut or changed byte of a whole journal
// is found out. On disk, a whole journal completes the file and goes; a damaged one leaves the
// file as it was and is put aside byte for byte; one of another file is left alone.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/IniFile.h"

namespace {

using Check = core::IniFile::JournalCheck;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir(QDir("/dev/shm").exists() ? "/dev/shm/fuzz-journal-XXXXXX"
                                                       : QDir::tempPath() + "/fuzz-journal-XXXXXX");
    static const bool stateSet = qputenv("XDG_STATE_HOME", dir.filePath("state").toLocal8Bit());
    (void)stateSet;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString path = dir.filePath("ini/QRX.ini");
    const QString absolute = QFileInfo(path).absoluteFilePath();

    QByteArray content;
    const Check check = core::IniFile::checkJournal(input, absolute, &content);
    if (check == Check::Whole && core::IniFile::makeJournal(absolute, content) != input)
        fail("a whole journal in another form");

    const QByteArray made = core::IniFile::makeJournal(absolute, input);
    QByteArray back;
    if (core::IniFile::checkJournal(made, absolute, &back) != Check::Whole || back != input)
        fail("content does not round-trip");
    if (core::IniFile::checkJournal(made, absolute + ".other", &back) != Check::OtherFile)
        fail("a journal of another file taken");
    const qsizetype at = qsizetype((size ? data[0] * 7919u + data[size - 1] : 0u) % made.size());
    if (core::IniFile::checkJournal(made.left(at), absolute, &back) != Check::Damaged)
        fail("a journal cut short taken");
    QByteArray changed = made;
    changed[at] = char(changed[at] ^ (1 + (size ? data[size - 1] % 255 : 0)));
    if (core::IniFile::checkJournal(changed, absolute, &back) != Check::Damaged)
        fail("a changed journal taken");

    // The reader itself, with a journal on disk beside a settings file: the input, and the
    // whole journal that carries the input as content.
    const QByteArray old = "[S]\nk=old\n";
    const QString journal = core::IniFile::journalPath(path);
    QDir().mkpath(dir.filePath("ini"));
    QDir().mkpath(QFileInfo(journal).absolutePath());
    auto onDisk = [&](const QByteArray& bytes, Check expected, const QByteArray& replayed) {
        writeAll(path, old);
        writeAll(journal, bytes);
        { core::IniFile ini(path); }
        const QByteArray file = readAll(path);
        switch (expected) {
            case Check::Whole:
                if (file != replayed || QFile::exists(journal))
                    fail("a whole journal not completed");
                break;
            case Check::Damaged:
                if (file != old) fail("a damaged journal replayed");
                if (QFile::exists(journal) || readAll(journal + ".damaged") != bytes)
                    fail("a damaged journal not put aside whole");
                break;
            case Check::OtherFile:
                if (file != old || readAll(journal) != bytes)
                    fail("another file's journal touched");
                break;
        }
        QFile::remove(journal);
        QFile::remove(journal + ".damaged");
    };
    onDisk(input, check, content);
    onDisk(made, Check::Whole, input);
    return 0;
}
