/*
 * Parses a version record laid out as VS_VERSIONINFO into its fixed part, its string tables and
 * its translations. TVersionInfo owns one VersionRecordParser; Load copies the bytes and hands
 * them to parse. parse clears the results, points data_ at the bytes and walks the block tree from
 * the root. Each read goes through block, which bounds a block inside its parent before taking its
 * key and value. On any error parse clears all three results and rethrows, so the getters give
 * defaults and empty lists after a failed Load.
 */
#include "core/VersionInfo.h"

#include <QtEndian>

#include "core/Error.h"

namespace {

constexpr quint32 fixedInfoSignature = 0xFEEF04BD;
// Byte size of the fixed part: thirteen 32-bit fields, which readFixed reads at offsets 0 to 48.
constexpr int fixedInfoSize = 52;
constexpr int headerSize = 6;  // wLength, wValueLength, wType

[[noreturn]] void damaged(const QString& why) {
    throw core::Error(QString("Registro de versão danificado: %1").arg(why));
}

// Rounds up to a multiple of 4, where values and child blocks start: 13 gives 16, and 16 stays 16.
int align4(int offset) { return (offset + 3) & ~3; }

}  // namespace

class VersionRecordParser {
  public:
    // Results of the last parse, read by TVersionInfo's getters.
    TVersionFixedInfo fixed;
    QList<TVersionStringTable> tables;
    QList<quint32> translations;

    // Parses the whole record; on failure the parser is left empty.
    void parse(const QByteArray& data) {
        fixed = {};
        tables.clear();
        translations.clear();
        // data_ points at the bytes only while the parse runs, and u16 and u32 read through it, so
        // they work only inside parseRecord.
        data_ = &data;
        try {
            parseRecord(data);
        } catch (...) {
            fixed = {};
            tables.clear();
            translations.clear();
            data_ = nullptr;
            throw;
        }
        data_ = nullptr;
    }

  private:
    void parseRecord(const QByteArray& data) {
        if (data.isEmpty()) throw core::Error("Registro de versão não encontrado");
        // wLength is 16 bits, so no root could describe a longer record.
        if (data.size() > 0xFFFF) damaged("mais longo do que um registro pode ser");
        // The root may end before the data does; bytes after it are never visited.
        const Block root = block(0, static_cast<int>(data.size()));
        if (root.key != "VS_VERSION_INFO")
            damaged(QString("chave desconhecida \"%1\"").arg(root.key));
        // valueBytes is checked too because a root of type 1 counts its length in 16-bit units,
        // which would double 52 to 104 bytes.
        if (root.valueLength != fixedInfoSize || root.valueBytes != fixedInfoSize)
            damaged("a parte fixa tem o tamanho errado");
        readFixed(root.valueStart);
        // Children with other keys are passed over, though block still checks their bounds.
        forEachChild(root, [this](const Block& child) {
            if (child.key == "StringFileInfo")
                readStringFileInfo(child);
            else if (child.key == "VarFileInfo")
                readVarFileInfo(child);
        });
    }

    // Offsets in bytes from the start of the data: the value runs from valueStart for valueBytes
    // bytes, and the children run from childrenStart up to end.
    struct Block {
        int start = 0, end = 0;  // end: start + wLength
        int valueLength = 0, type = 0;
        QString key;
        int valueStart = 0, valueBytes = 0;
        int childrenStart = 0;
    };

    quint16 u16(int at) const { return qFromLittleEndian<quint16>(data_->constData() + at); }
    quint32 u32(int at) const { return qFromLittleEndian<quint32>(data_->constData() + at); }

    // The block at start, which must lie within limit.
    Block block(int start, int limit) const {
        Block b;
        b.start = start;
        // The header's three words must fit before any of them is read.
        if (start + headerSize > limit) damaged("um bloco está cortado");
        const int length = u16(start);
        b.valueLength = u16(start + 2);
        b.type = u16(start + 4);
        // The minimum is the header plus the key's terminating 16-bit zero.
        if (length < headerSize + 2) damaged("um bloco é curto demais");
        if (start + length > limit) damaged("um bloco é mais longo do que o seu contêiner");
        if (b.type > 1) damaged("um bloco tem um tipo desconhecido");
        b.end = start + length;

        // The key is UTF-16 units up to a zero unit; a key that runs to the block's end without
        // one fails.
        int at = start + headerSize;
        bool terminated = false;
        for (; at + 2 <= b.end; at += 2) {
            const quint16 c = u16(at);
            if (c == 0) {
                terminated = true;
                at += 2;
                break;
            }
            b.key += QChar(c);
        }
        if (!terminated) damaged("uma chave não tem fim");

        b.valueStart = align4(at);
        // Type 1 marks a text value whose length counts 16-bit units: valueLength 6 gives 12
        // bytes.
        b.valueBytes = b.type == 1 ? b.valueLength * 2 : b.valueLength;
        // A zero-length value is not checked, so valueStart may lie up to 3 bytes past end;
        // childrenStart then lies at or past end and no child is read.
        if (b.valueBytes > 0 && b.valueStart + b.valueBytes > b.end)
            damaged(QString("o valor de \"%1\" é mais longo do que o seu bloco").arg(b.key));
        b.childrenStart = align4(b.valueStart + b.valueBytes);
        return b;
    }

