/*
 * Formats log lines as a local-time timestamp, a space and the message. Each whole line goes to
 * standard error in one fwrite call, followed by a flush.
 */
#include "util/log.h"

#include <cstdio>
#include <ctime>

std::string logTimestamp(std::chrono::system_clock::time_point when) {
    std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &local);
    return buf;
}

void logLine(std::string_view message) {
    std::string line = logTimestamp(std::chrono::system_clock::now());
    line += ' ';
    line.append(message);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}
