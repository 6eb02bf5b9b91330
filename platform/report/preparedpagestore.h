// The encoded pages of a prepared report. The first pages stay in memory up to a budget; the
// rest go to a temporary file of their own, read back when a page is asked for, so a report of
// any length costs a bounded amount of memory while every page stays at hand. Copies share the
// file (it is only ever appended to, so a replaced page in one copy leaves the others intact);
// it is removed with the last copy. When no temporary file can be made, pages stay in memory.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <memory>
#include <vector>

class QFile;

class PreparedPageStore
{
public:
    // Bytes of pages kept in memory before the store writes to its file.
    static constexpr qint64 kMemoryBudget = 4 * 1024 * 1024;

    int size() const { return int(index_.size()); }
    void append(const QByteArray& page);
    void replace(int i, const QByteArray& page);
    QByteArray at(int i) const; // empty for a page out of range or that cannot be read back
    void clear();
    qint64 totalBytes() const { return total_; }   // encoded bytes of every page
    qint64 memoryBytes() const { return memory_; } // of those, bytes held in memory

private:
    struct Entry
    {
        QByteArray bytes; // in memory, or empty with the place in the file
        qint64 offset = -1;
        qint64 size = 0;
    };
    bool writeToFile(Entry& e, const QByteArray& page);

    std::vector<Entry> index_;
    std::shared_ptr<QFile> file_;
    qint64 total_ = 0, memory_ = 0;
};
