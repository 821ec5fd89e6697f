#include "core/JobConverter.h"

#include <QByteArrayView>
#include <QFile>
#include <QLatin1String>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "core/JobTable.h"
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

// Strict UTF-8 check (no overlong forms, no surrogates, nothing above U+10FFFF) of [text, stop):
// returns where the valid text ends, before a sequence that `stop` cuts short, or nullptr at a
// byte that is not valid. Job files are almost all ASCII, so runs of ASCII bytes are skipped a
// block at a time.
const char* validUtf8End(const char* text, const char* stop) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* const end = reinterpret_cast<const unsigned char*>(stop);
    while (p < end) {
#ifdef __SSE2__
        while (end - p >= 16 &&
               !_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))))
            p += 16;
#endif
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080u) break;
            p += 8;
        }
        if (p == end) break;
        const unsigned b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        const unsigned char* const start = p;
        int extra;
        unsigned min, code;
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1, min = 0x80, code = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2, min = 0x800, code = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3, min = 0x10000, code = b & 0x07;
        } else {
            return nullptr;
        }
        if (end - p <= extra) return reinterpret_cast<const char*>(start);
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80) return nullptr;
            code = code << 6 | (p[i] & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return nullptr;
        p += extra + 1;
    }
    return reinterpret_cast<const char*>(p);
}

