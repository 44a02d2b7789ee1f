/*
 * Writes one saved connection as a JSON object with its keys in a fixed order.
 */
#include "config/connection_json.h"

void writeConnectionJSON(JsonWriter& j, const Connection& c) {
    j.beginObject();
    j.key("id").string(c.ID);
    j.key("name").string(c.Name);
    j.key("host").string(c.Host);
    j.key("port").number(c.Port);
    j.key("user").string(c.User);
    j.endObject();
}
