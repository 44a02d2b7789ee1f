/*
 * Tests saveConfig, which writes a .config- temporary file beside the target, sets its mode,
 * writes, closes and renames it over the target. A FailingFileSystem passed to saveConfigWith
 * makes one of these steps fail, so each error's prefix and reason can be checked. After a failure
 * the earlier file must be intact, and no temporary name or open descriptor may remain.
 */
#include <sys/stat.h>

#include <cerrno>
#include <set>

#include <gtest/gtest.h>

#include "config/config.h"
#include "config_test_support.h"

namespace {

// The real file system with one chosen step failing, keeping track of open descriptors.
class FailingFileSystem : public ConfigFileSystem {
public:
    // Each value names the one call that fails; None lets all of them through.
    enum class Step { None, Create, SetMode, Write, Close, Rename };
    explicit FailingFileSystem(Step failing) : failing_(failing) {}

    int createExclusive(std::string& name, int& fd) override {
        // Fails before anything is created, so no descriptor is recorded.
        if (failing_ == Step::Create) return EACCES;
        int err = ConfigFileSystem::createExclusive(name, fd);
        // Only descriptors that really opened are tracked, so allClosed can tell whether the save
        // closed each one.
        if (err == 0) open_.insert(fd);
        return err;
    }
    int setMode(int fd, mode_t mode) override {
        return failing_ == Step::SetMode ? EPERM : ConfigFileSystem::setMode(fd, mode);
    }
    int writeAll(int fd, std::string_view bytes) override {
        if (failing_ == Step::Write) {
            // Part of the text reaches the file before the failure.
            ConfigFileSystem::writeAll(fd, bytes.substr(0, 5));
            return ENOSPC;
        }
        return ConfigFileSystem::writeAll(fd, bytes);
    }
    int close(int fd) override {
        // The descriptor is really closed and forgotten before EIO is reported, so a Close failure
        // leaves nothing open.
        open_.erase(fd);
        int err = ConfigFileSystem::close(fd);
        return failing_ == Step::Close ? EIO : err;
    }
    int rename(const std::string& from, const std::string& to) override {
        return failing_ == Step::Rename ? EXDEV : ConfigFileSystem::rename(from, to);
    }

    bool allClosed() const { return open_.empty(); }

private:
    Step failing_;
    std::set<int> open_;
};

// rfind from position 0 can only match at the start, so this is a prefix test.
bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

// The old file's 0644 and the umask 0777 both differ from the result, so 0600 must come from an
// explicit mode set rather than from the old file or the umask.
TEST(SaveConfig, ReplacesFileWithMode0600WhateverTheUmask) {
    TempDir dir;
    const std::string path = dir.path("config.json");
    writeFile(path, "old");
    ::chmod(path.c_str(), 0644);
    Config cfg = defaultConfig();
    cfg.SetupTokenHash = "abc";
    mode_t before = ::umask(0777);
    Status s = saveConfig(path, cfg);
    ::umask(before);
    ASSERT_FALSE(s) << s->message;
    EXPECT_EQ(readFile(path), encodeConfig(cfg));
    EXPECT_EQ(permissionsOf(path), 0600u);
    EXPECT_TRUE(temporaryNames(dir.path()).empty());
}

// Only missing directories get 0700; an existing parent keeps its mode.
TEST(SaveConfig, LeavesExistingDirectoriesAlone) {
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    ASSERT_FALSE(saveConfig(dir.path("config.json"), defaultConfig()));
    EXPECT_EQ(permissionsOf(dir.path()), 0755u);
}

TEST(SaveConfig, RealFailuresKeepEarlierFile) {
    TempDir dir;
    writeFile(dir.path("plain"), "x");
    ::mkdir(dir.path("taken").c_str(), 0700);
    writeFile(dir.path("taken/keep"), "x");
    // Both paths report mkdir on plain itself, the first component that is not a directory,
    // however deep the rest goes.
    struct Case { std::string path, message; } cases[] = {
        {dir.path("plain/config.json"), "create config directory: mkdir " + dir.path("plain") + ": not a directory"},
        {dir.path("plain/a/b/config.json"), "create config directory: mkdir " + dir.path("plain") + ": not a directory"},
    };
    for (const auto& c : cases) {
        Status s = saveConfig(c.path, defaultConfig());
        ASSERT_TRUE(s) << c.path;
        EXPECT_EQ(s->message, c.message);
    }
    // The final name is a directory, so only the rename fails.
    Status s = saveConfig(dir.path("taken"), defaultConfig());
    ASSERT_TRUE(s);
    EXPECT_TRUE(startsWith(s->message, "replace config: rename " + dir.path(".config-"))) << s->message;
    EXPECT_TRUE(endsWith(s->message, " " + dir.path("taken") + ": is a directory")) << s->message;
    EXPECT_TRUE(temporaryNames(dir.path()).empty());
    // The failed saves leave the file that blocked them unchanged.
    EXPECT_EQ(readFile(dir.path("plain")), "x");
}

// For each failing step, the earlier file must survive, the message must name the temporary file
// after the step's prefix, and no temporary name or open descriptor may remain.
TEST(SaveConfig, EveryFailingStepRemovesTheTemporaryFile) {
    using Step = FailingFileSystem::Step;
    struct Case { Step step; std::string prefix, reason; } cases[] = {
        {Step::Create, "create temporary config: open ", ": permission denied"},
        {Step::SetMode, "set config permissions: chmod ", ": operation not permitted"},
        {Step::Write, "write config: write ", ": no space left on device"},
        {Step::Close, "close config: close ", ": input/output error"},
        {Step::Rename, "replace config: rename ", ": invalid cross-device link"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const std::string path = dir.path("config.json");
        writeFile(path, "earlier");
        FailingFileSystem fs(c.step);
        Status s = saveConfigWith(path, defaultConfig(), fs);
        ASSERT_TRUE(s) << c.prefix;
        // The temporary name starts with .config- in the target's own directory.
        EXPECT_TRUE(startsWith(s->message, c.prefix + dir.path(".config-"))) << s->message;
        EXPECT_TRUE(endsWith(s->message, c.reason)) << s->message;
        EXPECT_EQ(readFile(path), "earlier") << c.prefix;
        EXPECT_TRUE(temporaryNames(dir.path()).empty()) << c.prefix;
        EXPECT_TRUE(fs.allClosed()) << c.prefix;
    }
}

// A bare file name is saved in the current directory; the original directory is restored before
// asserting.
TEST(SaveConfig, RelativePathUsesCurrentDirectory) {
    TempDir dir;
    std::string cwd = std::filesystem::current_path().string();
    std::filesystem::current_path(dir.path());
    Status s = saveConfig("config.json", defaultConfig());
    std::filesystem::current_path(cwd);
    ASSERT_FALSE(s) << s->message;
    EXPECT_EQ(readFile(dir.path("config.json")), encodeConfig(defaultConfig()));
}
