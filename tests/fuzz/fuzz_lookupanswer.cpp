// The look-up answer: decoding the first line and cutting it into records and fields.
//
// The line holds no line break; cutAnswer's fields are cutItems of each record; pickFields gives
// what cutItems gives at each position and the same count; a text without quotes cut at a
// separator joins back to itself; lookupInteger either reads a number or throws core::Error.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/Error.h"
#include "core/LookupAnswer.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void checkPick(const QString& record, QChar separator) {
    const QStringList items = core::cutItems(record, separator);
    const core::PickedFields picked = core::pickFields(record, separator, {0, 1, 11, 24, -1});
    if (picked.count != items.size()) fail("pickFields count differs from cutItems");
    const int positions[] = {0, 1, 11, 24, -1};
    for (int k = 0; k < 5; ++k) {
        const qsizetype i = positions[k] < 0 ? items.size() - 1 : positions[k];
        const QString expected = i >= 0 && i < items.size() ? items[i] : QString();
        if (picked.values.value(k) != expected) fail("pickFields value differs from cutItems");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString line = core::answerLine(body);
    if (line.contains(u'\r') || line.contains(u'\n')) fail("answer line holds a line break");

    const QVector<core::LookupRecord> records = core::cutAnswer(line);
    if (line.isEmpty() != records.isEmpty()) fail("records of an empty line");
    for (const core::LookupRecord& r : records) {
        if (r.fields != core::cutItems(r.text, u'|')) fail("record fields differ from cutItems");
        checkPick(r.text, u'|');
        for (const QString& f : r.fields) {
            try {
                core::lookupInteger(f);
            } catch (const core::Error&) {
            }
        }
    }
    if (!line.contains(u'"') && !line.isEmpty()) {
        QStringList texts;
        for (const core::LookupRecord& r : records) texts << r.text;
        if (texts.join(u';') != line) fail("unquoted records do not join back to the line");
    }
    checkPick(line, u';');
    return 0;
}
