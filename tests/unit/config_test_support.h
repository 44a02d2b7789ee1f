/*
 * TempDir owns one mkdtemp directory and deletes it, with everything inside, when it goes out of
 * scope; the free functions read, write and inspect files by path within it.
 */
#pragma once
// A fresh temporary directory per test, and small file helpers for the configuration tests.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "palisor-config-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why the pattern's own buffer is passed.
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing if removal fails.
        std::filesystem::remove_all(path_, ec);
    }
    // Copying is forbidden, so only one object removes the directory.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path(const std::string& relative = "") const {
        return relative.empty() ? path_ : path_ + "/" + relative;
    }

private:
    std::string path_;
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty text.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline unsigned permissionsOf(const std::string& path) {
    struct stat st {};
    // 0xFFFF lies outside every value the mask below can give, so a missing path never equals an
    // expected mode.
    if (::stat(path.c_str(), &st) != 0) return 0xFFFF;
    return st.st_mode & 07777;
}

// Names in `dir` that begin with ".config-" (temporary files left behind).
inline std::vector<std::string> temporaryNames(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    // A directory that cannot be opened yields an empty list through ec.
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(".config-", 0) == 0) out.push_back(name);
    }
    return out;
}
