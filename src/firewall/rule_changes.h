#pragma once
// Adding, replacing and deleting one rule. A replace or delete names the rule by chain and line
// and carries its text as last listed, so a rule changed meanwhile is never touched.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "firewall/firewall.h"
#include "firewall/rule_validation.h"
#include "firewall/rules.h"
#include "util/result.h"

namespace firewall {

// The body of a rule change.
struct MutationRequest {
    std::string Target;     // empty means "local"
    std::string Table;      // empty means the configured default table
    std::string Operation;  // "add", "replace" or "delete"
    std::string Chain;
    std::int64_t Line = 0;  // replace and delete only
    std::string Expected;   // the listed spec; replace and delete only
    RuleSpec Rule;          // add and replace only
};

// Checks every field the operation uses, in a fixed order; `Table` must be filled in.
Status validateMutation(const MutationRequest& input);

// Validates again by itself, then runs the one iptables command of the change. Its output is
// discarded; the error is the first failed check or the runner's message.
boost::asio::awaitable<Status> mutateRule(const Firewall& fw, Context ctx, std::string connectionID,
                                          std::string table, std::string operation, std::string chain,
                                          std::int64_t line, RuleSpec spec);

// Whether the listing holds a rule at `chain`/`line` whose spec is exactly `expected`.
bool currentRuleMatches(const RulesResult& current, std::string_view chain, std::int64_t line,
                        std::string_view expected);

}  // namespace firewall
