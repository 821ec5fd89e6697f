#include "core/JobConverter.h"

#include <expat.h>
#include <unistd.h>

#include <QByteArrayView>
#include <QFile>
#include <QLatin1String>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/Error.h"
#include "core/ServiceTable.h"

namespace core {

namespace {

// ---- Encoding -------------------------------------------------------------------------------

// The first characters of the document as ASCII (anything else stops the text), enough to hold
// an XML declaration.
QByteArray asciiHead(const char* p, qsizetype size, JobEncoding enc) {
    constexpr qsizetype kMax = 512;
    QByteArray head;
    const int unit = enc == JobEncoding::Utf8 ? 1 : 2;
    for (qsizetype i = 0; i + unit <= size && head.size() < kMax; i += unit) {
        unsigned code = static_cast<uchar>(p[i]);
        if (enc == JobEncoding::Utf16LE) code |= static_cast<uchar>(p[i + 1]) << 8;
        if (enc == JobEncoding::Utf16BE) code = code << 8 | static_cast<uchar>(p[i + 1]);
        if (code == 0 || code > 127) break;
        head += static_cast<char>(code);
    }
    return head;
}

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The encoding name of the XML declaration at the start of head; empty when there is no
// declaration or it names no encoding.
QByteArray declaredEncoding(const QByteArray& head) {
    if (!head.startsWith("<?xml") || head.size() < 6 || !isXmlSpace(head[5])) return {};
    const qsizetype end = head.indexOf("?>");
    const QByteArray decl = head.left(end < 0 ? head.size() : end);
    qsizetype i = decl.indexOf("encoding");
    if (i < 0) return {};
    i += 8;
    while (i < decl.size() && isXmlSpace(decl[i])) ++i;
    if (i >= decl.size() || decl[i] != '=') return {};
    ++i;
    while (i < decl.size() && isXmlSpace(decl[i])) ++i;
    if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return {};
    const char quote = decl[i++];
    const qsizetype close = decl.indexOf(quote, i);
    if (close < 0) return {};
    return decl.mid(i, close - i);
}

bool isLatin1Name(const QByteArray& name) {
    // ISO-8859-1 and its registered aliases.
    static const char* const names[] = {"ISO-8859-1", "ISO_8859-1", "ISO_8859-1:1987",
                                        "iso-ir-100", "latin1",     "l1",
                                        "IBM819",     "CP819",      "csISOLatin1"};
    for (const char* n : names)
        if (name.compare(n, Qt::CaseInsensitive) == 0) return true;
    return false;
}

bool isUtf16Name(const QByteArray& name) {
    return name.compare("UTF-16", Qt::CaseInsensitive) == 0 ||
           name.compare("UTF-16LE", Qt::CaseInsensitive) == 0 ||
           name.compare("UTF-16BE", Qt::CaseInsensitive) == 0;
}

// ---- Record elements ------------------------------------------------------------------------

// The elements a record is read for; the enum value is the slot of the element.
// clang-format off
enum Slot {
    ect_adc, ect_srv, tip_rel, rem_nom, rem_log, rem_nro, rem_cpl, rem_brr, rem_cid, rem_cep,
    rem_uf, rem_pais, des_nom, des_log, des_nro, des_cpl, des_brr, des_cid, des_uf, des_cep,
    des_pais, ect_reg, ect_ARD, ect_sigep, ect_vdc, ect_acb, vol_pes, vol_obs1, vol_obs2,
    vol_obs3, vol_pos, vol_qtd, not_ser, not_num, not_vlr, ctt_nro, ctt_car, ctt_adm, ctt_der,
    lot_nom, nom_acf, kro_PNET, exe_ver,
    kRequiredCount,  // the slots above are required
    nomechancela = kRequiredCount, vol_dim, vol_dim2, vol_dim3, conteudo, cto_sms, des_tel,
    des_eml, urllumo, usr, rem_id, con_id, car_id, ser_id, EtqSigla,
    kSlotCount
};
// clang-format on

constexpr const char* kSlotNames[kSlotCount] = {
    "ect_adc",  "ect_srv",      "tip_rel",   "rem_nom",  "rem_log",  "rem_nro",  "rem_cpl",
    "rem_brr",  "rem_cid",      "rem_cep",   "rem_uf",   "rem_pais", "des_nom",  "des_log",
    "des_nro",  "des_cpl",      "des_brr",   "des_cid",  "des_uf",   "des_cep",  "des_pais",
    "ect_reg",  "ect_ARD",      "ect_sigep", "ect_vdc",  "ect_acb",  "vol_pes",  "vol_obs1",
    "vol_obs2", "vol_obs3",     "vol_pos",   "vol_qtd",  "not_ser",  "not_num",  "not_vlr",
    "ctt_nro",  "ctt_car",      "ctt_adm",   "ctt_der",  "lot_nom",  "nom_acf",  "kro_PNET",
    "exe_ver",  "nomechancela", "vol_dim",   "vol_dim2", "vol_dim3", "conteudo", "cto_sms",
    "des_tel",  "des_eml",      "urllumo",   "usr",      "rem_id",   "con_id",   "car_id",
    "ser_id",   "EtqSigla"};

// The columns that take an element's value as it stands; the others are built per record.
// clang-format off
using C = JobColumn;
constexpr std::pair<int, Slot> kCopiedColumns[] = {
    {C::tip_rel, tip_rel},     {C::rem_nom, rem_nom},     {C::rem_log, rem_log},
    {C::rem_nro, rem_nro},     {C::rem_cpl, rem_cpl},     {C::rem_brr, rem_brr},
    {C::rem_cid, rem_cid},     {C::rem_cep, rem_cep},     {C::rem_uf, rem_uf},
    {C::rem_pais, rem_pais},   {C::des_nom, des_nom},     {C::des_nro, des_nro},
    {C::des_brr, des_brr},     {C::des_cid, des_cid},     {C::des_uf, des_uf},
    {C::des_cep, des_cep},     {C::des_pais, des_pais},   {C::ect_reg, ect_reg},
    {C::ect_ARD, ect_ARD},     {C::ect_sigep, ect_sigep}, {C::ect_vdc, ect_vdc},
    {C::ect_acb, ect_acb},     {C::vol_pes, vol_pes},     {C::vol_obs1, vol_obs1},
    {C::vol_obs2, vol_obs2},   {C::vol_obs3, vol_obs3},   {C::vol_pos, vol_pos},
    {C::vol_qtd, vol_qtd},     {C::not_ser, not_ser},     {C::not_num, not_num},
    {C::not_vlr, not_vlr},     {C::ctt_nro, ctt_nro},     {C::ctt_car, ctt_car},
    {C::ctt_adm, ctt_adm},     {C::ctt_der, ctt_der},     {C::lot_nom, lot_nom},
    {C::nom_acf, nom_acf},     {C::pnet, kro_PNET},       {C::exe_ver, exe_ver},
    {C::vol_dim, vol_dim},     {C::vol_dim2, vol_dim2},   {C::vol_dim3, vol_dim3},
    {C::conteudo, conteudo},   {C::cto_sms, cto_sms},     {C::des_tel, des_tel},
    {C::des_eml, des_eml}};
// clang-format on

// Slot of an element name (exact, case counts), -1 for names a record is not read for.
// Open addressing over a small table keyed by the length and three bytes of the name: the walk
// meets some 60 names per record, so the key must be cheap; a match is confirmed in full.
class SlotIndex {
  public:
    SlotIndex() {
        table_.fill(-1);
        for (int s = 0; s < kSlotCount; ++s) {
            const std::size_t len = std::strlen(kSlotNames[s]);
            lengths_[s] = len;
            std::size_t h = key(kSlotNames[s], len);
            while (table_[h] >= 0) h = (h + 1) & kMask;
            table_[h] = static_cast<signed char>(s);
        }
    }
    int find(const char* name) const {
        // Names are short: plain loops here beat calls to strlen and memcmp.
        std::size_t len = 0;
        while (name[len]) ++len;
        if (len < 2) return -1;
        std::size_t h = key(name, len);
        for (int slot; (slot = table_[h]) >= 0; h = (h + 1) & kMask) {
            if (lengths_[slot] == len && same(kSlotNames[slot], name, len)) return slot;
        }
        return -1;
    }