    template <class Visit>
    void forEachChild(const Block& parent, Visit visit) const {
        // Each child is bounded by its parent's end. Because a block is at least 8 bytes long, at
        // always advances and the loop ends.
        for (int at = parent.childrenStart; at < parent.end;) {
            const Block child = block(at, parent.end);
            visit(child);
            at = align4(child.end);
        }
    }

    // A version's MS word holds major and minor and its LS word holds release and build, so MS
    // 0x00020003 and LS 0 give 2.3.0.0. The date takes MS from offset 44, then LS from 48.
    void readFixed(int at) {
        fixed.Signature = u32(at);
        if (fixed.Signature != fixedInfoSignature) damaged("assinatura inválida da parte fixa");
        fixed.StrucVersion = u32(at + 4);
        const quint32 fileMS = u32(at + 8), fileLS = u32(at + 12);
        const quint32 productMS = u32(at + 16), productLS = u32(at + 20);
        fixed.FileVersion = {quint16(fileMS >> 16), quint16(fileMS), quint16(fileLS >> 16),
                             quint16(fileLS)};
        fixed.ProductVersion = {quint16(productMS >> 16), quint16(productMS),
                                quint16(productLS >> 16), quint16(productLS)};
        fixed.FileFlagsMask = u32(at + 24);
        fixed.FileFlags = u32(at + 28);
        fixed.FileOS = u32(at + 32);
        fixed.FileType = u32(at + 36);
        fixed.FileSubtype = u32(at + 40);
        fixed.FileDate = (quint64(u32(at + 44)) << 32) | u32(at + 48);
    }

    // Takes the characters up to the first zero unit or the value's end; a zero-length value gives
    // an empty text.
    QString text(const Block& b) const {
        QString s;
        for (int at = b.valueStart; at + 2 <= b.valueStart + b.valueBytes; at += 2) {
            const quint16 c = u16(at);
            if (c == 0) break;
            s += QChar(c);
        }
        return s;
    }

    // Each child is one string table named by its key, and each grandchild is one key/value
    // string, kept in record order.
    void readStringFileInfo(const Block& info) {
        forEachChild(info, [this](const Block& table) {
            TVersionStringTable t;
            t.Name = table.key;
            forEachChild(table, [this, &t](const Block& s) {
                // A binary string fails the whole record rather than being skipped.
                if (s.type != 1) damaged(QString("a cadeia \"%1\" não é texto").arg(s.key));
                t.Strings << qMakePair(s.key, text(s));
            });
            tables << t;
        });
    }

    void readVarFileInfo(const Block& info) {
        forEachChild(info, [this](const Block& var) {
            if (var.key != "Translation") return;
            // Each translation is two 16-bit words, the first becoming the low half: words 0x0416
            // and 0x04E4 give 0x04E40416.
            if (var.valueBytes % 4 != 0) damaged("a tabela de traduções tem um tamanho inválido");
            for (int at = var.valueStart; at < var.valueStart + var.valueBytes; at += 4)
                translations << (quint32(u16(at)) | (quint32(u16(at + 2)) << 16));
        });
    }

    const QByteArray* data_ = nullptr;
};

// One parser lives as long as the object, and each Load reuses it.
TVersionInfo::TVersionInfo() : parser_(std::make_unique<VersionRecordParser>()) {}

TVersionInfo::~TVersionInfo() = default;

void TVersionInfo::Load(const QByteArray& resource) {
    // Parse a private copy so the parser never depends on the caller's buffer afterwards.
    const QByteArray stream(resource.constData(), resource.size());
    parser_->parse(stream);
}

const TVersionFixedInfo& TVersionInfo::GetFixedInfo() const { return parser_->fixed; }

const QList<TVersionStringTable>& TVersionInfo::StringTables() const { return parser_->tables; }

const QList<quint32>& TVersionInfo::Translations() const { return parser_->translations; }
