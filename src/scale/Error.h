#pragma once

#include <QString>
#include <stdexcept>

namespace scale {

// A failure of the scale component, with the message the window shows after its own prefix.
class Error : public std::runtime_error {
  public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

  private:
    QString message_;
};

}  // namespace scale
