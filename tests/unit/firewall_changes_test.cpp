// mutateRule checks again by itself (it runs nothing on a bad value, whoever calls it) and
// builds exactly one command; currentRuleMatches compares byte for byte.
#include <gtest/gtest.h>

#include "firewall/rule_changes.h"
#include "firewall_fake_runner.h"
#include "run_handler.h"

using Args = std::vector<std::string>;

namespace {

// One requested change, in the order mutateRule takes its arguments. line is signed, so zero and
// negative values can be sent to see them refused.
struct Change {
    std::string table, operation, chain;
    std::int64_t line;
    firewall::RuleSpec spec;
};

// Runs mutateRule to completion with no client-gone signal and the target "local". It returns the
// Status, which is empty on success and holds an Error message otherwise.
Status apply(firewall::Firewall& fw, const Change& c) {
    return testing_support::run(firewall::mutateRule(fw, nullptr, "local", c.table, c.operation, c.chain, c.line, c.spec));
}

}  // namespace

TEST(MutateRule, RefusesBadValuesWithoutRunningAnything) {
    auto fake = std::make_shared<FakeProgramRunner>();
    firewall::Firewall fw;
    fw.config.IPTablesBinary = "iptables";
    fw.programs = fake;
    // A valid tcp rule for port 22, so each case below fails only on the one field it spoils.
    const firewall::RuleSpec good{"tcp", "", "", "22", "ACCEPT"};
    struct Case {
        Change change;
        std::string message;
    } cases[] = {
        {{"FILTER", "add", "INPUT", 1, good}, "unsupported table"},
        {{"filter", "add", "IN PUT", 1, good}, "chain contains unsupported characters"},
        {{"filter", "add", "INPUT", 1, {"tcp", "", "", "22", "LOG"}}, "target must be ACCEPT, DROP, or REJECT"},
        // A replace checks the rule before the line.
        {{"filter", "replace", "INPUT", 0, {"gre", "", "", "", ""}}, "protocol must be all, tcp, udp, or icmp"},
        {{"filter", "replace", "INPUT", 0, good}, "line must be a positive number"},
        {{"filter", "delete", "INPUT", -1, good}, "line must be a positive number"},
        {{"filter", "flush", "INPUT", 1, good}, "operation must be add, replace, or delete"},
    };
    // Every case must fail with its exact message. The runner's call list must stay empty
    // afterwards, which shows that no command was run for any refused value.
    for (const Case& c : cases) {
        Status s = apply(fw, c.change);
        ASSERT_TRUE(s) << c.message;
        EXPECT_EQ(s->message, c.message);
    }
    EXPECT_TRUE(fake->calls.empty());

    // A lowercase "drop" is accepted and written as DROP. A delete adds only the chain and line
    // after -D, even with an empty spec.
    ASSERT_FALSE(apply(fw, {"mangle", "delete", "mark_lan", 12, {}}));
    ASSERT_FALSE(apply(fw, {"raw", "replace", "OUTPUT", 3, {"all", "", "10.0.0.0/8", "", "drop"}}));
    ASSERT_EQ(fake->calls.size(), 2u);
    EXPECT_EQ(fake->calls[0].args, (Args{"-w", "-t", "mangle", "-D", "mark_lan", "12"}));
    EXPECT_EQ(fake->calls[1].args,
              (Args{"-w", "-t", "raw", "-R", "OUTPUT", "3", "-p", "all", "-d", "10.0.0.0/8", "-j", "DROP"}));
}

// The listing numbers INPUT's rules 1 and 2 and web_in's rule 1. The false cases show that a
// trailing blank, a lowercase chain name, a line past the chain's end and an unknown chain each
// fail to match.
TEST(CurrentRuleMatches, ExactChainLineAndSpec) {
    firewall::RulesResult listed =
        firewall::parseRules("filter", "-A INPUT -j ACCEPT\n-A web_in -j DROP\n-A INPUT -s 10.0.0.1/32 -j DROP\n");
    EXPECT_TRUE(firewall::currentRuleMatches(listed, "INPUT", 2, "-s 10.0.0.1/32 -j DROP"));
    EXPECT_TRUE(firewall::currentRuleMatches(listed, "web_in", 1, "-j DROP"));
    EXPECT_FALSE(firewall::currentRuleMatches(listed, "INPUT", 1, "-j DROP"));       // other line's rule
    EXPECT_FALSE(firewall::currentRuleMatches(listed, "INPUT", 2, "-s 10.0.0.1/32 -j DROP "));
    EXPECT_FALSE(firewall::currentRuleMatches(listed, "input", 1, "-j ACCEPT"));
    EXPECT_FALSE(firewall::currentRuleMatches(listed, "INPUT", 3, "-j ACCEPT"));     // beyond the chain
    EXPECT_FALSE(firewall::currentRuleMatches(listed, "OUTPUT", 1, "-j ACCEPT"));    // no such chain
}
