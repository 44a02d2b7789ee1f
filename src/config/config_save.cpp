#include <sys/types.h>

#include "config/config.h"
#include "config/os_error.h"
#include "config/path_text.h"

namespace {

// Creates `path` and its missing parents with `mode` (as the umask allows); existing
// directories are left alone. Errors name the directory that could not be made.
Status makeDirectories(ConfigFileSystem& fs, const std::string& path, mode_t mode) {
    bool isDirectory = false;
    if (fs.stat(path, isDirectory) == 0) {
        if (isDirectory) return std::nullopt;
        return pathError("mkdir", path, ENOTDIR);
    }
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') --end;
    std::size_t start = end;
    while (start > 0 && path[start - 1] != '/') --start;
    if (start > 1) {
        if (Status s = makeDirectories(fs, path.substr(0, start - 1), mode)) return s;
    }
    if (int err = fs.makeDirectory(path, mode)) {
        // Someone else may have made it meanwhile.
        if (fs.stat(path, isDirectory) == 0 && isDirectory) return std::nullopt;
        return pathError("mkdir", path, err);
    }
    return std::nullopt;
}

std::string temporaryTemplate(const std::string& dir) {
    std::string name = dir;
    if (name.empty() || name.back() != '/') name += '/';
    name += ".config-XXXXXX";
    return name;
}

// Deletes the temporary name when the save ends, whichever way; a failure to delete is ignored
// (after a successful rename the name is already gone).
class TemporaryName {
public:
    TemporaryName(ConfigFileSystem& fs, const std::string& name) : fs_(fs), name_(name) {}
    ~TemporaryName() { fs_.remove(name_); }
    TemporaryName(const TemporaryName&) = delete;
    TemporaryName& operator=(const TemporaryName&) = delete;

private:
    ConfigFileSystem& fs_;
    const std::string& name_;
};

}  // namespace

Status saveConfig(const std::string& path, const Config& cfg) { return saveConfigWith(path, cfg, systemConfigFileSystem()); }

Status saveConfigWith(const std::string& path, const Config& cfg, ConfigFileSystem& fs) {
    const std::string dir = dirName(path);
    if (Status s = makeDirectories(fs, dir, 0700)) return wrapError("create config directory", *s);

    // The encoder works on plain values and cannot fail, so "encode config" has no cause here.
    const std::string data = encodeConfig(cfg);

    std::string name = temporaryTemplate(dir);
    int fd = -1;
    if (int err = fs.createExclusive(name, fd)) return wrapError("create temporary config", pathError("open", name, err));
    TemporaryName cleanup(fs, name);

    if (int err = fs.setMode(fd, 0600)) {
        fs.close(fd);
        return wrapError("set config permissions", pathError("chmod", name, err));
    }
    if (int err = fs.writeAll(fd, data)) {
        fs.close(fd);
        return wrapError("write config", pathError("write", name, err));
    }
    if (int err = fs.close(fd)) return wrapError("close config", pathError("close", name, err));
    if (int err = fs.rename(name, path)) return wrapError("replace config", linkError("rename", name, path, err));
    return std::nullopt;
}
