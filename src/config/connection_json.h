#pragma once
// A saved host as a JSON object: id, name, host, port, user, in that order, all always written.
#include "config/config.h"
#include "util/json_writer.h"

void writeConnectionJSON(JsonWriter& j, const Connection& c);
