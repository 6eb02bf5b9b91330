// Length-prefixed frames: whatever pieces the bytes arrive in, the reader hands out the same
// whole messages; a zero count or one over the limit is a framing error that stays.
#include "platform/core/exceptions.h"
#include "platform/remote/framereader.h"

#include <QList>

#include <gtest/gtest.h>

namespace {

// Drains the reader until next() answers something other than Frame and leaves that status in
// `last`, which must not be null, so the caller can tell running dry from a framing error.
QList<QByteArray> readAll(FrameReader& reader, FrameReader::Status* last)
{
    QList<QByteArray> frames;
    QByteArray f;
    while ((*last = reader.next(&f)) == FrameReader::Status::Frame)
        frames << f;
    return frames;
}

TEST(FrameReader, WholeMessagesWhateverThePieces)
{
    const QByteArray one = QByteArray("uno");
    const QByteArray two(70000, 'x');
    const QByteArray stream = FrameReader::frame(one) + FrameReader::frame(two);
    EXPECT_EQ(stream.left(4), QByteArray("\0\0\0\3", 4)); // big-endian count
    // The stream is 4 + 3 + 4 + 70000 = 70011 bytes. Pieces of 1 and 3 cut the first header, 4
    // ends exactly on it, 5 adds one body byte, and the full size delivers both messages in one
    // append.
    for (const int piece : {1, 3, 4, 5, 4096, int(stream.size())}) {
        SCOPED_TRACE(piece);
        FrameReader reader(1 << 20);
        QList<QByteArray> got;
        FrameReader::Status last = FrameReader::Status::Incomplete;
        for (qsizetype at = 0; at < stream.size(); at += piece) {
            reader.append(stream.mid(at, piece));
            got += readAll(reader, &last);
            EXPECT_EQ(last, FrameReader::Status::Incomplete);
        }
        ASSERT_EQ(got.size(), 2);
        EXPECT_EQ(got[0], one);
        EXPECT_EQ(got[1], two);
        EXPECT_EQ(reader.buffered(), 0);
    }
}

TEST(FrameReader, ZeroAndOversizeCountsAreFramingErrors)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
        std::int64_t limit;
        FrameReader::Status expected;
    };
    // With a limit of 100, a count of 0x65 = 101 is refused and 0x64 = 100 is allowed. Four FF
    // bytes read as a signed 32-bit number would be -1 and slip under the limit.
    const Case cases[] = {
        {"zero", QByteArray("\0\0\0\0", 4), 100, FrameReader::Status::Empty},
        {"one over", QByteArray("\0\0\0\x65", 4), 100, FrameReader::Status::TooLarge},
        {"largest count", QByteArray("\xFF\xFF\xFF\xFF", 4), 1 << 30,
         FrameReader::Status::TooLarge},
        {"at the limit, body pending", QByteArray("\0\0\0\x64", 4), 100,
         FrameReader::Status::Incomplete},
        {"header pending", QByteArray("\0\0", 2), 100, FrameReader::Status::Incomplete},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameReader reader(c.limit);
        reader.append(c.bytes);
        QByteArray f;
        EXPECT_EQ(reader.next(&f), c.expected);
        // More input must not revive a failed reader. The pending cases are not asked again, since
        // these bytes complete their body or header and change the answer.
        reader.append(QByteArray(200, 'a'));
        if (c.expected != FrameReader::Status::Incomplete) {
            EXPECT_EQ(reader.next(&f), c.expected); // the error stays
        }
    }
}

} // namespace
