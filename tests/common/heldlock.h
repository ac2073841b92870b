#pragma once
// A lock file held as another program holds it: the exclusive lock the client's saves take, until released.

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

class HeldLock {
public:
    // Waits for a save of the client's that holds it. That save removes the lock file as it lets go, so a lock
    // taken on the file it held would be on a name no save looks at: only the file standing there counts.
    explicit HeldLock(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        while ((fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) >= 0) {
            if (::flock(fd, LOCK_EX) != 0) {
                release();
                return;
            }
            if (namesOpenFile(name))
                return;
            release();
        }
    }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    bool isHeld() const { return fd >= 0; }
    void release()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

private:
    bool namesOpenFile(const QByteArray& name) const
    {
        struct stat held {};
        struct stat standing {};
        return ::fstat(fd, &held) == 0 && ::stat(name.constData(), &standing) == 0 && held.st_dev == standing.st_dev
               && held.st_ino == standing.st_ino;
    }

    int fd = -1;
};
