// The settings file reader and writer. Input: section NUL key NUL value NUL file-content.
//
// A write either is refused with core::Error, leaving the file byte for byte as it was, or
// afterwards the value reads back equal (trimmed, as every read is) and every other key of the
// file reads back as before.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/Error.h"
#include "core/IniFile.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

QByteArray trimmed(const QByteArray& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.mid(b, e - b);
}

bool same(const QByteArray& a, const QByteArray& b) {
    return trimmed(a).compare(trimmed(b), Qt::CaseInsensitive) == 0;
}

// The (section, key) pairs of the file: "[name]" lines open a section, "key=value" lines that
// are not comments (";") name a key of the section above them.
QList<QPair<QByteArray, QByteArray>> keysOf(const QByteArray& content) {
    QList<QPair<QByteArray, QByteArray>> keys;
    QByteArray section;
    bool inSection = false;
    qsizetype start = 0;
    while (start <= content.size()) {
        qsizetype end = start;
        while (end < content.size() && content[end] != '\n' && content[end] != '\r') ++end;
        const QByteArray t = trimmed(content.mid(start, end - start));
        if (t.size() >= 2 && t.startsWith('[') && t.endsWith(']')) {
            section = trimmed(t.mid(1, t.size() - 2));
            inSection = true;
        } else if (inSection && !t.startsWith(';') && t.contains('=')) {
            keys.append({section, trimmed(t.left(t.indexOf('=')))});
        }
        start = end + 1;
    }
    return keys;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir(QDir("/dev/shm").exists() ? "/dev/shm/fuzz-ini-XXXXXX"
                                                       : QDir::tempPath() + "/fuzz-ini-XXXXXX");
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype a = input.indexOf('\0');
    const qsizetype b = a < 0 ? -1 : input.indexOf('\0', a + 1);
    const qsizetype c = b < 0 ? -1 : input.indexOf('\0', b + 1);
    if (c < 0) return 0;
    const QByteArray section = input.left(a), key = input.mid(a + 1, b - a - 1),
                     value = input.mid(b + 1, c - b - 1), content = input.mid(c + 1);
    const QString path = dir.filePath("QRX.ini");
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) < 0)
            std::abort();
    }
    const auto keys = keysOf(content);
    const QByteArray missing("\x01missing");
    QList<QByteArray> before;
    {
        const core::IniFile ini(path);
        for (const auto& k : keys) before << ini.readValue(k.first, k.second, missing);
    }
    try {
        core::IniFile ini(path);
        ini.writeValue(section, key, value);
    } catch (const core::Error&) {
        if (readAll(path) != content) fail("refused write changed the file");
        return 0;
    }
    const core::IniFile after(path);
    if (after.readValue(section, key, missing) != trimmed(value)) fail("written value read back");
    for (int i = 0; i < keys.size(); ++i) {
        if (same(keys[i].first, section) && same(keys[i].second, key)) continue;
        if (after.readValue(keys[i].first, keys[i].second, missing) != before[i])
            fail("another key changed");
    }
    return 0;
}
