#pragma once
// Reads JSON text the way the service's peers expect: syntax errors described as "invalid
// character 'x' looking for beginning of value" and the like, invalid UTF-8 and unpaired
// surrogate escapes in strings read as U+FFFD, nesting up to 10000 levels, and an object
// member that repeats a key replacing the earlier one and moving to the end (so members in
// order still apply "last occurrence wins").
#include <boost/json/value.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace jsonreader {

struct Reading {
    enum class Outcome {
        Complete,    // `value` holds the value, which ended at `end`
        Empty,       // nothing but white space
        Incomplete,  // the text ends inside the value
        Invalid,     // `error` says what is wrong
    };
    Outcome outcome = Outcome::Empty;
    boost::json::value value;
    std::size_t end = 0;
    std::string error;
};

// The first value of `text`; whatever follows it is not examined.
Reading readFirst(std::string_view text);

// `text` must hold exactly one value and white space. Faults are reported in text order, so a
// fault inside the value comes before a fault after it; text that ends early is Incomplete
// (or Empty), except where the end itself makes a literal invalid ("-" or "tr").
Reading readDocument(std::string_view text);

}  // namespace jsonreader
