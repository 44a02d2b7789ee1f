#include "http/server.h"

namespace http {
Error serve(const std::string&, Handler) { return Error{"not implemented"}; }
}  // namespace http
