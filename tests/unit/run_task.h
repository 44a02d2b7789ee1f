#pragma once
// Runs a coroutine to completion on a private io_context, for tests.
#include <utility>

#include "run_handler.h"

inline void runTask(http::Task task) { testing_support::run(std::move(task)); }
