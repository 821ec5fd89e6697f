#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace core {

// The settings file: an INI text file of "[section]" lines and "key=value" lines, one key per
// line. Values are raw bytes (a stored scrambled password is not UTF-8); the QString calls
// convert through UTF-8.
//
// Each operation makes its own object, which reads the whole file when it is made (a missing
// file reads as empty; making the object creates nothing). Reads trim every byte of code 0-32
// at both ends of keys and values; sections and keys match without regard to ASCII letter case,
// and the first match counts. A UTF-8 byte-order mark at the start of the file is a mark, not
// part of the first line, and a write keeps it. Every write rewrites the file on disk at once
// and leaves every other line of the file as it was, byte for byte: a changed key keeps its
// place, a new key goes after the last key of its section, a new section goes at the end. New
// lines take the file's own line break (LF for a new file). A write first creates the file's
// directory (one level) when it is missing. Failures throw core::Error.
//
// The file and its journal are opened without waiting (a FIFO never blocks) and without
// following a link at their name; a link, FIFO, device, directory or a file over 1 MiB is
// unreadable and making the object throws. Such a journal is first set aside as a damaged one
// is, so the next object reads the file again.
//
// A save killed at any moment leaves the old or the new content readable; a save that fails
// (throws) leaves nothing that takes effect later. Normally the new file replaces the old one by
// a rename (QSaveFile). When only the file, not its directory, is writable, the file is rewritten
// in place; once it is open for writing, the whole new content is first kept in a journal in the
// user's state directory (journalPath()), removed once the file is written and synced, or once
// the write has failed. Making an object finishes a save that such a journal shows was cut
// short. A journal replays only when its header (length and SHA-256 of what follows) proves it
// whole: a damaged one, or one of the first format, which carried no check, is renamed to
// "<journal>.damaged" and the file is kept as it is.
class IniFile {
  public:
    // The program's settings file, ini/QRX.ini below the program directory, worked out now.
    IniFile();
    explicit IniFile(const QString& path);

    static QString settingsPath();
    // Where an in-place save of the file at this path keeps the new content until it is done:
    // $XDG_STATE_HOME (else ~/.local/state) + "/printcenter/settings-journal/" + a hash of the
    // absolute path.
    static QString journalPath(const QString& path);
    const QString& path() const { return path_; }

    // A journal's bytes: "printcenter-settings-journal 2", the length of the body in decimal and
    // the body's SHA-256 in lower-case hex, one line each; then the body, the file's absolute
    // path, a line break and the new content.
    static QByteArray makeJournal(const QString& absolutePath, const QByteArray& content);
    enum class JournalCheck {
        Whole,      // *content holds the new content of the file at absolutePath
        Damaged,    // not provably whole: never replayed
        OtherFile,  // whole, but of another file: left alone
    };
    static JournalCheck checkJournal(const QByteArray& journal, const QString& absolutePath,
                                     QByteArray* content);

    // The trimmed value, or def when the section or key is missing (an empty value is a value).
    QByteArray readValue(const QByteArray& section, const QByteArray& key,
                         const QByteArray& def = {}) const;
    QString readString(const QString& section, const QString& key, const QString& def = {}) const;

    // A value holding CR or LF, or a key holding "=" or either, or starting with ";" or "[",
    // would not read back as written: such a write is refused with core::Error and the file
    // stays as it was.
    void writeValue(const QByteArray& section, const QByteArray& key, const QByteArray& value);
    void writeString(const QString& section, const QString& key, const QString& value);

  private:
    struct Line {
        QByteArray text;  // without its line break
        QByteArray brk;   // "\n", "\r\n", "\r" or "" for a last line without one
    };
    int findSection(const QByteArray& section) const;  // index of its header line, or -1
    bool lookup(const QByteArray& section, const QByteArray& key, QByteArray* value) const;
    int findKey(int header, const QByteArray& key) const;  // index of its line, or -1
    void parse(const QByteArray& data);
    void save() const;
    void saveInPlace(const QByteArray& data) const;
    void removeLeftovers() const;

    QString path_;
    mutable QByteArray disk_;  // what the file holds as far as this object knows
    QList<Line> lines_;
    QByteArray newline_ = "\n";
    bool bom_ = false;  // the file began with a UTF-8 byte-order mark
};

}  // namespace core
