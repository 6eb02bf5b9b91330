// Fuzz target: the network server's frame reader. The first bytes choose the reader's limit and
// how the rest is cut into the pieces a socket would deliver; the frames handed out, their
// order and the state after a framing error must be those of the stream as written, and every
// frame framed again gives back its own bytes.
#include "platform/core/exceptions.h"
#include "platform/remote/framereader.h"

#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// The stream read by hand: the status the reader must give at offset, and the frame's length.
FrameReader::Status expected(const QByteArray& stream, qsizetype offset, qsizetype available,
                             std::int64_t limit, std::int64_t* length)
{
    if (available - offset < FrameReader::kHeaderBytes)
        return FrameReader::Status::Incomplete;
    *length = qFromBigEndian<quint32>(stream.constData() + offset);
    if (*length == 0)
        return FrameReader::Status::Empty;
    if (*length > limit)
        return FrameReader::Status::TooLarge;
    if (available - offset - FrameReader::kHeaderBytes < *length)
        return FrameReader::Status::Incomplete;
    return FrameReader::Status::Frame;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    const std::int64_t limit = (std::int64_t(data[0]) << 8 | data[1]) * 3 + 1;
    const int piece = data[2] % 16 + 1;
    const QByteArray stream(reinterpret_cast<const char*>(data + 3), qsizetype(size - 3));

    FrameReader reader(limit);
    qsizetype given = 0;    // bytes appended
    qsizetype consumed = 0; // bytes of the frames handed out
    bool failed = false;
    for (;;) {
        const qsizetype n = std::min<qsizetype>(piece, stream.size() - given);
        reader.append(stream.mid(given, n));
        given += n;
        for (;;) {
            std::int64_t length = 0;
            const FrameReader::Status want = expected(stream, consumed, given, limit, &length);
            QByteArray frame;
            const FrameReader::Status got = reader.next(&frame);
            const qsizetype taken =
                got == FrameReader::Status::Frame ? FrameReader::kHeaderBytes + length : 0;
            if (got != want || reader.buffered() != given - consumed - taken)
                std::abort();
            if (got != FrameReader::Status::Frame) {
                failed = got != FrameReader::Status::Incomplete;
                break;
            }
            if (frame != stream.mid(consumed + FrameReader::kHeaderBytes, qsizetype(length)) ||
                FrameReader::frame(frame) != stream.mid(consumed, 4 + qsizetype(length)))
                std::abort();
            consumed += taken;
        }
        if (given == stream.size())
            break;
    }
    // After a framing error the reader stays in it, whatever follows.
    if (failed) {
        reader.append(QByteArray("\0\0\0\1x", 5));
        QByteArray frame;
        const FrameReader::Status s = reader.next(&frame);
        if (s != FrameReader::Status::Empty && s != FrameReader::Status::TooLarge)
            std::abort();
    }
    return 0;
}
