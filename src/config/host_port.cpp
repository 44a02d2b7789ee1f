/*
 * Splits host:port text at its last colon and removes any brackets around the host. Malformed
 * input gets a message built by addressError. The bracketed and plain forms are handled
 * separately, then share the checks for stray brackets after the allowed positions.
 */
#include "config/host_port.h"

namespace {

// An empty address gives only the reason, so "" yields "missing port in address".
Error addressError(std::string_view address, std::string_view why) {
    if (address.empty()) return Error{std::string(why)};
    std::string m = "address ";
    m += address;
    m += ": ";
    m += why;
    return Error{std::move(m)};
}

constexpr std::string_view missingPort = "missing port in address";
constexpr std::string_view tooManyColons = "too many colons in address";

}  // namespace

Result<HostPort> splitHostPort(std::string_view hostport) {
    std::size_t colon = hostport.rfind(':');
    if (colon == std::string_view::npos) return addressError(hostport, missingPort);

    std::string_view host;
    // Where a stray "[" or "]" may no longer appear.
    std::size_t openFrom = 0, closeFrom = 0;
    // hostport is not empty here, because rfind found a colon.
    if (hostport[0] == '[') {
        std::size_t end = hostport.find(']');
        if (end == std::string_view::npos) return addressError(hostport, "missing ']' in address");
        if (end + 1 == hostport.size()) return addressError(hostport, missingPort);
        // For example, "[::1]x:80" reports a missing port and "[::1]:1:80" reports too many
        // colons.
        if (end + 1 != colon) {
            // "]" is followed by something other than the last colon.
            return addressError(hostport, hostport[end + 1] == ':' ? tooManyColons : missingPort);
        }
        host = hostport.substr(1, end - 1);
        openFrom = 1;
        closeFrom = end + 1;
    } else {
        host = hostport.substr(0, colon);
        // An unbracketed host may not hold a colon, so "::1:80" fails.
        if (host.find(':') != std::string_view::npos) return addressError(hostport, tooManyColons);
    }
    if (hostport.find('[', openFrom) != std::string_view::npos)
        return addressError(hostport, "unexpected '[' in address");
    if (hostport.find(']', closeFrom) != std::string_view::npos)
        return addressError(hostport, "unexpected ']' in address");
    return HostPort{std::string(host), std::string(hostport.substr(colon + 1))};
}