  private:
    static bool same(const char* a, const char* b, std::size_t len) {
        for (std::size_t i = 0; i < len; ++i)
            if (a[i] != b[i]) return false;
        return true;
    }
    static constexpr std::size_t kMask = 255;
    static std::size_t key(const char* s, std::size_t len) {
        const auto b = [s](std::size_t i) { return std::size_t(static_cast<unsigned char>(s[i])); };
        return (len * 37 + b(0) * 7 + b(len - 1) * 13 + b(len - 2) * 3) & kMask;
    }
    std::array<signed char, kMask + 1> table_{};
    std::array<std::size_t, kSlotCount> lengths_{};
};

const SlotIndex& slotIndex() {
    static const SlotIndex index;
    return index;
}

// Number of UTF-16 code units of valid UTF-8 text (four-byte sequences are surrogate pairs).
qsizetype utf16Length(std::string_view s) {
    qsizetype units = 0;
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if ((b & 0xC0) != 0x80) units += b >= 0xF0 ? 2 : 1;
    }
    return units;
}

bool containsMp(std::string_view s) {
    for (std::size_t i = 0; i + 1 < s.size(); ++i)
        if ((s[i] | 0x20) == 'm' && (s[i + 1] | 0x20) == 'p') return true;
    return false;
}

std::string_view trimSigla(std::string_view s) {
    // Codes 0..32 at both ends; bytes of multi-byte characters are all above 127.
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}

// The street split: how many UTF-16 code units of a longer street stay on the street line.
constexpr qsizetype kStreetUnits = 52;

bool isXmlWhitespace(const char* s, int len) {
    for (int i = 0; i < len; ++i)
        if (!isXmlSpace(s[i])) return false;
    return true;
}

// Converts a job document as expat reports it: each record's values are gathered while the
// record is open and its line is written when it closes. Parsing goes on after a record stops
// the conversion, so that a fault anywhere in the document still converts nothing.
class StreamConverter {
  public:
    explicit StreamConverter(const char* encoding) : parser_(XML_ParserCreate(encoding)) {
        if (!parser_) throw Error("expat: memória insuficiente");
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &StreamConverter::onStart, &StreamConverter::onEnd);
        XML_SetCharacterDataHandler(parser_, &StreamConverter::onText);
        XML_SetCommentHandler(parser_, &StreamConverter::onComment);
        XML_SetProcessingInstructionHandler(parser_, &StreamConverter::onPi);
        XML_SetStartCdataSectionHandler(parser_, &StreamConverter::onCdata);
        // Nothing outside the document is ever read: an external entity or an entity whose
        // declaration could lie in an unread external DTD makes the document unreadable.
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetExternalEntityRefHandler(parser_, &StreamConverter::onExternalEntity);
        XML_SetSkippedEntityHandler(parser_, &StreamConverter::onSkippedEntity);
        // The expat of Debian 12 expands nested entities by recursion: a long chain of them
        // overflows the stack. Job files declare no entities; a few are allowed.
        XML_SetEntityDeclHandler(parser_, &StreamConverter::onEntityDecl);
    }
    ~StreamConverter() { XML_ParserFree(parser_); }
    StreamConverter(const StreamConverter&) = delete;
    StreamConverter& operator=(const StreamConverter&) = delete;

