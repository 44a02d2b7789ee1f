// Configuration loading: any file content, read by the same loadConfig that start-up uses.
// Properties: a file that loads also validates, and what saveConfig would write for it loads
// back into the same record (the encoding is stable).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/config.h"
#include "fuzz_input.h"

namespace {

// A folder of this process's own, removed when the fuzzer exits.
struct Scratch {
    std::string dir;
    Scratch() {
        // A memory-backed folder keeps the disk out of the loop.
        std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        dir = base + "/palisor-config-fuzz-" + std::to_string(::getpid());
        std::filesystem::create_directories(dir);
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

const std::string& filePath() {
    static Scratch scratch;
    static const std::string path = scratch.dir + "/config.json";
    return path;
}

void write(std::string_view text) {
    std::ofstream out(filePath(), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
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
