#pragma once
// Reading JSON objects into records through a declared table of fields.
//
// Matching: a key matches the field of the same name; failing that, a field whose name equals the
// key without regard to letter case (Unicode simple folding, so "\u212a" matches k). Members apply in document order, so a later duplicate wins.
// A null member leaves its field as it was (a list is emptied). Integer fields accept only
// integers written without fraction or exponent, within range.
#include <boost/json/value.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace jsonfields {

struct Field {
    std::string_view key;
    // Stores the member's value (never null) or says why it cannot.
    std::function<Status(const boost::json::value&)> assign;
    // Called for a null member.
    std::function<void()> onNull = [] {};
};

Field text(std::string_view key, std::string& target);
Field boolean(std::string_view key, bool& target);
Field uint16(std::string_view key, std::uint16_t& target);
Field int64(std::string_view key, std::int64_t& target);
Field textList(std::string_view key, std::vector<std::string>& target);

enum class Unknown { Ignore, Refuse };

// A member holding an object, read into `fields` (a table of its own) with the same matching
// rules; `recordName` names its type in errors.
Field object(std::string_view key, std::vector<Field> fields, std::string_view recordName,
             Unknown unknown = Unknown::Refuse);

// Reads `value` (an object, or null which changes nothing) into the fields.
Status decodeObject(const boost::json::value& value, std::span<const Field> fields, Unknown unknown,
                    std::string_view recordName);

// Name of a JSON value's kind as used in type errors ("number", "string", ...).
std::string_view kindName(const boost::json::value& value);

// "json: cannot unmarshal <kind> into field <key> of type <type>", for custom fields.
Error typeError(const boost::json::value& value, std::string_view key, std::string_view type);

// Parses text that must hold exactly one JSON value and white space (the file reading rules).
// Errors: "unexpected end of JSON input" for empty or cut-off text, else the reader's description
// ("invalid character 'x' after top-level value"); see util/json_reader.h.
Result<boost::json::value> parseDocument(std::string_view text);

// Parses the first JSON value of `text`. `consumed` tells where it ended; text after it is not
// examined.
struct FirstValue {
    enum class Outcome { Complete, Empty, Incomplete, Invalid } outcome = Outcome::Empty;
    boost::json::value value;
    std::size_t consumed = 0;
    std::string error;  // for Invalid
};
FirstValue parseFirstValue(std::string_view text);

bool onlyWhiteSpace(std::string_view text);

}  // namespace jsonfields
