#pragma once

#include "scale/Driver.h"

namespace scale {

// The longest text between STX and the end of a Toledo or Filizola frame (five digits, or a
// few more with a separator and blanks); a longer one is noise.
constexpr qsizetype kMaxFrame = 32;

// ENQ; STX, five digits of grams, ETX. "IIIII" unstable, "NNNNN" negative, "SSSSS" overload.
class ToledoDriver : public Driver {
  public:
    QByteArray request() const override;

  protected:
    void parse() override;
};

// ENQ; like Toledo, the frame ending in ETX or CR; digits with "." or "," are kilograms. While
// the scale says unstable it is asked again every 200 ms until the time-out.
class FilizolaDriver : public Driver {
  public:
    QByteArray request() const override;
    static constexpr int kReaskMs = 200;

  protected:
    void parse() override;
};

// No request: the scale sends continuous frames STX, status A, B, C, six digits of weight, six
// of tare, CR, checksum. A weight counts once three frames in a row agree.
class Toledo2180Driver : public Driver {
  public:
    QByteArray request() const override;
    static constexpr int kAgreeingFrames = 3;

  protected:
    void parse() override;
    void resetState() override;

  private:
    std::optional<double> last_;
    int agreeing_ = 0;
};

// ENQ; printer text with "* PESO: 5,10kg" in it (comma decimals, kilograms). A blank in place
// of "*" means unstable, "-" after ":" negative.
class UranoDriver : public Driver {
  public:
    QByteArray request() const override;

  protected:
    void parse() override;
};

// The longest line of the line-based scales; a longer one is noise.
constexpr qsizetype kMaxLine = 256;

// ENQ; CR-ended lines "... 50.00 kg B  0.60 kg T  49.40 kg L" (gross, tare, net). Each line is
// asked to be followed by another; two equal lines in a row give the reading.
class LucasTecDriver : public Driver {
  public:
    QByteArray request() const override;

  protected:
    void parse() override;
    void resetState() override;

  private:
    std::optional<QByteArray> last_;  // the weights of the last readable line
    framing::LineCutter lines_{"\r\n", kMaxLine};
};

// "P"; a LF-ended line, the weight between the first blank and "k"; a leading "N" is negative.
class MagnaDriver : public Driver {
  public:
    QByteArray request() const override;

  protected:
    void parse() override;
    void resetState() override;

  private:
    framing::LineCutter lines_{QByteArray(1, framing::LF), kMaxLine};
};

}  // namespace scale
