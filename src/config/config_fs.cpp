/*
 * Wraps each file-system step of a save in a virtual method over the POSIX call, which turns
 * failure into the errno value so that a test subclass can replace any single step.
 * systemConfigFileSystem hands out the one real instance.
 */
#include "config/config_fs.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int ConfigFileSystem::stat(const std::string& path, bool& isDirectory) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    isDirectory = S_ISDIR(st.st_mode);
    return 0;
}

int ConfigFileSystem::makeDirectory(const std::string& path, mode_t mode) {
    return ::mkdir(path.c_str(), mode) == 0 ? 0 : errno;
}

int ConfigFileSystem::createExclusive(std::string& name, int& fd) {
    // mkostemp opens with O_CREAT|O_EXCL and retries on a clash; it leaves the last name tried.
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    return fd >= 0 ? 0 : errno;
}

int ConfigFileSystem::setMode(int fd, mode_t mode) { return ::fchmod(fd, mode) == 0 ? 0 : errno; }

int ConfigFileSystem::writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write of zero bytes would loop forever, so it is reported as EIO.
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// The descriptor is released even when close reports an error, so it is never retried.
int ConfigFileSystem::close(int fd) { return ::close(fd) == 0 ? 0 : errno; }

int ConfigFileSystem::rename(const std::string& from, const std::string& to) {
    // On POSIX the rename replaces an existing target in one step.
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// unlink removes only non-directories.
int ConfigFileSystem::remove(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

ConfigFileSystem& systemConfigFileSystem() {
    // A function-local static, built once even if the first calls race.
    static ConfigFileSystem fs;
    return fs;
}
