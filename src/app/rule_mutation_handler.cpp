/*
 * Handles POST /api/rules/mutate. The body is decoded into a MutationRequest, an empty target or
 * table takes the local target or the configured default, and the request is validated. For
 * replace and delete, the rules are listed again and the rule at the given chain and line must
 * still match expected_spec, or the answer is 409. Only then is the change applied, and a failure
 * of the firewall calls is answered with 502.
 */
#include "app/rule_mutation_handler.h"

#include <vector>

#include "app/firewall_snapshot.h"
#include "app/json_io.h"
#include "firewall/rule_changes.h"

namespace {

// The JSON names map onto RuleSpec members; "destination" fills Dest and "destination_port" fills
// DPort.
std::vector<jsonfields::Field> ruleSpecFields(firewall::RuleSpec& s) {
    return {jsonfields::text("protocol", s.Protocol), jsonfields::text("source", s.Source),
            jsonfields::text("destination", s.Dest), jsonfields::text("destination_port", s.DPort),
            jsonfields::text("target", s.Target)};
}

std::vector<jsonfields::Field> mutationFields(firewall::MutationRequest& m) {
    return {jsonfields::text("target", m.Target),
            jsonfields::text("table", m.Table),
            jsonfields::text("operation", m.Operation),
            jsonfields::text("chain", m.Chain),
            jsonfields::int64("line", m.Line),
            jsonfields::text("expected_spec", m.Expected),
            jsonfields::object("rule", ruleSpecFields(m.Rule), "RuleSpec")};
}

}  // namespace

http::Task handleRuleMutation(App& a, http::Request& r, http::Response& w) {
    if (r.path != "/api/rules/mutate") {
        http::notFound(w);
        co_return;
    }
    if (r.method != "POST") {
        methodNotAllowed(w);
        co_return;
    }
    firewall::MutationRequest in;
    // The fields refer to the members of `in`, so a successful decode leaves the values in `in`.
    if (Status s = decodeJSON(w, r, mutationFields(in), "mutationRequest")) {
        writeError(w, 400, s->message);
        co_return;
    }
    if (in.Target.empty()) in.Target = std::string(firewall::kLocalTarget);
    if (in.Table.empty()) in.Table = defaultTable(a);

    firewall::Firewall fw = firewallSnapshot(a);
    if (Status s = firewall::validateMutation(in)) {
        writeError(w, 400, s->message);
        co_return;
    }
    // Only a named saved connection is looked up here; the local target needs no entry.
    if (in.Target != firewall::kLocalTarget && !fw.connection(in.Target)) {
        writeError(w, 404, "saved connection not found");
        co_return;
    }
    // Other operations skip this check, since only these two act on an existing rule that could
    // have changed.
    if (in.Operation == "replace" || in.Operation == "delete") {
        auto listing = firewall::listRules(fw, r.clientGone, in.Target, in.Table);
        Result<firewall::RulesResult> current = co_await std::move(listing);
        if (!current) {
            writeError(w, 502, current.error().message);
            co_return;
        }
        // Re-reading just before the change means a rule edited or moved since the client loaded
        // it gives 409, rather than changing whatever now sits at that line.
        if (!firewall::currentRuleMatches(*current, in.Chain, in.Line, in.Expected)) {
            writeError(w, 409, "rule changed since it was loaded; refresh and try again");
            co_return;
        }
    }
    auto change = firewall::mutateRule(fw, r.clientGone, in.Target, in.Table, in.Operation, in.Chain, in.Line, in.Rule);
    Status failed = co_await std::move(change);
    if (failed) {
        writeError(w, 502, failed->message);
        co_return;
    }
    writeJSON(w, 200, R"({"status":"applied"})");
}
