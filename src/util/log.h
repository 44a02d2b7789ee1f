#pragma once
// Log lines on standard error: "YYYY/MM/DD HH:MM:SS message\n" in local time.
#include <chrono>
#include <string>
#include <string_view>

std::string logTimestamp(std::chrono::system_clock::time_point when);
void logLine(std::string_view message);