    // Feeds the next piece of the document; false once the document is known to be unreadable.
    bool feed(const char* data, qsizetype size, bool last) {
        if (failed_) return false;
        while (size > 0 || last) {
            const int piece = int(std::min<qsizetype>(size, kFeedBytes));
            const bool final = last && piece == size;
            if (XML_Parse(parser_, data, piece, final) != XML_STATUS_OK) failed_ = true;
            if (failed_) return false;
            // A token that expat must hold whole (a tag, a comment) grows its buffer.
            int offset = 0, held = 0;
            if (XML_GetInputContext(parser_, &offset, &held) && held > kMaxMarkupBytes) {
                failed_ = true;
                return false;
            }
            data += piece;
            size -= piece;
            if (final) break;
        }
        return true;
    }

    // Marks the document unreadable (its input could not be read whole).
    void abandon() { failed_ = true; }

    // After the last piece of input.
    bool failed() const { return failed_; }
    bool stopped() const { return stopped_; }
    qint64 converted() const { return converted_; }
    JobLines::Builder& builder() { return builder_; }
    // The per-job values of the last converted record.
    const std::array<std::string, 6>& perJob() const { return perJob_; }

  private:
    static constexpr int kFeedBytes = 1 << 16;

    static StreamConverter& self(void* data) { return *static_cast<StreamConverter*>(data); }

