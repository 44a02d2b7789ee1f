/*
 * Answers GET /api/rules with the rules of one target and table, taken from the query. An empty or
 * missing value falls back to the local target or the configured default table, and a listing
 * failure becomes 502.
 */
#include "app/rules_handler.h"

#include "app/firewall_snapshot.h"
#include "app/json_io.h"
#include "firewall/rules.h"
#include "http/query.h"

http::Task handleRules(App& a, http::Request& r, http::Response& w) {
    if (r.method != "GET") {
        methodNotAllowed(w);
        co_return;
    }
    std::string target = http::queryValue(r.rawQuery, "target").value_or("");
    if (target.empty()) target = std::string(firewall::kLocalTarget);
    std::string table = http::queryValue(r.rawQuery, "table").value_or("");
    if (table.empty()) table = defaultTable(a);

    firewall::Firewall fw = firewallSnapshot(a);
    auto listing = firewall::listRules(fw, r.clientGone, target, table);
    Result<firewall::RulesResult> result = co_await std::move(listing);
    if (!result) {
        writeError(w, 502, result.error().message);
        co_return;
    }
    writeJSON(w, 200, firewall::rulesJSON(*result));
}
