#pragma once
// Reading the file's text into a record that already holds the defaults.
#include <string_view>

#include "config/config_types.h"
#include "util/result.h"

// Keys match fields without regard to letter case (an exact match wins), unknown keys are
// ignored, a later duplicate wins, null keeps the field (a null list empties it), and each
// connection starts empty. The error is the JSON reader's or the type mismatch's description.
Status decodeConfig(std::string_view text, Config& cfg);
