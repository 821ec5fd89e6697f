#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <array>
#include <memory>

// The fixed part of a version record (VS_FIXEDFILEINFO). Versions are major, minor, release,
// build.
struct TVersionFixedInfo {
    quint32 Signature = 0;
    quint32 StrucVersion = 0;
    std::array<quint16, 4> FileVersion{};
    std::array<quint16, 4> ProductVersion{};
    quint32 FileFlagsMask = 0;
    quint32 FileFlags = 0;
    quint32 FileOS = 0;
    quint32 FileType = 0;
    quint32 FileSubtype = 0;
    quint64 FileDate = 0;
};

// One string table of a version record: its name (language and code page as eight hex digits,
// e.g. "041604E4") and its key/value pairs in record order.
struct TVersionStringTable {
    QString Name;
    QList<QPair<QString, QString>> Strings;
};

class VersionRecordParser;

// Reads a version record in the published VS_VERSIONINFO layout (little-endian, UTF-16 keys,
// blocks on 32-bit boundaries). Every length is checked against its enclosing block, so a
// damaged record fails with core::Error and never reads outside the data.
class TVersionInfo {
  public:
    TVersionInfo();
    ~TVersionInfo();
    TVersionInfo(const TVersionInfo&) = delete;
    TVersionInfo& operator=(const TVersionInfo&) = delete;

    // Parses the whole record (a version resource's bytes); throws core::Error when it is
    // missing or damaged. The bytes are not kept.
    void Load(const QByteArray& resource);

    // The record's fixed part, owned by this object; valid after a successful Load.
    const TVersionFixedInfo& GetFixedInfo() const;
    // The rest of the record, which the program carries but does not use.
    const QList<TVersionStringTable>& StringTables() const;
    const QList<quint32>& Translations() const;  // low word language, high word code page

    // The running program's own version record (type 16, identifier 1), built into it.
    static QByteArray ownRecord();

  private:
    std::unique_ptr<VersionRecordParser> parser_;
};
