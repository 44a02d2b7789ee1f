/*
 * Checks and applies single-rule iptables changes. validateMutation checks a request without
 * building anything. changeArguments repeats the table, chain and operation checks while it builds
 * the argument list: -w -t table, then -A, -R or -D. mutateRule runs that list through
 * Firewall::run and returns only the error. currentRuleMatches looks for a listed rule with a
 * given chain, line and spec.
 */
#include "firewall/rule_changes.h"

#include <vector>

#include "config/config.h"

namespace firewall {

namespace {

const char* const kBadOperation = "operation must be add, replace, or delete";
const char* const kBadLine = "line must be a positive number";

}  // namespace

Status validateMutation(const MutationRequest& input) {
    if (!validTable(input.Table)) return Error{"unsupported table"};
    if (Status s = validateChain(input.Chain)) return s;
    if (input.Operation == "add") {
        auto args = validateRuleSpec(input.Rule);
        if (!args) return args.error();
        return std::nullopt;
    }
    // replace and delete both need a positive line and a non-empty expected spec. add ignores Line
    // and Expected.
    if (input.Operation == "replace") {
        if (input.Line < 1) return Error{kBadLine};
        if (input.Expected.empty()) return Error{"expected_spec is required when replacing a rule"};
        auto args = validateRuleSpec(input.Rule);
        if (!args) return args.error();
        return std::nullopt;
    }
    if (input.Operation == "delete") {
        if (input.Line < 1) return Error{kBadLine};
        if (input.Expected.empty()) return Error{"expected_spec is required when deleting a rule"};
        return std::nullopt;
    }
    return Error{kBadOperation};
}

namespace {

// The iptables arguments of a change, or the first failed check.
Result<std::vector<std::string>> changeArguments(const std::string& table, const std::string& operation,
                                                 const std::string& chain, std::int64_t line, const RuleSpec& spec) {
    if (!validTable(table)) return Error{"unsupported table"};
    if (Status s = validateChain(chain)) return *s;
    std::vector<std::string> args{"-w", "-t", table};
    if (operation == "add") {
        auto rule = validateRuleSpec(spec);
        if (!rule) return rule.error();
        args.insert(args.end(), {"-A", chain});
        args.insert(args.end(), rule->begin(), rule->end());
    } else if (operation == "replace") {
        auto rule = validateRuleSpec(spec);
        if (!rule) return rule.error();
        // Here the rule spec is checked before the line, so a request with both wrong reports the
        // spec error, while validateMutation reports the line first.
        if (line < 1) return Error{kBadLine};
        args.insert(args.end(), {"-R", chain, std::to_string(line)});
        args.insert(args.end(), rule->begin(), rule->end());
    } else if (operation == "delete") {
        if (line < 1) return Error{kBadLine};
        args.insert(args.end(), {"-D", chain, std::to_string(line)});
    } else {
        return Error{kBadOperation};
    }
    return args;
}

}  // namespace

boost::asio::awaitable<Status> mutateRule(const Firewall& fw, Context ctx, std::string connectionID,
                                          std::string table, std::string operation, std::string chain,
                                          std::int64_t line, RuleSpec spec) {
    Result<std::vector<std::string>> args = changeArguments(table, operation, chain, line, spec);
    // A rejected change returns before any program starts.
    if (!args) co_return args.error();
    auto running = fw.run(std::move(ctx), std::move(connectionID), std::move(*args));
    CommandOutput out = co_await std::move(running);
    // The command output is dropped; only the runner's error, empty on success, is returned.
    co_return out.error;
}

bool currentRuleMatches(const RulesResult& current, std::string_view chain, std::int64_t line,
                        std::string_view expected) {
    // All three must match in the same rule, and the spec is compared as exact text.
    for (const Rule& r : current.Rules)
        if (r.Chain == chain && r.Line == line && r.Spec == expected) return true;
    return false;
}

}  // namespace firewall