bool isValidUtf8(const char* text, std::size_t size) {
    return validUtf8End(text, text + size) == text + size;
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

bool isText(const pugi::xml_node& n) {
    return n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata;
}

// The text content of an element: its text and CDATA and those of nested elements, in document
// order; comments and processing instructions hold no text. With parse_embed_pcdata an
// element's leading text is its value, so it comes before its children. The common case (only
// text) points into the document; otherwise the text is gathered in scratch. No recursion.
std::string_view textContent(pugi::xml_node element, std::string& scratch) {
    const char* own = element.value();
    pugi::xml_node n = element.first_child();
    if (!n) return own;
    scratch.assign(own);
    while (n) {
        if (isText(n) || n.type() == pugi::node_element) scratch += n.value();
        if (n.type() == pugi::node_element && n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n != element && !n.next_sibling()) n = n.parent();
        if (n == element) break;
        n = n.next_sibling();
    }
    return scratch;
}

// A value as it goes into a line: its text, and whether it can be written as it is.
struct Value {
    std::string_view text;
    bool plain = false;  // certainly needs no quoting; otherwise appendJobValueUtf8 decides
};

// A text of the document (NUL-terminated), in one pass: its length and whether it holds a
// character that the line format must quote. Values are short, so a plain loop beats the
// library's string scans.
Value documentText(const char* p) {
    std::size_t i = 0;
    while (static_cast<unsigned char>(p[i]) - 1u < 32u) ++i;  // codes 1..32 before a quote
    bool plain = p[i] != '"';
    for (;; ++i) {
        const char c = p[i];
        if (static_cast<unsigned char>(c) > ';') continue;
        if (c == '\0') break;
        if (c == ';' || c == '\n' || c == '\r') plain = false;
    }
    return {std::string_view(p, i), plain};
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

// Converts the records of a parsed job; see convertJobFile for the contract.
class RecordConverter {
  public:
    RecordConverter(QStringList& lines, PerJobValues& values) : lines_(lines), values_(values) {}

    bool run(const pugi::xml_node& root) {
        try {
            const bool ok = convertAll(root);
            flush();
            return ok;
        } catch (...) {
            flush();  // the lines converted so far stay
            throw;
        }
    }

  private:
    bool convertAll(const pugi::xml_node& root) {
        int converted = 0;
        bool stopped = false;
        // Text before the first element child is held as the element's value (see the parse
        // options): it is a first record that is not an element.
        if (*root.value()) return false;
        for (pugi::xml_node record = root.first_child(); record; record = record.next_sibling()) {
            if (!convert(record)) {
                stopped = true;
                break;
            }
            ++converted;
        }
        if (converted > 0) {
            values_.UrlLumo = QString::fromStdString(perJob_[0]);
            values_.UsrLumo = QString::fromStdString(perJob_[1]);
            values_.RemId = QString::fromStdString(perJob_[2]);
            values_.ConId = QString::fromStdString(perJob_[3]);
            values_.CarId = QString::fromStdString(perJob_[4]);
            values_.SerId = QString::fromStdString(perJob_[5]);
        }
        return !stopped && converted > 0;
    }

    // Moves the pending lines (UTF-8) into `lines_`.
    void flush() {
        std::size_t start = 0;
        for (const std::size_t end : pendingEnds_) {
            lines_.append(QString::fromUtf8(pending_.data() + start, qsizetype(end - start)));
            start = end;
        }
        pending_.clear();
        pendingEnds_.clear();
    }

    // One record; false when it stops the conversion.
    bool convert(const pugi::xml_node& record) {
        if (record.type() != pugi::node_element) return false;

        // One pass over the children: the first element of each name gives its value.
        std::array<Value, kSlotCount> v{};
        std::array<bool, kSlotCount> present{};
        for (pugi::xml_node c = record.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element) continue;
            const int slot = slotIndex().find(c.name());
            if (slot < 0 || present[slot]) continue;
            present[slot] = true;
            v[slot] =
                c.first_child() ? Value{textContent(c, scratch_[slot])} : documentText(c.value());
        }
        for (int s = 0; s < kRequiredCount; ++s)
            if (!present[s]) return false;

        // Service step, then the contract rule.
        const std::string_view srv = v[ect_srv].text, contract = v[ctt_nro].text;
        const ServiceStep service =
            lookUpService(QByteArrayView(srv.data(), qsizetype(srv.size())));
        adc_.assign(v[ect_adc].text);
        if (service.effect == ServiceEffect::AppendGf) adc_ += " GF";
        if (service.effect == ServiceEffect::ReplaceObs3) v[vol_obs3] = {repostagem(), true};
        const char* family = contractFamily(
            service.family, QByteArrayView(contract.data(), qsizetype(contract.size())));

        // Street split, counted in UTF-16 code units. UTF-8 never has fewer bytes than UTF-16
        // units, so only a street of more than 52 bytes can need it.
        const std::string_view street = v[des_log].text, number = v[des_nro].text;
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
            complementLine_ += v[des_cpl].text;
        } else {
            streetLine_.assign(street);
            streetLine_ += ", ";
            streetLine_ += number;
            complementLine_.assign(v[des_cpl].text);
        }

        std::string_view sigla = present[EtqSigla] ? trimSigla(v[EtqSigla].text) : "";
        if (sigla.empty()) sigla = "*";

        // Computed values are checked for quoting as they are written (plain = false).
        // clang-format off
        const Value columns[kJobColumnCount] = {
            /*  1 */ v[tip_rel], v[rem_nom], v[rem_log], v[rem_nro], v[rem_cpl], v[rem_brr],
            /*  7 */ v[rem_cid], v[rem_cep], v[rem_uf], v[rem_pais], v[des_nom], {streetLine_},
            /* 13 */ v[des_nro], {complementLine_}, v[des_brr], v[des_cid], v[des_uf], v[des_cep],
            /* 19 */ v[des_pais], v[ect_reg], v[ect_ARD], v[ect_sigep], {adc_}, v[ect_vdc],
            /* 25 */ v[ect_acb], v[vol_pes], v[vol_obs1], v[vol_obs2], v[vol_obs3], v[vol_pos],
            /* 31 */ v[vol_qtd], v[not_ser], v[not_num], v[not_vlr], v[ctt_nro], v[ctt_car],
            /* 37 */ v[ctt_adm], v[ctt_der], {family, true}, v[lot_nom], v[nom_acf],
            /* 42 */ {service.name, true}, v[kro_PNET],
            /* 44 */ present[nomechancela] ? v[nomechancela] : v[rem_nom],
            /* 45 */ v[exe_ver], v[vol_dim], v[vol_dim2], v[vol_dim3], v[conteudo], v[cto_sms],
            /* 51 */ v[des_tel], v[des_eml],
            /* 53 */ {{}, true},  // urllumo: the element goes to the per-job values instead
            /* 54 */ {sigla}, {service.italic ? "1" : "0", true},
            /* 56 */ {containsMp(adc_) ? "MP" : "", true}};
        // clang-format on

        for (int i = 0; i < kJobColumnCount; ++i) {
            if (i) pending_ += ';';
            if (columns[i].plain)
                pending_ += columns[i].text;
            else
                appendJobValueUtf8(pending_, columns[i].text);
        }
        pendingEnds_.push_back(pending_.size());
        if (pendingEnds_.size() == kBatchLines) flush();

        perJob_[0].assign(v[urllumo].text);
        perJob_[1].assign(v[usr].text);
        perJob_[2].assign(present[rem_id] ? v[rem_id].text : "0");
        perJob_[3].assign(present[con_id] ? v[con_id].text : "0");
        perJob_[4].assign(present[car_id] ? v[car_id].text : "0");
        perJob_[5].assign(present[ser_id] ? v[ser_id].text : "0");
        return true;
    }

    static std::string_view repostagem() {
        static const std::string text = kRepostagemText.toStdString();
        return text;
    }

    QStringList& lines_;
    PerJobValues& values_;
    // Buffers reused from record to record.
    std::array<std::string, kSlotCount> scratch_;
    std::array<std::string, 6> perJob_;
    std::string adc_, streetLine_, complementLine_;
    // Lines converted and not yet in `lines_`: their UTF-8 text and where each one ends.
    static constexpr std::size_t kBatchLines = 256;
    std::string pending_;
    std::vector<std::size_t> pendingEnds_;
};