    void fail() {
        failed_ = true;
        XML_StopParser(parser_, XML_FALSE);
    }

    // A child of the document element that is not an element is a record without values.
    void nonElementRecord() { stopped_ = true; }

    static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char**) {
        StreamConverter& c = self(data);
        if (++c.depth_ > kMaxElementDepth) return c.fail();
        if (c.stopped_) return;
        if (c.depth_ == 2) {
            c.present_.fill(false);
            for (std::string& v : c.values_) v.clear();
            c.recordBytes_ = 0;
            c.tooMuchText_ = false;
        } else if (c.depth_ == 3) {
            // A value element: the first of each name counts, text of nested elements included.
            const int slot = slotIndex().find(name);
            c.capture_ = slot >= 0 && !c.present_[slot] ? slot : -1;
            if (c.capture_ >= 0) c.present_[slot] = true;
        }
    }

    static void XMLCALL onEnd(void* data, const XML_Char*) {
        StreamConverter& c = self(data);
        const int depth = c.depth_--;
        if (c.stopped_) return;
        if (depth == 3) c.capture_ = -1;
        if (depth == 2) {
            try {
                if (c.tooMuchText_ || !c.convertRecord()) c.stopped_ = true;
            } catch (...) {
                c.fail();  // the lines could not be written
            }
        }
    }

    static void XMLCALL onText(void* data, const XML_Char* s, int len) {
        StreamConverter& c = self(data);
        if (c.stopped_) return;
        if (c.depth_ == 1) {
            if (!isXmlWhitespace(s, len)) c.nonElementRecord();
            return;
        }
        if (c.depth_ < 3 || c.capture_ < 0) return;
        c.recordBytes_ += len;
        if (c.recordBytes_ > kMaxRecordTextBytes) {
            c.tooMuchText_ = true;
            return;
        }
        try {
            c.values_[std::size_t(c.capture_)].append(s, std::size_t(len));
        } catch (...) {
            c.fail();  // nothing may unwind through expat
        }
    }

    static void XMLCALL onComment(void* data, const XML_Char*) {
        if (self(data).depth_ == 1) self(data).nonElementRecord();
    }
    static void XMLCALL onPi(void* data, const XML_Char*, const XML_Char*) {
        if (self(data).depth_ == 1) self(data).nonElementRecord();
    }
    static void XMLCALL onCdata(void* data) {
        if (self(data).depth_ == 1) self(data).nonElementRecord();
    }
    static int XMLCALL onExternalEntity(XML_Parser, const XML_Char*, const XML_Char*,
                                        const XML_Char*, const XML_Char*) {
        return XML_STATUS_ERROR;
    }
    static void XMLCALL onSkippedEntity(void* data, const XML_Char*, int) { self(data).fail(); }
    static void XMLCALL onEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int,
                                     const XML_Char*, const XML_Char*, const XML_Char*,
                                     const XML_Char*) {
        if (++self(data).entities_ > kMaxEntityDeclarations) self(data).fail();
    }

    // Builds and writes the line of the record just closed; false when it lacks a required
    // element.
    bool convertRecord() {
        for (int s = 0; s < kRequiredCount; ++s)
            if (!present_[s]) return false;
        std::array<std::string_view, kSlotCount> v;
        for (int s = 0; s < kSlotCount; ++s) v[s] = values_[s];

        // Service step, then the contract rule.
        const std::string_view srv = v[ect_srv], contract = v[ctt_nro];
        const ServiceStep service =
            lookUpService(QByteArrayView(srv.data(), qsizetype(srv.size())));
        adc_.assign(v[ect_adc]);
        if (service.effect == ServiceEffect::AppendGf) adc_ += " GF";
        if (service.effect == ServiceEffect::ReplaceObs3) v[vol_obs3] = repostagem();
        const char* family = contractFamily(
            service.family, QByteArrayView(contract.data(), qsizetype(contract.size())));

        // Street split, counted in UTF-16 code units. UTF-8 never has fewer bytes than UTF-16
        // units, so only a street of more than 52 bytes can need it.
        const std::string_view street = v[des_log], number = v[des_nro];
        streetLine_.clear();
        complementLine_.clear();
        if (street.size() > std::size_t(kStreetUnits) && utf16Length(street) > kStreetUnits) {
            const QString units = QString::fromUtf8(street.data(), qsizetype(street.size()));
            qsizetype cut = kStreetUnits;
            // Never cut a surrogate pair in two: its character moves whole to the complement.
            if (units.at(cut - 1).isHighSurrogate() && units.at(cut).isLowSurrogate()) --cut;
            streetLine_ = units.left(cut).toStdString();
            complementLine_ = units.mid(cut).toStdString();
            complementLine_ += ", ";
            complementLine_ += number;
            complementLine_ += ' ';
            complementLine_ += v[des_cpl];
        } else {
            streetLine_.assign(street);
            streetLine_ += ", ";
            streetLine_ += number;
            complementLine_.assign(v[des_cpl]);
        }

        std::string_view sigla = present_[EtqSigla] ? trimSigla(v[EtqSigla]) : "";
        if (sigla.empty()) sigla = "*";

        std::string_view columns[kJobColumnCount];
        for (const auto& [column, slot] : kCopiedColumns) columns[column] = v[slot];
        columns[C::des_log] = streetLine_;
        columns[C::des_cpl] = complementLine_;
        columns[C::ect_adc] = adc_;
        columns[C::ctt_cbo] = family;
        columns[C::ser_dsc] = service.name;
        columns[C::nomechancela] = present_[nomechancela] ? v[nomechancela] : v[rem_nom];
        // urllumo stays empty: the element goes to the per-job values instead.
        columns[C::EtqSigla] = sigla;
        columns[C::Italico] = service.italic ? "1" : "0";
        columns[C::MP] = containsMp(adc_) ? "MP" : "";

        line_.clear();
        for (int i = 0; i < kJobColumnCount; ++i) {
            if (i) line_ += ';';
            appendJobValueUtf8(line_, columns[i]);
        }
        builder_.append(line_);
        ++converted_;

        perJob_[0].assign(v[urllumo]);
        perJob_[1].assign(v[usr]);
        perJob_[2].assign(present_[rem_id] ? v[rem_id] : "0");
        perJob_[3].assign(present_[con_id] ? v[con_id] : "0");
        perJob_[4].assign(present_[car_id] ? v[car_id] : "0");
        perJob_[5].assign(present_[ser_id] ? v[ser_id] : "0");
        return true;
    }

    static std::string_view repostagem() {
        static const std::string text = kRepostagemText.toStdString();
        return text;
    }

    XML_Parser parser_;
    JobLines::Builder builder_;
    int depth_ = 0;
    int entities_ = 0;
    bool failed_ = false;   // the document is not read at all
    bool stopped_ = false;  // a record stopped the conversion; parsing goes on
    qint64 converted_ = 0;
    // The open record: its values as UTF-8, which are present, and the value being read.
    std::array<std::string, kSlotCount> values_;
    std::array<bool, kSlotCount> present_{};
    int capture_ = -1;
    qsizetype recordBytes_ = 0;
    bool tooMuchText_ = false;
    // Buffers reused from record to record.
    std::array<std::string, 6> perJob_;
    std::string adc_, streetLine_, complementLine_, line_;
};

