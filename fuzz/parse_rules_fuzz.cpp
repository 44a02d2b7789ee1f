// The listing parser: any output a target's iptables (or ssh, or sudo) may print.
// Properties: every rule's chain is listed once among the chains; rule numbers count 1, 2, 3...
// within each chain in output order; specs carry no white space at their ends; and the JSON
// answer is one valid document holding the same chains and rules.
#include <boost/json/parse.hpp>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "firewall/rules.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    firewall::RulesResult r = firewall::parseRules("filter", input);

    std::unordered_set<std::string> chains;
    for (const auto& c : r.Chains) fuzzinput::check(chains.insert(c.Name).second, "each chain is listed once", input);
    std::unordered_map<std::string, std::int64_t> lines;
    for (const auto& rule : r.Rules) {
        fuzzinput::check(chains.count(rule.Chain) == 1, "a rule's chain is listed", input);
        fuzzinput::check(rule.Line == ++lines[rule.Chain], "rules are numbered in order within their chain", input);
        if (!rule.Spec.empty()) {
            unsigned char first = static_cast<unsigned char>(rule.Spec.front());
            unsigned char last = static_cast<unsigned char>(rule.Spec.back());
            fuzzinput::check(first != ' ' && first != '\t' && last != ' ' && last != '\t' && last != '\r',
                             "specs are trimmed", input);
        }
    }

    r.Target = "local";
    std::string json = firewall::rulesJSON(r);
    boost::system::error_code ec;
    boost::json::value v = boost::json::parse(json, ec);
    fuzzinput::check(!ec && v.is_object(), "the answer is one JSON object", input);
    fuzzinput::check(v.at("chains").as_array().size() == r.Chains.size() && v.at("rules").as_array().size() == r.Rules.size(),
                     "the answer holds every chain and rule", input);
    return 0;
}
