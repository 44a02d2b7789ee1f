// The first value of a query parameter, decoded; malformed pairs are passed over.
#include <gtest/gtest.h>

#include "http/query.h"

TEST(QueryValue, Table) {
    struct Case {
        std::string query, name;
        std::optional<std::string> value;
    } cases[] = {
        {"", "table", std::nullopt},
        {"table=nat", "table", "nat"},
        {"target=local&table=nat&table=raw", "table", "nat"},
        {"table=&table=nat", "table", ""},
        {"table", "table", ""},
        {"tables=nat", "table", std::nullopt},
        {"%74able=%6Eat", "table", "nat"},
        {"target=a+b%2Bc%20d", "target", "a b+c d"},
        {"table=%zz&table=nat", "table", "nat"},  // a bad escape drops only its pair
        {"table=%4", "table", std::nullopt},
        {"table=nat;x&table=raw", "table", "raw"},  // semicolons are not separators
        {"&&table=mangle&", "table", "mangle"},
        {"table=a=b", "table", "a=b"},
        {"TABLE=nat", "table", std::nullopt},
        {"target=%00x", "target", std::string("\0x", 2)},
    };
    for (const Case& c : cases) EXPECT_EQ(http::queryValue(c.query, c.name), c.value) << c.query;
}
