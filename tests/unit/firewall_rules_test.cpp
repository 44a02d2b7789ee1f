// The listing parser: chains in order of first mention, policies from -P wherever they come,
// rules numbered per chain as iptables numbers them, specs exactly as printed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "firewall/rules.h"

using firewall::parseRules;
using firewall::RulesResult;

namespace {

// Chains as "NAME=POLICY" (or "NAME" without one) and rules as "CHAIN#LINE:SPEC".
std::vector<std::string> chainsOf(const RulesResult& r) {
    std::vector<std::string> out;
    // An empty Policy means the listing gave none, so only the name is written. Compact strings
    // let a whole result be compared in one check.
    for (const auto& c : r.Chains) out.push_back(c.Policy.empty() ? c.Name : c.Name + "=" + c.Policy);
    return out;
}

std::vector<std::string> rulesOf(const RulesResult& r) {
    std::vector<std::string> out;
    // The rule number comes from the parser, not from this loop, so "#LINE" shows the per-chain
    // numbering.
    for (const auto& x : r.Rules) out.push_back(x.Chain + "#" + std::to_string(x.Line) + ":" + x.Spec);
    return out;
}

using Lines = std::vector<std::string>;

}  // namespace

// Chains appear in order of first mention. The -P lines give INPUT, FORWARD and OUTPUT their
// policies, and -N adds BLOCKLIST without one. Rules count per chain, so INPUT's second rule is 2
// though a BLOCKLIST rule came between. Target stays empty because only the table is passed in.
TEST(ParseRules, ListingExample) {
    RulesResult r = parseRules("filter",
                               "-P INPUT ACCEPT\n-P FORWARD DROP\n-P OUTPUT ACCEPT\n-N BLOCKLIST\n"
                               "-A INPUT -i lo -j ACCEPT\n-A BLOCKLIST -s 198.51.100.0/24 -j DROP\n"
                               "-A INPUT -p tcp -m tcp --dport 22 -j ACCEPT\n");
    EXPECT_EQ(r.Table, "filter");
    EXPECT_EQ(r.Target, "");
    EXPECT_EQ(chainsOf(r), (Lines{"INPUT=ACCEPT", "FORWARD=DROP", "OUTPUT=ACCEPT", "BLOCKLIST"}));
    EXPECT_EQ(rulesOf(r), (Lines{"INPUT#1:-i lo -j ACCEPT", "BLOCKLIST#1:-s 198.51.100.0/24 -j DROP",
                                 "INPUT#2:-p tcp -m tcp --dport 22 -j ACCEPT"}));
    // The JSON keeps chain and rule order and leaves out the policy key for a chain that has none.
    EXPECT_EQ(firewall::rulesJSON(r),
              R"({"target":"","table":"filter","chains":[{"name":"INPUT","policy":"ACCEPT"},)"
              R"({"name":"FORWARD","policy":"DROP"},{"name":"OUTPUT","policy":"ACCEPT"},{"name":"BLOCKLIST"}],)"
              R"("rules":[{"chain":"INPUT","line":1,"spec":"-i lo -j ACCEPT"},)"
              R"({"chain":"BLOCKLIST","line":1,"spec":"-s 198.51.100.0/24 -j DROP"},)"
              R"({"chain":"INPUT","line":2,"spec":"-p tcp -m tcp --dport 22 -j ACCEPT"}]})");
}

// Lines are skipped when they are not "-P chain policy", "-N chain" or "-A chain": table headers,
// counters, COMMIT, comments, -X, -Z and a dashless A. A later -P overrides an earlier one, a
// repeated -N adds nothing, and a rule still counts when its spec is empty.
TEST(ParseRules, EdgeCases) {
    struct Case {
        const char* name;
        std::string output;
        Lines chains, rules;
    } cases[] = {
        {"empty output", "", {}, {}},
        {"only skipped lines",
         "*filter\n:INPUT ACCEPT [0:0]\nCOMMIT\n# Warning: iptables-legacy tables present, use iptables-legacy to see "
         "them\n-X old\n-P INPUT\n-Z\nA INPUT -j X\n",
         {},
         {}},
        {"rule of an unnamed chain adds it where it appears",
         "-P INPUT ACCEPT\n-A web_in -j RETURN\n-P OUTPUT DROP\n",
         {"INPUT=ACCEPT", "web_in", "OUTPUT=DROP"},
         {"web_in#1:-j RETURN"}},
        {"late and repeated policies, repeated -N",
         "-A INPUT -j DROP\n-N INPUT\n-P INPUT ACCEPT\n-P INPUT DROP\n-N X\n-P X\n-N X\n",
         {"INPUT=DROP", "X"},
         {"INPUT#1:-j DROP"}},
        {"numbers restart per chain while chains alternate",
         "-A A -j 1\n-A B -j 2\n-A A -j 3\n-A B -j 4\n-A A -j 5\n",
         {"A", "B"},
         {"A#1:-j 1", "B#1:-j 2", "A#2:-j 3", "B#2:-j 4", "A#3:-j 5"}},
        {"blanks and tabs inside the rule text stay, its ends are trimmed",
         "-A INPUT   -p tcp\t\t-j  ACCEPT  \t\n",
         {"INPUT"},
         {"INPUT#1:-p tcp\t\t-j  ACCEPT"}},
        {"leading white space or two blanks keep -A and the chain",
         " -A INPUT -j ACCEPT\n-A  INPUT -j DROP\n-A\tINPUT -j REJECT\n",
         {"INPUT"},
         {"INPUT#1:-A INPUT -j ACCEPT", "INPUT#2:-A  INPUT -j DROP", "INPUT#3:-A\tINPUT -j REJECT"}},
        {"carriage returns",
         "-P INPUT DROP\r\n-N X\r\n-A INPUT -j ACCEPT\r\n-A INPUT\r\n",
         {"INPUT=DROP", "X"},
         {"INPUT#1:-j ACCEPT", "INPUT#2:"}},
        {"a rule with no match or target still holds its number",
         "-A INPUT\n-A INPUT -j DROP\n",
         {"INPUT"},
         {"INPUT#1:", "INPUT#2:-j DROP"}},
        {"Unicode white space splits fields and is trimmed",
         "-P\u2003INPUT\u00a0DROP\n-A INPUT -m comment --comment x\u3000\n",
         {"INPUT=DROP"},
         {"INPUT#1:-m comment --comment x"}},
        {"invalid UTF-8 is kept as it is",
         "-A INPUT -m comment --comment \"\xff\xfe\"\n",
         {"INPUT"},
         {"INPUT#1:-m comment --comment \"\xff\xfe\""}},
        {"no final line feed", "-P INPUT ACCEPT\n-A INPUT -j DROP", {"INPUT=ACCEPT"}, {"INPUT#1:-j DROP"}},
    };
    // Every case is parsed as the filter table; only chains and rules are compared.
    for (const Case& c : cases) {
        RulesResult r = parseRules("filter", c.output);
        EXPECT_EQ(chainsOf(r), c.chains) << c.name;
        EXPECT_EQ(rulesOf(r), c.rules) << c.name;
    }
}

