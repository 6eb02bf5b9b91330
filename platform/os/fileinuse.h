// Whether a file is in use by a process: held open for writing, or locked.
//
// The checks, in order: a file that does not exist is not in use; a file that cannot be
// opened for reading and writing is in use (as a file opened exclusively elsewhere); a file
// with a lock of another open file description (an advisory lock of the suite's own writers,
// TTextFile, or any fcntl or OFD lock; fcntl F_OFD_GETLK) or any lock or lease in the kernel's
// lock table (/proc/locks, which also lists flock locks) is in use; a file that a process
// visible under /proc holds open for writing (its fd entries and their access flags) is in
// use. Processes of other users are visible only where /proc allows it (as root, all).
#pragma once

#include <QString>

bool FileInUse(const QString& path);
