#pragma once

#include <QString>
#include <stdexcept>

namespace core {

// An error that a window turns into the error dialog, with its message as the operator sees it.
class Error : public std::runtime_error {
  public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

  private:
    QString message_;
};

}  // namespace core
