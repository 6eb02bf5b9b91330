// The error kinds of the module. Every error the module raises is one of these, carrying the
// message in the system's own Spanish words. The error display tells the kinds apart (out of
// resources, out of memory, database, conversion, other) to choose the code it shows.
#pragma once

#include <QString>

#include <exception>
#include <utility>

// The base of every error of the module; a plain Exception is the "other" kind.
class Exception : public std::exception
{
public:
    explicit Exception(QString message);
    ~Exception() override;

    const QString& Message() const { return message_; }
    void SetMessage(const QString& message);
    const char* what() const noexcept override;

    enum class Kind
    {
        Other,
        OutOfResources,
        OutOfMemory,
        Database,
        Conversion
    };
    virtual Kind kind() const { return Kind::Other; }

private:
    QString message_;
    QByteArray utf8_;
};

class EOutOfResources : public Exception
{
public:
    using Exception::Exception;
    Kind kind() const override { return Kind::OutOfResources; }
};

class EOutOfMemory : public Exception
{
public:
    EOutOfMemory();
    using Exception::Exception;
    Kind kind() const override { return Kind::OutOfMemory; }
};

class EDatabaseError : public Exception
{
public:
    using Exception::Exception;
    Kind kind() const override { return Kind::Database; }
};

class EConvertError : public Exception
{
public:
    using Exception::Exception;
    Kind kind() const override { return Kind::Conversion; }
};

// An index outside a list (an "other" kind for the error display).
class EListError : public Exception
{
public:
    using Exception::Exception;
};

// A file that could not be created, written or saved (an "other" kind for the error display);
// ErrorCode() is the system's error number of the failure, 0 when there was none.
class EInOutError : public Exception
{
public:
    explicit EInOutError(QString message, int errorCode = 0)
        : Exception(std::move(message)), errorCode_(errorCode)
    {
    }
    int ErrorCode() const { return errorCode_; }

private:
    int errorCode_;
};

// The application server could not be reached, or the connection to it was lost (an "other"
// kind for the error display). Raised by the network transport only, so that a caller can tell
// an unreachable server from a session the server refused.
class EConnectionError : public Exception
{
public:
    using Exception::Exception;
};
