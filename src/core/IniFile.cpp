#include "core/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "core/Error.h"
#include "core/ProgramDir.h"

namespace core {

namespace {

bool isBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

QByteArray trimmed(const QByteArray& s) {
    qsizetype begin = 0, end = s.size();
    while (begin < end && isBlank(s[begin])) ++begin;
    while (end > begin && isBlank(s[end - 1])) --end;
    return s.mid(begin, end - begin);
}

bool sameName(const QByteArray& a, const QByteArray& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// "[name]" once trimmed: the section's name, trimmed; otherwise a null array.
QByteArray sectionName(const QByteArray& line) {
    const QByteArray t = trimmed(line);
    if (t.size() >= 2 && t.startsWith('[') && t.endsWith(']')) {
        const QByteArray name = trimmed(t.mid(1, t.size() - 2));
        return name.isNull() ? QByteArray("") : name;
    }
    return QByteArray();
}

bool isComment(const QByteArray& t) { return t.startsWith(';'); }

// A "key=value" line: its trimmed key; a null array for any other line.
QByteArray keyOf(const QByteArray& line) {
    const QByteArray t = trimmed(line);
    const qsizetype eq = t.indexOf('=');
    if (eq < 0 || isComment(t)) return QByteArray();
    const QByteArray key = trimmed(t.left(eq));
    return key.isNull() ? QByteArray("") : key;
}

}  // namespace

QString IniFile::settingsPath() { return programDir() + "ini/QRX.ini"; }

IniFile::IniFile() : IniFile(settingsPath()) {}

IniFile::IniFile(const QString& path) : path_(path) {
    QFile file(path_);
    if (!file.exists()) return;
    if (QFileInfo(path_).isDir() || !file.open(QIODevice::ReadOnly))
        throw Error(QString("Unable to read settings file \"%1\": %2")
                        .arg(QDir::toNativeSeparators(path_), file.errorString().isEmpty()
                                                                  ? "it is a directory"
                                                                  : file.errorString()));
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(QString("Unable to read settings file \"%1\": %2")
                        .arg(QDir::toNativeSeparators(path_), file.errorString()));

    bool newlineSeen = false;
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype end = start;
        while (end < data.size() && data[end] != '\n' && data[end] != '\r') ++end;
        Line line{data.mid(start, end - start), QByteArray()};
        if (end < data.size()) {
            const bool crlf = data[end] == '\r' && end + 1 < data.size() && data[end + 1] == '\n';
            line.brk = crlf ? QByteArray("\r\n") : QByteArray(1, data[end]);
            if (!newlineSeen) {
                newline_ = line.brk;
                newlineSeen = true;
            }
            end += line.brk.size();
        }
        lines_ << line;
        start = end;
    }
}

int IniFile::findSection(const QByteArray& section) const {
    const QByteArray wanted = trimmed(section);
    for (int i = 0; i < lines_.size(); ++i) {
        const QByteArray name = sectionName(lines_[i].text);
        if (!name.isNull() && sameName(name, wanted)) return i;
    }
    return -1;
}

int IniFile::findKey(int header, const QByteArray& key) const {
    const QByteArray wanted = trimmed(key);
    for (int i = header + 1; i < lines_.size(); ++i) {
        if (!sectionName(lines_[i].text).isNull()) break;
        const QByteArray k = keyOf(lines_[i].text);
        if (!k.isNull() && sameName(k, wanted)) return i;
    }
    return -1;
}

bool IniFile::lookup(const QByteArray& section, const QByteArray& key, QByteArray* value) const {
    const int header = findSection(section);
    const int at = header < 0 ? -1 : findKey(header, key);
    if (at < 0) return false;
    const QByteArray t = trimmed(lines_[at].text);
    *value = trimmed(t.mid(t.indexOf('=') + 1));
    return true;
}

QByteArray IniFile::readValue(const QByteArray& section, const QByteArray& key,
                              const QByteArray& def) const {
    QByteArray value;
    return lookup(section, key, &value) ? value : def;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const {
    QByteArray value;
    return lookup(section.toUtf8(), key.toUtf8(), &value) ? QString::fromUtf8(value) : def;
}

void IniFile::writeValue(const QByteArray& section, const QByteArray& key,
                         const QByteArray& value) {
    auto breaksLines = [](const QByteArray& s) { return s.contains('\n') || s.contains('\r'); };
    // A key line that begins with ';' reads as a comment, one that begins with '[' can read as
    // a section header: such a key could never be read back.
    const QByteArray name = trimmed(key);
    if (breaksLines(section) || breaksLines(key) || key.contains('=') || name.isEmpty() ||
        name.startsWith(';') || name.startsWith('['))
        throw Error(QString("Invalid settings key \"%1\" in section \"%2\"")
                        .arg(QString::fromUtf8(key), QString::fromUtf8(section)));
    if (breaksLines(value))
        throw Error(QString("The value of the setting \"%1\" holds a line break")
                        .arg(QString::fromUtf8(key)));

    const QByteArray entry = name + '=' + value;
    const int header = findSection(section);
    if (header < 0) {
        // A new section at the end, after a blank line when the file has lines.
        if (!lines_.isEmpty()) {
            if (lines_.last().brk.isEmpty()) lines_.last().brk = newline_;
            if (!trimmed(lines_.last().text).isEmpty()) lines_ << Line{QByteArray(), newline_};
        }
        lines_ << Line{'[' + trimmed(section) + ']', newline_} << Line{entry, newline_};
    } else if (const int at = findKey(header, name); at >= 0) {
        lines_[at].text =
            keyOf(lines_[at].text) + '=' + value;  // keeps the key as the file spells it
    } else {
        // After the section's last key (or its header), before any blank or comment lines that
        // end the section.
        int last = header;
        for (int i = header + 1; i < lines_.size() && sectionName(lines_[i].text).isNull(); ++i)
            if (!keyOf(lines_[i].text).isNull()) last = i;
        if (lines_[last].brk.isEmpty()) lines_[last].brk = newline_;
        lines_.insert(last + 1, Line{entry, newline_});
    }
    save();
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    writeValue(section.toUtf8(), key.toUtf8(), value.toUtf8());
}

void IniFile::save() const {
    const QFileInfo info(path_);
    const QString dir = info.absolutePath();
    if (!QFileInfo(dir).isDir() && !QDir().mkdir(dir))
        throw Error(
            QString("Unable to create directory \"%1\"").arg(QDir::toNativeSeparators(dir)));

    QByteArray data;
    for (const Line& line : lines_) data += line.text + line.brk;
    QSaveFile file(path_);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw Error(QString("Unable to write settings file \"%1\": %2")
                        .arg(QDir::toNativeSeparators(path_), file.errorString()));
}

}  // namespace core