// The encoding, and the size of the byte-order mark to skip.
JobEncoding detectEncoding(const QByteArray& data, int* bomLength) {
    const auto* b = reinterpret_cast<const uchar*>(data.constData());
    const qsizetype n = data.size();
    int bom = 0;
    JobEncoding bytes = JobEncoding::Utf8;  // how the bytes are laid out: 8 or 16 bits
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        bom = 3;
    } else if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        bytes = JobEncoding::Utf16BE;
        bom = 2;
    } else if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        if (n >= 4 && b[2] == 0 && b[3] == 0) return JobEncoding::Unsupported;  // UTF-32LE
        bytes = JobEncoding::Utf16LE;
        bom = 2;
    } else if (n >= 4 && b[0] == 0 && b[1] == 0) {
        return JobEncoding::Unsupported;  // UTF-32 or not a document
    } else if (n >= 4 && b[0] == '<' && b[1] == 0 && b[2] == '?' && b[3] == 0) {
        bytes = JobEncoding::Utf16LE;
    } else if (n >= 4 && b[0] == 0 && b[1] == '<' && b[2] == 0 && b[3] == '?') {
        bytes = JobEncoding::Utf16BE;
    }
    if (bomLength) *bomLength = bom;

    const QByteArray name = declaredEncoding(asciiHead(data.constData() + bom, n - bom, bytes));
    if (bytes != JobEncoding::Utf8) {
        return name.isEmpty() || isUtf16Name(name) ? bytes : JobEncoding::Unsupported;
    }
    if (name.isEmpty() || name.compare("UTF-8", Qt::CaseInsensitive) == 0) return JobEncoding::Utf8;
    if (bom == 0 && isLatin1Name(name)) return JobEncoding::Latin1;
    return JobEncoding::Unsupported;
}

}  // namespace

