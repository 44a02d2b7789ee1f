#include "util/json_fields.h"

#include <boost/json/serialize.hpp>
#include <boost/json/stream_parser.hpp>

#include "util/go_quote.h"

namespace jsonfields {

namespace {

bool equalFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// Integer value of v when it was written as an integer; nullopt otherwise.
std::optional<long double> integerOf(const boost::json::value& v) {
    if (v.is_int64()) return static_cast<long double>(v.as_int64());
    if (v.is_uint64()) return static_cast<long double>(v.as_uint64());
    return std::nullopt;
}

std::string messageOf(boost::system::error_code ec) {
    std::string m = ec.message();
    return m;
}

}  // namespace

Error typeError(const boost::json::value& v, std::string_view key, std::string_view type) {
    std::string m = "json: cannot unmarshal ";
    m += kindName(v);
    m += " into field ";
    m += key;
    m += " of type ";
    m += type;
    return Error{m};
}

std::string_view kindName(const boost::json::value& v) {
    switch (v.kind()) {
        case boost::json::kind::null: return "null";
        case boost::json::kind::bool_: return "bool";
        case boost::json::kind::int64:
        case boost::json::kind::uint64:
        case boost::json::kind::double_: return "number";
        case boost::json::kind::string: return "string";
        case boost::json::kind::array: return "array";
        case boost::json::kind::object: return "object";
    }
    return "value";
}

Field text(std::string_view key, std::string& target) {
    return Field{key, [&target, key](const boost::json::value& v) -> Status {
                     if (!v.is_string()) return typeError(v, key, "string");
                     target.assign(v.as_string().data(), v.as_string().size());
                     return std::nullopt;
                 }};
}

Field boolean(std::string_view key, bool& target) {
    return Field{key, [&target, key](const boost::json::value& v) -> Status {
                     if (!v.is_bool()) return typeError(v, key, "bool");
                     target = v.as_bool();
                     return std::nullopt;
                 }};
}

Field uint16(std::string_view key, std::uint16_t& target) {
    return Field{key, [&target, key](const boost::json::value& v) -> Status {
                     auto n = integerOf(v);
                     if (!v.is_number()) return typeError(v, key, "uint16");
                     if (!n || *n < 0 || *n > 65535)
                         return Error{"json: cannot unmarshal number " + boost::json::serialize(v) +
                                      " into field " + std::string(key) + " of type uint16"};
                     target = static_cast<std::uint16_t>(*n);
                     return std::nullopt;
                 }};
}

Field int64(std::string_view key, std::int64_t& target) {
    return Field{key, [&target, key](const boost::json::value& v) -> Status {
                     if (!v.is_number()) return typeError(v, key, "int");
                     if (!v.is_int64())
                         return Error{"json: cannot unmarshal number " + boost::json::serialize(v) +
                                      " into field " + std::string(key) + " of type int"};
                     target = v.as_int64();
                     return std::nullopt;
                 }};
}

Field textList(std::string_view key, std::vector<std::string>& target) {
    Field f{key, [&target, key](const boost::json::value& v) -> Status {
                if (!v.is_array()) return typeError(v, key, "[]string");
                std::vector<std::string> out;
                for (const auto& item : v.as_array()) {
                    if (item.is_null()) {
                        out.emplace_back();
                        continue;
                    }
                    if (!item.is_string()) return typeError(item, key, "string");
                    out.emplace_back(item.as_string().data(), item.as_string().size());
                }
                target = std::move(out);
                return std::nullopt;
            }};
    f.onNull = [&target] { target.clear(); };
    return f;
}

Status decodeObject(const boost::json::value& value, std::span<const Field> fields, Unknown unknown,
                    std::string_view recordName) {
    if (value.is_null()) return std::nullopt;
    if (!value.is_object()) {
        std::string m = "json: cannot unmarshal ";
        m += kindName(value);
        m += " into value of type ";
        m += recordName;
        return Error{m};
    }
    for (const auto& member : value.as_object()) {
        std::string_view key(member.key().data(), member.key().size());
        const Field* match = nullptr;
        for (const Field& f : fields)
            if (f.key == key) { match = &f; break; }
        if (!match)
            for (const Field& f : fields)
                if (equalFold(f.key, key)) { match = &f; break; }
        if (!match) {
            if (unknown == Unknown::Refuse) return Error{"json: unknown field " + quoteGo(key)};
            continue;
        }
        if (member.value().is_null()) {
            match->onNull();
            continue;
        }
        if (Status s = match->assign(member.value())) return s;
    }
    return std::nullopt;
}

bool onlyWhiteSpace(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    return true;
}

FirstValue parseFirstValue(std::string_view text) {
    FirstValue out;
    boost::json::stream_parser parser;
    boost::system::error_code ec;
    std::size_t n = parser.write_some(text.data(), text.size(), ec);
    if (ec) {
        out.outcome = FirstValue::Outcome::Invalid;
        out.error = messageOf(ec);
        return out;
    }
    if (!parser.done()) {
        out.outcome = onlyWhiteSpace(text) ? FirstValue::Outcome::Empty : FirstValue::Outcome::Incomplete;
        // A number at the very end may be complete but undelimited: let the parser decide.
        if (out.outcome == FirstValue::Outcome::Incomplete) {
            parser.finish(ec);
            if (!ec && parser.done()) {
                out.outcome = FirstValue::Outcome::Complete;
                out.value = parser.release();
                out.consumed = text.size();
            } else if (ec && ec != boost::json::error::incomplete) {
                out.outcome = FirstValue::Outcome::Invalid;
                out.error = messageOf(ec);
            }
        }
        return out;
    }
    out.outcome = FirstValue::Outcome::Complete;
    out.value = parser.release();
    out.consumed = n;
    return out;
}

Result<boost::json::value> parseDocument(std::string_view text) {
    FirstValue first = parseFirstValue(text);
    switch (first.outcome) {
        case FirstValue::Outcome::Empty:
        case FirstValue::Outcome::Incomplete:
            return Error{"unexpected end of JSON input"};
        case FirstValue::Outcome::Invalid:
            return Error{first.error};
        case FirstValue::Outcome::Complete:
            break;
    }
    std::string_view rest = text.substr(first.consumed);
    if (!onlyWhiteSpace(rest)) return Error{"invalid character after top-level value"};
    return std::move(first.value);
}

}  // namespace jsonfields