// Structure that pugixml lets through but a well-formed document cannot have: more than one
// element, or text, at the top level.
bool hasOneDocumentElement(const pugi::xml_document& doc) {
    int elements = 0;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
        if (isText(n)) return false;
        if (n.type() == pugi::node_element) ++elements;
    }
    return elements == 1;
}

}  // namespace

unsigned jobParseOptions() {
    // - parse_default keeps CDATA, resolves character references and the five predefined
    //   entities, normalises line ends, and drops whitespace-only text, so indentation between
    //   elements forms no node;
    // - parse_comments and parse_pi keep comments and processing instructions as nodes: between
    //   records they count as records and stop the conversion;
    // - parse_fragment keeps text at the top level, so that text or a second element outside
    //   the document element can be rejected as not well-formed;
    // - parse_embed_pcdata stores an element's leading text as its value instead of a child
    //   node: half the nodes for value elements, so less memory and a faster walk;
    // - parse_doctype stays off: a DOCTYPE is skipped whole. pugixml never loads a DTD or an
    //   external entity and expands no declared entity; an undeclared reference such as
    //   "&name;" stays in the text as written.
    return pugi::parse_default | pugi::parse_comments | pugi::parse_pi | pugi::parse_fragment |
           pugi::parse_embed_pcdata;
}

JobEncoding detectJobEncoding(const QByteArray& data, int* bomLength) {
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

namespace {

// As convertJobData; `validUtf8` tells that the whole buffer is already known to be valid UTF-8.
bool convertData(QByteArray& data, bool validUtf8, QStringList& lines, PerJobValues& values) {
    try {
        int bom = 0;
        const JobEncoding encoding = detectJobEncoding(data, &bom);
        pugi::xml_encoding pugiEncoding = pugi::encoding_utf8;
        switch (encoding) {
            case JobEncoding::Unsupported:
                return false;
            case JobEncoding::Utf8:
                // UTF-8 that is not valid is not well-formed (pugixml would copy it through).
                if (!validUtf8 &&
                    !isValidUtf8(data.constData() + bom, std::size_t(data.size() - bom)))
                    return false;
                break;
            case JobEncoding::Utf16LE:
                pugiEncoding = pugi::encoding_utf16_le;
                break;
            case JobEncoding::Utf16BE:
                pugiEncoding = pugi::encoding_utf16_be;
                break;
            case JobEncoding::Latin1:
                pugiEncoding = pugi::encoding_latin1;
                break;
        }

        pugi::xml_document doc;
        char* text = data.data() + bom;  // detaches: the caller's buffer is parsed in place
        const pugi::xml_parse_result parsed = doc.load_buffer_inplace(
            text, std::size_t(data.size() - bom), jobParseOptions(), pugiEncoding);
        if (!parsed || !hasOneDocumentElement(doc)) return false;

        RecordConverter converter(lines, values);
        return converter.run(doc.document_element());
    } catch (...) {
        // Out of memory on a huge file: the lines made so far stay, as on any stop.
        return false;
    }
}

}  // namespace

bool convertJobData(QByteArray& data, QStringList& lines, PerJobValues& values) {
    return convertData(data, false, lines, values);
}

bool convertJobFile(const QString& path, QStringList& lines, PerJobValues& values) {
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return false;
        // Read a block at a time and check each block as UTF-8 while it is still in the cache
        // (a byte-order mark is valid UTF-8 too); the check is of use only if the file turns out
        // to be UTF-8, and stops at the first byte that is not.
        constexpr qint64 kBlock = qint64(1) << 20;
        QByteArray data(file.size(), Qt::Uninitialized);
        qint64 size = 0;
        qint64 checked = 0;  // bytes known to be valid UTF-8; -1 once a byte is not
        for (;;) {
            if (size == data.size()) {
                if (file.atEnd()) break;  // the common case: no growth, no copy
                data.resize(size + kBlock);
            }
            const qint64 got = file.read(data.data() + size, std::min(kBlock, data.size() - size));
            if (got < 0) return false;
            if (got == 0) break;
            size += got;
            if (checked >= 0) {
                const char* const end =
                    validUtf8End(data.constData() + checked, data.constData() + size);
                checked = end ? end - data.constData() : -1;
            }
        }
        data.truncate(size);
        file.close();
        const bool validUtf8 = checked == size;
        return convertData(data, validUtf8, lines, values);
    } catch (...) {
        return false;
    }
}

}  // namespace core
