#pragma once
// Reading one table of one target: "iptables -S" output turned into chains with their
// policies and rules numbered within their chain, as iptables numbers them for -R and -D.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "firewall/firewall.h"
#include "util/result.h"

namespace firewall {

struct Chain {
    std::string Name;
    std::string Policy;  // empty for chains created with -N
};

struct Rule {
    std::string Chain;
    std::int64_t Line = 0;  // position within the chain, from 1
    std::string Spec;       // the printed rule without "-A CHAIN", trimmed
};

struct RulesResult {
    std::string Target;
    std::string Table;
    std::vector<Chain> Chains;
    std::vector<Rule> Rules;
};

// Chain name -> position in RulesResult::Chains.
using ChainIndexes = std::unordered_map<std::string, std::size_t>;

// Records a chain on its first mention; a later non-empty policy replaces the earlier one.
void addChain(RulesResult& result, ChainIndexes& indexes, std::string_view name, std::string_view policy);

// Pure and total: lines it does not recognise are skipped. Linear in the size of `output`.
RulesResult parseRules(std::string_view table, std::string_view output);

// Lists `table` on `connectionID`: "unsupported table", or the runner's error unchanged.
boost::asio::awaitable<Result<RulesResult>> listRules(const Firewall& fw, Context ctx, std::string connectionID,
                                                      std::string table);

// {"target":..,"table":..,"chains":[{"name":..,"policy":..}],"rules":[{"chain":..,"line":..,"spec":..}]}
std::string rulesJSON(const RulesResult& result);

}  // namespace firewall
