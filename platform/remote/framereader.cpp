// Cutting a byte stream into length-prefixed frames, and framing one message.
#include "platform/remote/framereader.h"

#include "platform/core/exceptions.h"

#include <QtEndian>

// Gives 0 both while the prefix is still arriving and for a prefix of zero, so next() checks the
// buffer size itself before it takes 0 for an empty frame.
std::int64_t FrameReader::pendingLength() const
{
    if (buffer_.size() < kHeaderBytes)
        return 0;
    return qFromBigEndian<quint32>(buffer_.constData());
}

FrameReader::Status FrameReader::next(QByteArray* frame)
{
    if (buffer_.size() < kHeaderBytes)
        return Status::Incomplete;
    const std::int64_t length = pendingLength();
    if (length == 0)
        return Status::Empty;
    // Tested before the body is awaited, so an oversized length is refused from the prefix alone;
    // nothing is removed from the buffer.
    if (length > maxFrame_)
        return Status::TooLarge;
    // With a prefix of 8 and 6 body bytes buffered, 6 < 8 leaves everything in place for a later
    // call.
    if (buffer_.size() - kHeaderBytes < length)
        return Status::Incomplete;
    *frame = buffer_.mid(kHeaderBytes, qsizetype(length));
    buffer_.remove(0, kHeaderBytes + qsizetype(length));
    return Status::Frame;
}

QByteArray FrameReader::frame(const QByteArray& payload)
{
    if (payload.size() > kLargestFrame)
        throw EConvertError(QStringLiteral("El mensaje de %1 bytes excede el tamaño que admite "
                                           "una trama (%2 bytes)")
                                .arg(payload.size())
                                .arg(kLargestFrame));
    QByteArray out;
    out.reserve(kHeaderBytes + payload.size());
    char header[kHeaderBytes];
    // Counts the payload without the header, in the byte order pendingLength() reads.
    qToBigEndian<quint32>(quint32(payload.size()), header);
    out.append(header, kHeaderBytes);
    out.append(payload);
    return out;
}
