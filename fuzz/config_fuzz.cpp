// Configuration loading: any file content, read by the same loadConfig that start-up uses.
// Properties: a file that loads also validates, and what saveConfig would write for it loads
// back into the same record (the encoding is stable).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "config/config.h"
#include "fuzz_input.h"

namespace {

// The file lives in memory only (a memfd reached through /proc), so nothing is left behind
// and the disk stays out of the loop.
int fileDescriptor() {
    static const int fd = ::memfd_create("palisor-config-fuzz", 0);
    if (fd < 0) fuzzinput::fail("memfd_create", "");
    return fd;
}

const std::string& filePath() {
    static const std::string path = "/proc/self/fd/" + std::to_string(fileDescriptor());
    return path;
}

void write(std::string_view text) {
    int fd = fileDescriptor();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
        fuzzinput::fail("writing the file", "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    write(input);
    Result<Config> loaded = loadConfig(filePath());
    if (!loaded) return 0;
    fuzzinput::check(!validateConfig(*loaded), "a loaded configuration validates", input);
    std::string encoded = encodeConfig(*loaded);
    write(encoded);
    Result<Config> again = loadConfig(filePath());
    fuzzinput::check(again.ok(), "the written form loads", input);
    fuzzinput::check(encodeConfig(*again) == encoded, "the written form is stable", input);
    return 0;
}
