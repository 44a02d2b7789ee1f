#pragma once
// The one place outside the transport that names Asio: handlers are coroutines of this type.
#include <boost/asio/awaitable.hpp>

namespace http {
using Task = boost::asio::awaitable<void>;
}
