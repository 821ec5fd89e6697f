#pragma once

#include <QByteArray>
#include <memory>
#include <optional>
#include <utility>

namespace scale {

// Reading codes besides a weight > 0 (kilograms).
constexpr double kNoReading = 0;  // nothing readable within the time-out, or a zero weight
constexpr double kUnstable = -1;
constexpr double kNegative = -2;
constexpr double kOverload = -10;

// One scale model's framing: the request for one weight and the parser of the answer. A
// reading starts with reset(); bytes are fed as they arrive, in pieces of any size, with noise
// or repeated frames around them. Every decision of a parser depends only on the bytes before
// it, so the reading is the same however the bytes are split. Each frame has a bound on its
// length: a longer one is noise and skipped whole, so the buffer stays bounded and endless data
// costs no memory; a frame the parser cannot read is skipped too.
class Driver {
  public:
    virtual ~Driver() = default;

    // The bytes that ask for one weight; empty for a scale that sends by itself.
    virtual QByteArray request() const = 0;

    void reset();
    // Returns true once the reading is final.
    bool feed(const QByteArray& bytes);
    bool done() const { return done_; }
    // The final reading; before that, what a time-out leaves (0, or -1 after unstable answers).
    double peso() const { return peso_; }
    // Milliseconds after the last request at which the driver wants it sent again, or -1.
    int reaskAfterMs() const { return reaskMs_; }
    void reasked() { reaskMs_ = -1; }

  protected:
    // Reads what it can from buffer_ and drops the bytes it has read.
    virtual void parse() = 0;
    virtual void resetState() {}

    void finish(double peso) {
        peso_ = peso;
        done_ = true;
    }
    void pending(double peso) { peso_ = peso; }
    void reaskAfter(int ms) { reaskMs_ = ms; }

    QByteArray buffer_;

  private:
    double peso_ = kNoReading;
    bool done_ = false;
    int reaskMs_ = -1;
};

// The model positions of the component, in the panel's order.
enum Modelo {
    balNenhum,
    balFilizola,
    balToledo,
    balToledo2180,
    balUrano,
    balLucasTec,
    balMagna,
};

// The driver of a model; null for balNenhum or a position outside the list.
std::unique_ptr<Driver> makeDriver(int modelo);

namespace framing {
constexpr char STX = 0x02, ETX = 0x03, ENQ = 0x05, LF = 0x0A, CR = 0x0D;

// Takes the first complete frame from start to one of the end bytes out of buf (the end byte
// excluded) and drops everything before its end. A start byte seen again before the end means
// the earlier frame was cut: the later one counts. A frame whose text runs past maxLen bytes
// is no frame: it is dropped and the next start byte is looked for. Without a complete frame,
// bytes before the last start byte are dropped and nothing is returned.
std::optional<QByteArray> takeFrame(QByteArray& buf, char start, const QByteArray& ends,
                                    qsizetype maxLen);

// Cuts lines ending in one of the end bytes (end excluded). A line longer than maxLen bytes is
// noise: it is dropped whole, also when its start and its end arrive in different pieces.
class LineCutter {
  public:
    LineCutter(QByteArray ends, qsizetype maxLen) : ends_(std::move(ends)), maxLen_(maxLen) {}
    void reset() { skipping_ = false; }
    // The next line of at most maxLen bytes taken out of buf, or nothing until one is complete.
    std::optional<QByteArray> take(QByteArray& buf);

  private:
    QByteArray ends_;
    qsizetype maxLen_;
    bool skipping_ = false;  // inside a line already known to be too long
};
// "12", "-1,250", " 0.35 " (blanks around): the number, with "," or "." as decimal separator.
std::optional<double> number(const QByteArray& text);
bool hasSeparator(const QByteArray& text);
// The text between STX and the end of a Toledo-style frame: a leading "I", "N" or "S" gives
// its code, digits with a separator are kilograms, digits without one grams.
std::optional<double> stxPayload(const QByteArray& payload);
}  // namespace framing

}  // namespace scale
