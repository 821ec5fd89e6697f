// The scale models' frame parsers. Input: one byte choosing the model, one seeding the cuts,
// then the bytes the scale sends.
//
// Each parser gives the same reading however the bytes are cut into pieces (whole, byte by
// byte, pieces of 1-64 bytes); a reading is a weight > 0 or one of the codes 0, -1, -2, -10
// (-1 or 0 while not final); and what a parser holds stays bounded by its frame, not by the
// bytes that went before.
#include <QByteArray>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "scale/Drivers.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// A driver that shows how many bytes it holds.
template <class D>
class Probe : public D {
  public:
    qsizetype held() const { return this->buffer_.size(); }
};

struct Reader {
    std::unique_ptr<scale::Driver> driver;
    std::function<qsizetype()> held;
};

template <class D>
Reader make() {
    auto d = std::make_unique<Probe<D>>();
    auto* p = d.get();
    return Reader{std::move(d), [p] { return p->held(); }};
}

Reader reader(int modelo) {
    switch (modelo) {
        case scale::balFilizola:
            return make<scale::FilizolaDriver>();
        case scale::balToledo:
            return make<scale::ToledoDriver>();
        case scale::balToledo2180:
            return make<scale::Toledo2180Driver>();
        case scale::balUrano:
            return make<scale::UranoDriver>();
        case scale::balLucasTec:
            return make<scale::LucasTecDriver>();
        default:
            return make<scale::MagnaDriver>();
    }
}

bool isCode(double v) { return v == 0 || v == -1 || v == -2 || v == -10; }

// Feeds the bytes in pieces of the given sizes (the rest in one); "done peso" as text.
QByteArray readCut(int modelo, const QByteArray& bytes, const std::vector<qsizetype>& sizes) {
    Reader r = reader(modelo);
    r.driver->reset();
    qsizetype from = 0;
    std::vector<qsizetype> recent;  // the sizes of the last pieces
    for (size_t i = 0; from < bytes.size(); ++i) {
        const qsizetype n = i < sizes.size() ? sizes[i] : bytes.size() - from;
        r.driver->feed(bytes.mid(from, n));
        from += n;
        recent.push_back(n);
        if (recent.size() > 32) recent.erase(recent.begin());
        qsizetype bound = 2 * scale::kMaxLine;
        for (qsizetype s : recent) bound += s;
        if (r.held() > bound) fail("a parser holds more than its frames need");
    }
    const double peso = r.driver->peso();
    if (std::isnan(peso)) fail("not a number");
    if (r.driver->done() ? !(peso > 0 || isCode(peso)) : !(peso == 0 || peso == -1))
        fail("a reading that is neither a weight nor a code");
    return QByteArray::number(r.driver->done()) + ' ' + QByteArray::number(peso, 'g', 17);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int modelo = scale::balFilizola + data[0] % 6;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

    const QByteArray whole = readCut(modelo, bytes, {});
    std::vector<qsizetype> single(size_t(bytes.size()), 1);
    if (readCut(modelo, bytes, single) != whole) fail("byte by byte reads otherwise");
    std::vector<qsizetype> pieces;
    uint32_t state = data[1] * 2654435761u + 1;
    for (qsizetype at = 0; at < bytes.size();) {
        state = state * 1664525u + 1013904223u;
        const qsizetype n = 1 + qsizetype((state >> 16) % 64);
        pieces.push_back(n);
        at += n;
    }
    if (readCut(modelo, bytes, pieces) != whole) fail("pieces read otherwise");
    return 0;
}
