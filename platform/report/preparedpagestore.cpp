// Pages in memory up to a budget, then in an append-only temporary file.
#include "platform/report/preparedpagestore.h"

#include <QTemporaryFile>

// Changes the entry only after the whole page is written, so on false the callers can still keep
// the page in memory. The file is made on first need.
bool PreparedPageStore::writeToFile(Entry& e, const QByteArray& page)
{
    if (!file_) {
        auto f = std::make_shared<QTemporaryFile>();
        if (!f->open())
            return false;
        file_ = f;
    }
    // The end is asked of the file each time, because copies of the store share it and may have
    // appended since.
    const qint64 end = file_->size();
    if (!file_->seek(end) || file_->write(page) != page.size())
        return false;
    e.bytes.clear();
    e.offset = end;
    e.size = page.size();
    return true;
}

void PreparedPageStore::append(const QByteArray& page)
{
    Entry e;
    e.size = page.size();
    // With 4,000,000 bytes held, a page of 200,000 would pass the budget of 4,194,304 and goes to
    // the file; a smaller one that still fits stays in memory, even after others have gone out.
    if (memory_ + page.size() > kMemoryBudget && writeToFile(e, page)) {
        total_ += e.size;
    } else {
        e.bytes = page;
        memory_ += page.size();
        total_ += page.size();
    }
    index_.push_back(std::move(e));
}

void PreparedPageStore::replace(int i, const QByteArray& page)
{
    if (i < 0 || i >= size())
        return;
    Entry& e = index_[std::size_t(i)];
    // The old size leaves the totals before the entry is overwritten; the new one is added at the
    // end. A page already in memory stays there whatever its new size.
    total_ -= e.size;
    if (e.offset < 0) {
        memory_ -= e.size;
        e.bytes = page;
        e.size = page.size();
        memory_ += e.size;
    } else if (!writeToFile(e, page)) {
        e.bytes = page; // kept in memory when the file refuses it
        e.offset = -1;
        e.size = page.size();
        memory_ += e.size;
    }
    total_ += e.size;
}

QByteArray PreparedPageStore::at(int i) const
{
    if (i < 0 || i >= size())
        return {};
    const Entry& e = index_[std::size_t(i)];
    if (e.offset < 0)
        return e.bytes;
    if (!file_ || !file_->seek(e.offset))
        return {};
    QByteArray out = file_->read(e.size);
    return out.size() == e.size ? out : QByteArray();
}

void PreparedPageStore::clear()
{
    index_.clear();
    // Drops only this store's hold on the file; copies keep reading theirs.
    file_.reset();
    total_ = memory_ = 0;
}