JobEncoding detectJobEncoding(const QByteArray& head) { return detectEncoding(head, nullptr); }

namespace {

const char* expatEncoding(JobEncoding e) {
    switch (e) {
        case JobEncoding::Utf16LE:
            return "UTF-16LE";
        case JobEncoding::Utf16BE:
            return "UTF-16BE";
        case JobEncoding::Latin1:
            return "ISO-8859-1";
        default:
            return "UTF-8";
    }
}

// The bytes of a job, read at any offset; safe to read from several threads at once.
class Input {
  public:
    virtual ~Input() = default;
    virtual qint64 size() const = 0;
    // Reads up to n bytes at offset; the bytes read, 0 at the end, -1 on an error.
    virtual qint64 readAt(qint64 offset, char* buffer, qint64 n) const = 0;
};

class FileInput : public Input {
  public:
    FileInput(int fd, qint64 size) : fd_(fd), size_(size) {}
    qint64 size() const override { return size_; }
    qint64 readAt(qint64 offset, char* buffer, qint64 n) const override {
        for (;;) {
            const ssize_t got = ::pread(fd_, buffer, std::size_t(n), off_t(offset));
            if (got >= 0 || errno != EINTR) return got;
        }
    }

  private:
    int fd_;
    qint64 size_;
};

class MemoryInput : public Input {
  public:
    explicit MemoryInput(const QByteArray& data) : data_(data) {}
    qint64 size() const override { return data_.size(); }
    qint64 readAt(qint64 offset, char* buffer, qint64 n) const override {
        const qint64 count = std::max<qint64>(0, std::min(n, data_.size() - offset));
        if (count > 0) std::memcpy(buffer, data_.constData() + offset, std::size_t(count));
        return count;
    }

