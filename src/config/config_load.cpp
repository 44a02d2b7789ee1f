#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "config/config.h"
#include "config/config_decode.h"
#include "config/os_error.h"

namespace {

struct FileText {
    bool missing = false;
    std::string text;
    Status error;
};

FileText readWholeFile(const std::string& path) {
    FileText out;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing directory on the way also reads as ENOENT.
        if (errno == ENOENT) out.missing = true;
        else out.error = pathError("open", path, errno);
        return out;
    }
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            out.error = pathError("read", path, errno);
            break;
        }
        if (n == 0) break;
        out.text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// Empty texts take their defaults again; the account fields and the booleans stay as read.
void complete(Config& cfg) {
    const Config defaults = defaultConfig();
    for (auto field : {&Config::ListenAddr, &Config::IPTablesBinary, &Config::SudoBinary, &Config::SSHBinary,
                       &Config::DefaultTable})
        if ((cfg.*field).empty()) cfg.*field = defaults.*field;
}

}  // namespace

Result<Config> loadConfig(const std::string& path) {
    Config cfg = defaultConfig();
    FileText file = readWholeFile(path);
    if (file.missing) {
        // Start-up validates the result afterwards, together with any listen-address override.
        if (Status s = saveConfig(path, cfg)) return *s;
        return cfg;
    }
    if (file.error) return wrapError("read config", *file.error);
    if (Status s = decodeConfig(file.text, cfg)) return wrapError("parse config", *s);
    complete(cfg);
    if (Status s = validateConfig(cfg)) return *s;
    return cfg;
}
