/*
 * Reads parsed JSON objects into caller-owned variables through tables of Field entries, each
 * holding a key, an assigner and a null handler, and phrases failures as "json: cannot unmarshal
 * ..." texts. The factories capture the target by reference and the key by view, so both must
 * outlive the Field. decodeObject walks members in document order, picks a field by exact key and
 * then by case-insensitive key, and calls onNull or assign. The first failing assign stops the
 * walk, leaving fields set by earlier members changed. parseDocument and parseFirstValue adapt
 * jsonreader results to this module's types.
 */
#include "util/json_fields.h"

#include <boost/json/serialize.hpp>

#include "util/go_quote.h"
#include "util/json_reader.h"
#include "util/utf8.h"

namespace jsonfields {

namespace {

// Only A to Z change; every other byte, including non-ASCII ones, is returned unchanged.
char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `key` names the field `name` (ASCII) without regard to letter case. Unicode simple
// case folding also maps two non-ASCII letters onto ASCII ones: the Kelvin sign onto k and
// the long s onto s.
bool equalFold(std::string_view name, std::string_view key) {
    // i walks name one byte per step while j walks key by one ASCII byte or one whole UTF-8
    // sequence. So the three-byte Kelvin sign followed by "ey" matches the name "key": j advances
    // 3, then 1, then 1.
    std::size_t i = 0, j = 0;
    while (i < name.size() && j < key.size()) {
        char want = lowerASCII(name[i]);
        if (static_cast<unsigned char>(key[j]) < 0x80) {
            if (lowerASCII(key[j]) != want) return false;
            ++i;
            ++j;
            continue;
        }
        utf8::Decoded d = utf8::decode(key, j);
        // folded is 0 for every other non-ASCII code point and for an invalid sequence, and the
        // next check rejects 0 whatever want is.
        char folded = !d.valid ? 0 : d.codePoint == 0x212A ? 'k' : d.codePoint == 0x17F ? 's' : 0;
        if (folded == 0 || folded != want) return false;
        ++i;
        j += d.length;
    }
    // Both sides must be used up, so key "na" does not match name "name".
    return i == name.size() && j == key.size();
}

// Integer value of v when it was written as an integer; nullopt otherwise.
std::optional<long double> integerOf(const boost::json::value& v) {
    // The int64 and uint64 kinds both widen to long double, so one range check covers negatives
    // and values past the int64 range. A double-kind value gives nullopt even when it is whole,
    // such as 5.0.
    if (v.is_int64()) return static_cast<long double>(v.as_int64());
    if (v.is_uint64()) return static_cast<long double>(v.as_uint64());
    return std::nullopt;
}

}  // namespace

// For key "port" holding "abc" and type "uint16" this gives "json: cannot unmarshal string into
// field port of type uint16".
Error typeError(const boost::json::value& v, std::string_view key, std::string_view type) {
    std::string m = "json: cannot unmarshal ";
    m += kindName(v);
    m += " into field ";
    m += key;
    m += " of type ";
    m += type;
    return Error{m};
}

namespace {

// An integer out of range names its value; a number with a fraction or exponent only says
// "number", since its literal is gone once read.
Error numberError(const boost::json::value& v, std::string_view key, std::string_view type) {
    // A double-kind value like 1.5 or 3.0 reports only "number", through typeError.
    if (v.is_double()) return typeError(v, key, type);
    // An integer kind is serialized back, so 70000 for a uint16 field "port" gives "json: cannot
    // unmarshal number 70000 into field port of type uint16".
    std::string m = "json: cannot unmarshal number " + boost::json::serialize(v) + " into field ";
    m += key;
    m += " of type ";
    m += type;
    return Error{std::move(m)};
}

}  // namespace

std::string_view kindName(const boost::json::value& v) {
    switch (v.kind()) {
        case boost::json::kind::null: return "null";
        case boost::json::kind::bool_: return "bool";
        case boost::json::kind::int64:
        case boost::json::kind::uint64:
        // All three numeric kinds share the name "number".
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
                     // Copies by size, so embedded NUL bytes are kept.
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
                     // integerOf is computed first but only used after the kind check. true gives
                     // a type error, while -1, 65536 and 3.0 give number errors.
                     auto n = integerOf(v);
                     if (!v.is_number()) return typeError(v, key, "uint16");
                     if (!n || *n < 0 || *n > 65535) return numberError(v, key, "uint16");
                     target = static_cast<std::uint16_t>(*n);
                     return std::nullopt;
                 }};
}

