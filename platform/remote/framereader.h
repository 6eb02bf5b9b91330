// Length-prefixed frames of the network server: each message (the serialised wire form of one
// request or response) travels as a 32-bit big-endian byte count followed by that many bytes.
// The reader collects what a socket delivers and hands out whole frames; a count of zero or
// over the reader's limit is a framing error, after which the connection is closed.
#pragma once

#include <QByteArray>

#include <cstdint>

class FrameReader
{
public:
    static constexpr int kHeaderBytes = 4;
    // The largest count the header can state.
    static constexpr std::int64_t kLargestFrame = 0xFFFFFFFFLL;

    enum class Status
    {
        Incomplete, // more bytes are needed
        Frame,      // *frame holds the next message
        Empty,      // the header states zero bytes
        TooLarge,   // the header states more than the limit
    };

    explicit FrameReader(std::int64_t maxFrame) : maxFrame_(maxFrame) {}

    void append(const QByteArray& bytes) { buffer_.append(bytes); }
    // The next frame, if whole. After Empty or TooLarge the reader stays in that state.
    Status next(QByteArray* frame);
    // The byte count the pending header states (0 while fewer than 4 bytes are buffered).
    std::int64_t pendingLength() const;
    // Bytes received that are not yet part of a whole frame.
    qsizetype buffered() const { return buffer_.size(); }
    std::int64_t maxFrame() const { return maxFrame_; }

    // The header and payload of one frame. Raises EConvertError when the payload is longer
    // than the header can state.
    static QByteArray frame(const QByteArray& payload);

private:
    std::int64_t maxFrame_;
    QByteArray buffer_;
};
