// The error kinds of the module.
#include "platform/core/exceptions.h"

#include <utility>

// Keeps the message both as a QString and as its own UTF-8 bytes, updated together, so that what()
// returns a pointer without converting anything.
Exception::Exception(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}

Exception::~Exception() = default;

void Exception::SetMessage(const QString& message)
{
    message_ = message;
    utf8_ = message_.toUtf8();
}

const char* Exception::what() const noexcept
{
    return utf8_.constData();
}

EOutOfMemory::EOutOfMemory() : Exception(QStringLiteral("Memoria insuficiente")) {}