Field int64(std::string_view key, std::int64_t& target) {
    return Field{key, [&target, key](const boost::json::value& v) -> Status {
                     if (!v.is_number()) return typeError(v, key, "int");
                     // Only the int64 kind passes; a uint64-kind value above the int64 range and
                     // any double-kind value give a number error.
                     if (!v.is_int64()) return numberError(v, key, "int");
                     target = v.as_int64();
                     return std::nullopt;
                 }};
}

Field textList(std::string_view key, std::vector<std::string>& target) {
    Field f{key, [&target, key](const boost::json::value& v) -> Status {
                if (!v.is_array()) return typeError(v, key, "[]string");
                std::vector<std::string> out;
                for (const auto& item : v.as_array()) {
                    // A null element becomes an empty string rather than an error.
                    if (item.is_null()) {
                        out.emplace_back();
                        continue;
                    }
                    if (!item.is_string()) return typeError(item, key, "string");
                    out.emplace_back(item.as_string().data(), item.as_string().size());
                }
                // The list is built aside and moved in only after every element passed, so a bad
                // element leaves target as it was.
                target = std::move(out);
                return std::nullopt;
            }};
    // A null member empties the list; the other factories keep the default onNull, which does
    // nothing.
    f.onNull = [&target] { target.clear(); };
    return f;
}

Field object(std::string_view key, std::vector<Field> fields, std::string_view recordName, Unknown unknown) {
    // The nested table is moved into the lambda, so the Field owns its sub-fields, but their
    // targets and keys are still references.
    return Field{key, [fields = std::move(fields), key, recordName, unknown](const boost::json::value& v) -> Status {
                     if (!v.is_object()) return typeError(v, key, recordName);
                     return decodeObject(v, fields, unknown, recordName);
                 }};
}

Status decodeObject(const boost::json::value& value, std::span<const Field> fields, Unknown unknown,
                    std::string_view recordName) {
    // Null means nothing to do; only a value that is neither null nor an object is a whole-record
    // type error.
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
        // The exact-match pass runs over the whole table before the fold pass. A key exactly equal
        // to one field's name therefore reaches that field even when an earlier field differs from
        // it only by case.
        for (const Field& f : fields)
            if (f.key == key) { match = &f; break; }
        if (!match)
            for (const Field& f : fields)
                if (equalFold(f.key, key)) { match = &f; break; }
        if (!match) {
            // quoteGo keeps control or invalid bytes in the key readable in the message.
            if (unknown == Unknown::Refuse) return Error{"json: unknown field " + quoteGo(key)};
            continue;
        }
        // Null is handled here, so assign is not called with a null value.
        if (member.value().is_null()) {
            match->onNull();
            continue;
        }
        // The first failure returns at once; members already applied keep their effect.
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
    jsonreader::Reading r = jsonreader::readFirst(text);
    FirstValue out;
    switch (r.outcome) {
        case jsonreader::Reading::Outcome::Complete: out.outcome = FirstValue::Outcome::Complete; break;
        case jsonreader::Reading::Outcome::Empty: out.outcome = FirstValue::Outcome::Empty; break;
        case jsonreader::Reading::Outcome::Incomplete: out.outcome = FirstValue::Outcome::Incomplete; break;
        case jsonreader::Reading::Outcome::Invalid: out.outcome = FirstValue::Outcome::Invalid; break;
    }
    // value, consumed and error are copied through whatever the outcome, so callers should read
    // them according to outcome.
    out.value = std::move(r.value);
    out.consumed = r.end;
    out.error = std::move(r.error);
    return out;
}

Result<boost::json::value> parseDocument(std::string_view text) {
    jsonreader::Reading r = jsonreader::readDocument(text);
    switch (r.outcome) {
        case jsonreader::Reading::Outcome::Complete: return std::move(r.value);
        case jsonreader::Reading::Outcome::Invalid: return Error{std::move(r.error)};
        case jsonreader::Reading::Outcome::Empty:
        // Blank text and cut-off text such as {"a": get the same end-of-input error.
        case jsonreader::Reading::Outcome::Incomplete: break;
    }
    return Error{"unexpected end of JSON input"};
}

}  // namespace jsonfields