  private:
    const QByteArray& data_;
};

// A piece of the document for one parser: bytes [begin, end) of the input, with markup
// before and after them that makes the piece a document of its own.
struct Piece {
    qint64 begin = 0, end = 0;
    QByteArray prefix, suffix;
};

constexpr qint64 kBlockBytes = qint64(1) << 16;

// Parses one piece; the converter tells the outcome.
void runPiece(const Input& input, const Piece& piece, StreamConverter& converter) {
    if (!converter.feed(piece.prefix.constData(), piece.prefix.size(), false)) return;
    std::unique_ptr<char[]> block(new char[kBlockBytes]);
    for (qint64 at = piece.begin; at < piece.end;) {
        const qint64 got = input.readAt(at, block.get(), std::min(kBlockBytes, piece.end - at));
        if (got <= 0) {  // unreadable, or shorter than when it was opened
            converter.abandon();
            return;
        }
        if (!converter.feed(block.get(), got, false)) return;
        at += got;
    }
    converter.feed(piece.suffix.constData(), piece.suffix.size(), true);
}

// Hands over the lines of the pieces, in order, up to the piece where a record stopped the
// conversion, and the per-job values of the last converted record. The caller has checked that
// no piece failed.
bool combine(std::vector<std::unique_ptr<StreamConverter>>& pieces, JobLines& lines,
             PerJobValues& values) {
    JobLines out;
    qint64 converted = 0;
    bool stopped = false;
    const StreamConverter* last = nullptr;
    for (auto& p : pieces) {
        if (p->converted() > 0) {
            p->builder().commitAppend(out);
            converted += p->converted();
            last = p.get();
        }
        if (p->stopped()) {
            stopped = true;
            break;
        }
    }
    lines = std::move(out);
    if (converted == 0) return false;
    const auto& v = last->perJob();
    values.UrlLumo = QString::fromStdString(v[0]);
    values.UsrLumo = QString::fromStdString(v[1]);
    values.RemId = QString::fromStdString(v[2]);
    values.ConId = QString::fromStdString(v[3]);
    values.CarId = QString::fromStdString(v[4]);
    values.SerId = QString::fromStdString(v[5]);
    return !stopped;
}

ConversionTuning& tuning() {
    static ConversionTuning t;
    return t;
}

// Where the document element's start tag lies, found by parsing the start of the document.
struct Prologue {
    qint64 tagBegin = -1, tagEnd = -1;
    bool doctype = false;
};

Prologue readPrologue(const QByteArray& head, qint64 offset, const char* encoding) {
    Prologue p;
    struct State {
        XML_Parser parser;
        Prologue* p;
        qint64 offset;
    };
    XML_Parser parser = XML_ParserCreate(encoding);
    if (!parser) return p;
    State state{parser, &p, offset};
    XML_SetUserData(parser, &state);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetStartDoctypeDeclHandler(
        parser, [](void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
            static_cast<State*>(data)->p->doctype = true;
        });
    XML_SetStartElementHandler(parser, [](void* data, const XML_Char*, const XML_Char**) {
        State& s = *static_cast<State*>(data);
        s.p->tagBegin = s.offset + XML_GetCurrentByteIndex(s.parser);
        s.p->tagEnd = s.p->tagBegin + XML_GetCurrentByteCount(s.parser);
        XML_StopParser(s.parser, XML_FALSE);
    });
    XML_Parse(parser, head.constData(), int(head.size()), XML_FALSE);
    XML_ParserFree(parser);
    return p;
}

bool isNameEnd(char c) { return c == '>' || c == '/' || isXmlSpace(c); }

// Splits a large document into pieces that parse in parallel: each piece but the first starts
// right after the end tag of a record ("</name>" with the name of the first record), wrapped in
// the document element's own start and end tags. Where a guess is wrong (the end tag was inside
// a comment or a value), that piece is not well-formed and the caller parses the whole
// document in one piece instead; where every piece is well-formed, the document is, and its
// records are the pieces' records in order. Empty when the document is better read in one.
std::vector<Piece> planPieces(const Input& input, const QByteArray& head, int bom,
                              JobEncoding encoding) {
    const ConversionTuning& t = tuning();
    const qint64 size = input.size();
    if (t.maxPieces < 2 || size < t.parallelFromBytes) return {};
    if (encoding != JobEncoding::Utf8 && encoding != JobEncoding::Latin1) return {};
    const Prologue p = readPrologue(head.mid(bom), bom, expatEncoding(encoding));
    // A DTD can declare entities that the pieces would not know.
    if (p.doctype || p.tagBegin < 0 || p.tagEnd > head.size()) return {};
    const QByteArray startTag = head.mid(p.tagBegin, p.tagEnd - p.tagBegin);
    if (startTag.endsWith("/>")) return {};
    qsizetype n = 1;
    while (n < startTag.size() && !isNameEnd(startTag[n])) ++n;
    const QByteArray rootName = startTag.mid(1, n - 1);

    // The first record's name, from the text after the start tag.
    QByteArray after(4096, Qt::Uninitialized);
    const qint64 got = input.readAt(p.tagEnd, after.data(), after.size());
    if (got <= 0) return {};
    after.truncate(got);
    qsizetype i = 0;
    while (i < after.size() && isXmlSpace(after[i])) ++i;
    if (i + 1 >= after.size() || after[i] != '<' || after[i + 1] == '!' || after[i + 1] == '?' ||
        after[i + 1] == '/')
        return {};
    qsizetype e = i + 1;
    while (e < after.size() && !isNameEnd(after[e])) ++e;
    if (e >= after.size()) return {};
    const QByteArray endTag = "</" + after.mid(i + 1, e - i - 1) + ">";

    const int pieces =
        int(std::min<qint64>(t.maxPieces, std::max<qint64>(1, size / t.minPieceBytes)));
    std::vector<qint64> splits;
    QByteArray window(qsizetype(1) << 20, Qt::Uninitialized);
    for (int k = 1; k < pieces; ++k) {
        const qint64 target = std::max(p.tagEnd, size / pieces * k);
        const qint64 read = input.readAt(target, window.data(), window.size());
        if (read <= 0) continue;
        const qsizetype at = QByteArrayView(window.constData(), read).indexOf(endTag);
        if (at < 0) continue;
        const qint64 split = target + at + endTag.size();
        if (split < size && (splits.empty() || split > splits.back())) splits.push_back(split);
    }
    if (splits.empty()) return {};

    const QByteArray rootEnd = "</" + rootName + ">";
    std::vector<Piece> out;
    qint64 begin = bom;
    for (std::size_t k = 0; k <= splits.size(); ++k) {
        Piece piece;
        piece.begin = begin;
        piece.end = k < splits.size() ? splits[k] : size;
        if (k > 0) piece.prefix = startTag;
        if (k < splits.size()) piece.suffix = rootEnd;
        out.push_back(piece);
        begin = piece.end;
    }
    return out;
}

bool convertInput(const Input& input, JobLines& lines, PerJobValues& values) {
    lines.clear();
    try {
        QByteArray head(kBlockBytes, Qt::Uninitialized);
        const qint64 got = input.readAt(0, head.data(), head.size());
        if (got < 0) return false;
        head.truncate(got);
        int bom = 0;
        const JobEncoding encoding = detectEncoding(head, &bom);
        if (encoding == JobEncoding::Unsupported) return false;
        // The encoding is given to expat, so the declaration (already checked) cannot change it.
        const char* const expat = expatEncoding(encoding);

        const std::vector<Piece> plan = planPieces(input, head, bom, encoding);
        if (!plan.empty()) {
            std::vector<std::unique_ptr<StreamConverter>> pieces;
            for (std::size_t k = 0; k < plan.size(); ++k)
                pieces.push_back(std::make_unique<StreamConverter>(expat));
            std::vector<std::thread> threads;
            for (std::size_t k = 1; k < plan.size(); ++k)
                threads.emplace_back([&, k] { runPiece(input, plan[k], *pieces[k]); });
            runPiece(input, plan[0], *pieces[0]);
            for (std::thread& t : threads) t.join();
            const bool allRead = std::none_of(pieces.begin(), pieces.end(),
                                              [](const auto& p) { return p->failed(); });
            if (allRead) return combine(pieces, lines, values);
            // A piece boundary was guessed wrong, or the document is not well-formed: the
            // whole document decides.
        }
        std::vector<std::unique_ptr<StreamConverter>> whole;
        whole.push_back(std::make_unique<StreamConverter>(expat));
        runPiece(input, Piece{bom, input.size(), {}, {}}, *whole[0]);
        if (whole[0]->failed()) return false;
        return combine(whole, lines, values);
    } catch (...) {
        // Out of memory or the lines could not be written: nothing is converted.
        lines.clear();
        return false;
    }
}

}  // namespace

int defaultMaxPieces() { return std::clamp(int(std::thread::hardware_concurrency()), 4, 8); }

void setConversionTuning(const ConversionTuning& t) { tuning() = t; }
ConversionTuning conversionTuning() { return tuning(); }

bool convertJobFile(const QString& path, JobLines& lines, PerJobValues& values) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        lines.clear();
        return false;
    }
    const FileInput input(file.handle(), file.size());
    return convertInput(input, lines, values);
}

bool convertJobData(const QByteArray& data, JobLines& lines, PerJobValues& values) {
    const MemoryInput input(data);
    return convertInput(input, lines, values);
}

bool convertJobFile(const QString& path, QStringList& lines, PerJobValues& values) {
    JobLines out;
    const bool ok = convertJobFile(path, out, values);
    lines += out.toStringList();
    return ok;
}

bool convertJobData(const QByteArray& data, QStringList& lines, PerJobValues& values) {
    JobLines out;
    const bool ok = convertJobData(data, out, values);
    lines += out.toStringList();
    return ok;
}

}  // namespace core
