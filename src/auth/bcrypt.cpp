#include "auth/bcrypt.h"

#include <crypt.h>
#include <sodium.h>

#include <memory>

#include "auth/tokens.h"

namespace auth {

namespace {

constexpr std::size_t kSaltChars = 22;
constexpr std::size_t kHashChars = 31;

// crypt_data is 32 KiB: kept on the heap, and wiped because it held the password.
struct CryptData {
    CryptData() : data(std::make_unique<crypt_data>()) {}
    ~CryptData() { sodium_memzero(data.get(), sizeof(crypt_data)); }
    std::unique_ptr<crypt_data> data;
};

bool bcryptChar(char c) {
    return c == '.' || c == '/' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool allBcryptChars(std::string_view s) {
    for (char c : s)
        if (!bcryptChar(c)) return false;
    return true;
}

// A password that the C interface would cut short.
bool takenWhole(std::string_view password) {
    return password.size() <= kBcryptMaxPassword && password.find('\0') == std::string_view::npos;
}

// The stored text in the form libxcrypt computes, or empty when it is not a bcrypt text we
// accept. "$2$" (no minor letter) is computed as "$2a$", as other implementations do.
std::string normalizedBcrypt(std::string_view stored) {
    if (stored.size() < 4 || stored.substr(0, 2) != "$2") return {};
    std::string out;
    std::string_view rest;
    if (stored[2] == '$') {
        out = "$2a$";
        rest = stored.substr(3);
    } else if ((stored[2] == 'a' || stored[2] == 'b' || stored[2] == 'y') && stored[3] == '$') {
        out.assign(stored.substr(0, 4));
        rest = stored.substr(4);
    } else {
        return {};
    }
    // cost "$" salt hash
    if (rest.size() != 3 + kSaltChars + kHashChars) return {};
    if (rest[0] < '0' || rest[0] > '9' || rest[1] < '0' || rest[1] > '9' || rest[2] != '$') return {};
    int cost = (rest[0] - '0') * 10 + (rest[1] - '0');
    if (cost < 4 || cost > 31) return {};
    if (!allBcryptChars(rest.substr(3))) return {};
    out += rest;
    return out;
}

std::string computeBcrypt(std::string_view password, const std::string& setting) {
    std::string key(password);
    CryptData scratch;
    const char* result = crypt_rn(key.c_str(), setting.c_str(), scratch.data.get(), sizeof(crypt_data));
    sodium_memzero(key.data(), key.size());
    if (result == nullptr || result[0] == '*') return {};
    return std::string(result);
}

}  // namespace

Result<std::string> bcryptHash(std::string_view password, const std::array<unsigned char, kBcryptSaltBytes>& salt,
                               int cost) {
    if (!takenWhole(password)) return Error{"password cannot be hashed whole"};
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn("$2a$", static_cast<unsigned long>(cost), reinterpret_cast<const char*>(salt.data()),
                         static_cast<int>(salt.size()), setting, sizeof setting) == nullptr)
        return Error{"bcrypt salt rejected"};
    std::string hash = computeBcrypt(password, setting);
    if (hash.size() != 7 + kSaltChars + kHashChars) return Error{"bcrypt failed"};
    return hash;
}

bool bcryptVerify(std::string_view password, std::string_view stored) {
    std::string expected = normalizedBcrypt(stored);
    if (expected.empty()) return false;
    // The computation runs whatever the password, so a refusal takes as long as a check.
    std::string computed = computeBcrypt(password, expected.substr(0, 7 + kSaltChars));
    bool equal = constantTimeEqual(computed, expected);
    return equal && takenWhole(password);
}

}  // namespace auth
