// Paths longer than PATH_MAX: the kernel refuses them whole, so the folders on
// the way are opened a piece at a time and the rest is used relative to the
// last of them (the *at calls).
#pragma once
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform {

class NativeAt {
public:
    explicit NativeAt(const std::string& path) {
        if (path.size() < PATH_MAX) {
            rel_ = path;
            return;
        }
        size_t pos = 0;
        if (path[0] == '/') {
            fd_ = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
            pos = 1;
        }
        while (path.size() - pos >= PATH_MAX) {
            size_t cut = path.rfind('/', pos + PATH_MAX - 2);
            if (cut == std::string::npos || cut < pos) {
                fail(ENAMETOOLONG);
                return;
            }
            if (cut > pos) {
                int next = ::openat(dir(), path.substr(pos, cut - pos).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (next < 0) {
                    fail(errno);
                    return;
                }
                if (fd_ >= 0) ::close(fd_);
                fd_ = next;
            }
            pos = cut + 1;
        }
        rel_ = pos < path.size() ? path.substr(pos) : std::string(".");
    }
    ~NativeAt() {
        if (fd_ >= 0) ::close(fd_);
    }
    NativeAt(const NativeAt&) = delete;
    NativeAt& operator=(const NativeAt&) = delete;

    // False when a folder on the way could not be opened; errno tells why.
    bool ok() const { return ok_; }
    int dir() const { return fd_ >= 0 ? fd_ : AT_FDCWD; }
    const char* rel() const { return rel_.c_str(); }

private:
    void fail(int err) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        ok_ = false;
        rel_.clear();  // calls made anyway find nothing
        errno = err;
    }
    int fd_ = -1;
    bool ok_ = true;
    std::string rel_;
};

}  // namespace platform