// An empty listing still writes [] for both arrays. A Target set after parsing is written as
// given.
TEST(ParseRules, EmptyListsAreWrittenAsLists) {
    RulesResult r = parseRules("raw", "# nothing here\n");
    r.Target = "local";
    EXPECT_EQ(firewall::rulesJSON(r), R"({"target":"local","table":"raw","chains":[],"rules":[]})");
}

// Every line that a real iptables printed, fed back as "-A CHAIN <printed>", gives its chain,
// its number within the chain and exactly the printed text.
TEST(ParseRules, RealIptablesOutput) {
    // Found from this source file's path, so the data is read wherever the test runs from. The
    // header row must match exactly before any row is used.
    std::filesystem::path file = std::filesystem::path(__FILE__).parent_path() / "../data/iptables-rules.tsv";
    std::ifstream in(file);
    ASSERT_TRUE(in) << file;
    std::string line;
    std::getline(in, line);
    ASSERT_EQ(line, "table\tchain\trule\tprinted");

    struct Expected {
        std::string chain;
        std::int64_t line;
        std::string spec;
    };
    std::map<std::string, std::string> outputs;
    std::map<std::string, std::vector<Expected>> expected;
    std::map<std::string, std::map<std::string, std::int64_t>> counts;
    std::size_t rows = 0;
    // Each row is table, chain, rule, printed. Rows are gathered into one listing per table, and
    // the expected line numbers are counted per table and chain in row order.
    while (std::getline(in, line)) {
        std::vector<std::string> cols;
        std::stringstream split(line);
        for (std::string col; std::getline(split, col, '\t');) cols.push_back(col);
        // getline yields no last field after a trailing tab, so three columns mean the printed
        // text is empty.
        if (cols.size() == 3) cols.emplace_back();  // empty printed column
        ASSERT_EQ(cols.size(), 4u) << line;
        const std::string& table = cols[0];
        outputs[table] += "-A " + cols[1] + " " + cols[3] + "\n";
        expected[table].push_back(Expected{cols[1], ++counts[table][cols[1]], cols[3]});
        ++rows;
    }
    // At least this many rows, so a truncated or nearly empty file fails instead of passing with
    // little checked.
    EXPECT_GT(rows, 300u);
    for (const auto& [table, output] : outputs) {
        RulesResult r = parseRules(table, output);
        const auto& want = expected[table];
        ASSERT_EQ(r.Rules.size(), want.size()) << table;
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(r.Rules[i].Chain, want[i].chain) << table << " row " << i;
            EXPECT_EQ(r.Rules[i].Line, want[i].line) << table << " row " << i;
            EXPECT_EQ(r.Rules[i].Spec, want[i].spec) << table << " row " << i;
        }
    }
}

// Large tables are read in one pass: 50,000 rules in a few chains.
TEST(ParseRules, FiftyThousandRules) {
    std::string output = "-P INPUT ACCEPT\n-P FORWARD DROP\n-P OUTPUT ACCEPT\n-N web_in\n";
    const char* chains[] = {"INPUT", "web_in", "OUTPUT"};
    // Rule i goes to chains[i % 3], so web_in gets i = 1, 4, … 49999: 16667 rules, and the last
    // rule overall. For i = 49999 the address uses 49999 / 256 % 256 = 195 and 49999 % 256 = 79,
    // and the port is 49999 % 65535 + 1 = 50000.
    for (int i = 0; i < 50000; ++i)
        output += std::string("-A ") + chains[i % 3] + " -s 10." + std::to_string(i / 256 % 256) + "." +
                  std::to_string(i % 256) + ".0/24 -p tcp -m tcp --dport " + std::to_string(i % 65535 + 1) +
                  " -m comment --comment \"rule " + std::to_string(i) + "\" -j ACCEPT\n";
    RulesResult r = parseRules("filter", output);
    ASSERT_EQ(r.Rules.size(), 50000u);
    // Three chains come from the -P lines and web_in from -N; the rules add none.
    EXPECT_EQ(r.Chains.size(), 4u);
    EXPECT_EQ(r.Rules.back().Chain, "web_in");
    EXPECT_EQ(r.Rules.back().Line, 16667);
    EXPECT_EQ(r.Rules.back().Spec,
              "-s 10.195.79.0/24 -p tcp -m tcp --dport 50000 -m comment --comment \"rule 49999\" -j ACCEPT");
}
