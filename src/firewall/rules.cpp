/*
 * Turns "iptables -S" output into chains and per-chain numbered rules, fetches that output through
 * the firewall's runner, and writes the result as JSON. parseRules reads one line at a time, takes
 * the leading fields with FieldReader, and uses addChain to keep each chain once, in order of
 * first mention. listRules checks the table, runs the listing and tags the parsed result with its
 * connection.
 */
#include "firewall/rules.h"

#include <algorithm>

#include "util/json_writer.h"
#include "util/utf8.h"

namespace firewall {

void addChain(RulesResult& result, ChainIndexes& indexes, std::string_view name, std::string_view policy) {
    std::string key(name);
    auto it = indexes.find(key);
    if (it != indexes.end()) {
        // An empty policy, as passed for -A and -N lines, keeps a policy already recorded by a -P
        // line.
        if (!policy.empty()) result.Chains[it->second].Policy = std::string(policy);
        return;
    }
    // The index is read before push_back, so it is the position the new chain takes.
    indexes.emplace(std::move(key), result.Chains.size());
    result.Chains.push_back(Chain{std::string(name), std::string(policy)});
}

namespace {

// Walks the white-space separated fields of a line without collecting them all: only the
// first three matter, and a rule line may be long.
class FieldReader {
public:
    explicit FieldReader(std::string_view line) : s_(line) {}

    // The next field, or an empty view at the end.
    std::string_view next() {
        // Invalid UTF-8 bytes never count as white space, so they stay part of a field.
        while (i_ < s_.size()) {
            utf8::Decoded d = utf8::decode(s_, i_);
            if (!(d.valid && utf8::isSpace(d.codePoint))) break;
            i_ += d.length;
        }
        std::size_t start = i_;
        while (i_ < s_.size()) {
            utf8::Decoded d = utf8::decode(s_, i_);
            if (d.valid && utf8::isSpace(d.codePoint)) break;
            i_ += d.length;
        }
        return s_.substr(start, i_ - start);
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
};

}  // namespace

RulesResult parseRules(std::string_view table, std::string_view output) {
    RulesResult result;
    result.Table = std::string(table);
    ChainIndexes indexes;
    std::unordered_map<std::string, std::int64_t> counts;
    // Each rule takes one line, so the newline count plus one bounds the number of rules.
    result.Rules.reserve(static_cast<std::size_t>(std::count(output.begin(), output.end(), '\n')) + 1);

    std::string prefix;
    std::size_t pos = 0;
    // With <=, a last line without a newline is still read; a trailing newline yields one empty
    // line, skipped below.
    while (pos <= output.size()) {
        std::size_t end = output.find('\n', pos);
        if (end == std::string_view::npos) end = output.size();
        std::string_view line = output.substr(pos, end - pos);
        pos = end + 1;

        FieldReader fields(line);
        std::string_view first = fields.next();
        std::string_view second = fields.next();
        // Each recognised command is a two-character flag followed by a chain name.
        if (second.empty() || first.size() != 2) continue;

        if (first == "-A") {
            addChain(result, indexes, second, {});
            std::int64_t& count = counts[std::string(second)];
            ++count;
            prefix.assign(first);
            prefix += ' ';
            prefix += second;
            std::string_view spec = line;
            // Only an exact "-A", one space and the chain is stripped, so "-A INPUT -p tcp -j
            // ACCEPT" gives "-p tcp -j ACCEPT"; other lines keep their whole trimmed text.
            if (spec.substr(0, prefix.size()) == prefix) spec.remove_prefix(prefix.size());
            result.Rules.push_back(Rule{std::string(second), count, std::string(utf8::trimSpace(spec))});
        } else if (first == "-N") {
            addChain(result, indexes, second, {});
        } else if (first == "-P") {
            std::string_view third = fields.next();
            if (!third.empty()) addChain(result, indexes, second, third);
        }
    }
    return result;
}

boost::asio::awaitable<Result<RulesResult>> listRules(const Firewall& fw, Context ctx, std::string connectionID,
                                                      std::string table) {
    if (!validTable(table)) co_return Error{"unsupported table"};
    std::vector<std::string> args{"-w", "-t", table, "-S"};
    auto running = fw.run(std::move(ctx), connectionID, std::move(args));
    CommandOutput out = co_await std::move(running);
    // On a runner error nothing is parsed.
    if (out.error) co_return *out.error;
    RulesResult result = parseRules(table, out.output);
    result.Target = std::move(connectionID);
    co_return result;
}

std::string rulesJSON(const RulesResult& result) {
    JsonWriter j;
    j.beginObject();
    j.key("target").string(result.Target);
    j.key("table").string(result.Table);
    j.key("chains").beginArray();
    for (const Chain& c : result.Chains) {
        j.beginObject().key("name").string(c.Name);
        // The key is left out for chains without a policy, such as those from -N.
        if (!c.Policy.empty()) j.key("policy").string(c.Policy);
        j.endObject();
    }
    j.endArray();
    j.key("rules").beginArray();
    for (const Rule& r : result.Rules)
        j.beginObject().key("chain").string(r.Chain).key("line").number(r.Line).key("spec").string(r.Spec).endObject();
    j.endArray();
    j.endObject();
    return j.take();
}

}  // namespace firewall
