#pragma once
// The file-system calls a configuration save makes, behind an interface so that tests can make
// any single step fail. Each call returns 0 or an errno value.
#include <sys/types.h>

#include <string>
#include <string_view>

class ConfigFileSystem {
public:
    virtual ~ConfigFileSystem() = default;
    // 0 when `path` exists; `isDirectory` tells its kind (links followed).
    virtual int stat(const std::string& path, bool& isDirectory);
    virtual int makeDirectory(const std::string& path, mode_t mode);
    // Creates a new file that did not exist; `name` ends in "XXXXXX", which is replaced by the
    // random part tried (also on failure).
    virtual int createExclusive(std::string& name, int& fd);
    virtual int setMode(int fd, mode_t mode);
    // Writes all bytes, resuming after short writes.
    virtual int writeAll(int fd, std::string_view bytes);
    virtual int close(int fd);
    virtual int rename(const std::string& from, const std::string& to);
    virtual int remove(const std::string& path);
};

// The real file system.
ConfigFileSystem& systemConfigFileSystem();
