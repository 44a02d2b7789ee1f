/*
 * Runs a single-threaded HTTP/1.1 server on Asio and Beast. serve binds the listener, and
 * acceptLoop spawns one serveConnection coroutine per socket. Each connection then loops over its
 * requests: it reads the header under a timeout, builds a Request, reads at most kBodyLimit body
 * bytes, runs the handler and writes the serialised Response. While the handler runs, watchClient
 * observes the socket and fires the request's ClientGone if the peer leaves; in that case no
 * answer is written. Malformed requests get a fixed plain-text status and a graceful close, and
 * transport errors end the connection silently.
 */
#include "http/server.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>

#include <chrono>
#include <cstring>
#include <ctime>
#include <exception>
#include <limits>
#include <memory>

#include "http/request_target.h"
#include "util/log.h"

namespace http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// Time allowed to receive a whole request header, counted from acceptance or from the first byte
// of a later request.
constexpr auto kHeaderTimeout = 5s;
// 1 MiB header cap for the parser; exceeding it is answered with 431.
constexpr std::uint32_t kHeaderLimit = 1 << 20;

std::string osMessage(const boost::system::error_code& ec) {
    std::string m = ec.message();
    // Only the first letter is lowered, so the message reads well after a prefix such as "bind: ".
    if (!m.empty()) m[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(m[0])));
    return m;
}

std::string formatEndpoint(const tcp::endpoint& ep) {
    auto address = ep.address();
    std::string host = address.to_string();
    if (address.is_v6()) host = "[" + host + "]";
    return host + ":" + std::to_string(ep.port());
}

// "Date" header value, computed at most once a second.
std::string httpDateNow() {
    // Cached per thread and keyed by the whole second, so requests within one second reuse the
    // formatted text.
    static thread_local std::time_t cachedAt = 0;
    static thread_local std::string cached;
    std::time_t now = std::time(nullptr);
    if (now != cachedAt) {
        std::tm utc{};
        gmtime_r(&now, &utc);
        char buf[64];
        std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &utc);
        cached = buf;
        cachedAt = now;
    }
    return cached;
}

// Statuses 1xx, 204 and 304 carry no body, so serialise also gives them no Content-Length.
bool bodyForbidden(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

// Serialises the status line, headers and (unless HEAD) the body.
std::string serialise(const Response& res, bool head, bool keepAlive, bool http10) {
    std::string out;
    out.reserve(256 + res.body.size());
    out += http10 ? "HTTP/1.0 " : "HTTP/1.1 ";
    out += std::to_string(res.status);
    out += ' ';
    out += std::string_view(bhttp::obsolete_reason(static_cast<bhttp::status>(res.status)));
    out += "\r\n";
    for (const auto& [name, value] : res.headers.entries()) {
        // These three are written by the transport itself below, so copies set by a handler are
        // dropped instead of being sent twice.
        if (equalFoldAscii(name, "Content-Length") || equalFoldAscii(name, "Connection") ||
            equalFoldAscii(name, "Date"))
            continue;
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    // HTTP/1.1 stays open by default and needs no header, while HTTP/1.0 closes by default, so
    // persistence must be announced there.
    if (!keepAlive) out += "Connection: close\r\n";
    else if (http10) out += "Connection: keep-alive\r\n";
    out += "Date: ";
    out += httpDateNow();
    out += "\r\n";
    if (!bodyForbidden(res.status)) {
        out += "Content-Length: ";
        out += std::to_string(res.body.size());
        out += "\r\n";
    }
    out += "\r\n";
    // For HEAD, Content-Length still states the full body size, but the bytes are not sent.
    if (!head && !bodyForbidden(res.status)) out += res.body;
    return out;
}

// Answer for requests that never reach a handler. It has no Content-Length and says Connection:
// close, so the client reads the text up to the close.
std::string plainStatus(int status, std::string_view text) {
    std::string out = "HTTP/1.1 ";
    out += std::to_string(status);
    out += ' ';
    out += std::string_view(bhttp::obsolete_reason(static_cast<bhttp::status>(status)));
    out += "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";
    out += std::to_string(status);
    out += ' ';
    out += text;
    return out;
}

// Watches an idle-looking socket while a handler runs and fires ClientGone when the peer
// closes. Nothing is consumed: a peek tells an orderly close (0 bytes) from waiting data;
// with pipelined bytes waiting, the TCP state tells whether the peer has sent its FIN.
struct WatchState {
    std::shared_ptr<ClientGone> gone;
    bool done = false;
    asio::steady_timer timer;
    explicit WatchState(asio::any_io_executor ex) : timer(ex) {}
};

// A failed getsockopt counts as closed. CLOSE_WAIT means the peer's FIN arrived while unread bytes
// remain.
bool peerClosedWithDataWaiting(int fd) {
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return true;
    return info.tcpi_state == TCP_CLOSE_WAIT || info.tcpi_state == TCP_CLOSE ||
           info.tcpi_state == TCP_LAST_ACK;
}

asio::awaitable<void> watchClient(tcp::socket& socket, std::shared_ptr<WatchState> st) {
    int fd = socket.native_handle();
    boost::system::error_code ec;
    // Ends when the socket turns readable or when the wait is cancelled after the handler
    // finishes; done is checked first so that a cancellation is not taken for a departed client.
    co_await socket.async_wait(tcp::socket::wait_read, asio::redirect_error(asio::use_awaitable, ec));
    if (st->done) co_return;
    if (ec) {
        st->gone->fire();
        co_return;
    }
    char probe;
    // The peek consumes nothing, so a pipelined request stays in the socket for the next loop; 0
    // bytes means an orderly close.
    ssize_t n = ::recv(fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        st->gone->fire();
        co_return;
    }
    // Data is waiting (a pipelined request): poll the connection state instead.
    while (!st->done) {
        // Polling is needed here because the unread data keeps the socket readable, so waiting for
        // readiness again would return at once.
        st->timer.expires_after(200ms);
        co_await st->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (st->done) co_return;
        if (peerClosedWithDataWaiting(fd)) {
            st->gone->fire();
            co_return;
        }
    }
}

// Runs the handler, turning an escaped exception into a 500 answer.
asio::awaitable<void> runHandler(const Handler& handler, Request& req, Response& res) {
    // Only std::exception is caught. The partly built response is discarded whole, headers
    // included, and the connection closes after the 500.
    try {
        co_await handler(req, res);
    } catch (const std::exception& e) {
        logLine(std::string("http: panic serving ") + req.remoteAddr + ": " + e.what());
        res = Response{};
        res.status = 500;
        res.headers.set("Content-Type", "text/plain; charset=utf-8");
        res.body = "internal server error\n";
        res.close = true;
    }
}

// Half-closes and drains briefly so the client reads the answer before the connection ends.
asio::awaitable<void> closeGracefully(beast::tcp_stream& stream) {
    boost::system::error_code ec;
    // Sending FIN first tells the client the answer is complete; reading on until the peer closes
    // keeps the close from cutting off that answer.
    stream.socket().shutdown(tcp::socket::shutdown_send, ec);
    // The drain lasts at most one second and ends on the peer's close, an error or the timeout.
    stream.expires_after(1s);
    char sink[4096];
    for (;;) {
        auto [rec, n] = co_await stream.async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
        (void)n;
        if (rec) break;
    }
    stream.socket().close(ec);
}

// Reads at most kBodyLimit + 1 bytes of the body; notes whether more was sent.
asio::awaitable<boost::system::error_code> readBody(beast::tcp_stream& stream, beast::flat_buffer& buffer,
                                                    bhttp::request_parser<bhttp::buffer_body>& parser,
                                                    Request& req) {
    char chunk[8192];
    while (!parser.is_done()) {
        // buffer_body fills the supplied chunk, and afterwards body().size holds the unused space,
        // which is how got is computed below.
        parser.get().body().data = chunk;
        parser.get().body().size = sizeof chunk;
        auto [ec, n] = co_await bhttp::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
        (void)n;
        // need_buffer only means the chunk is full.
        if (ec == bhttp::error::need_buffer) ec = {};
        if (ec) co_return ec;
        std::size_t got = sizeof chunk - parser.get().body().size;
        // For a 20000-byte body the reads give 8192 bytes with 16384 room, then 8192 with 8192
        // room, then 3616 with 0 room. The body is therefore exactly 16384 bytes and bodyTooLarge
        // is set.
        std::size_t room = kBodyLimit - std::min(kBodyLimit, req.body.size());
        req.body.append(chunk, std::min(got, room));
        if (got > room) {
            req.bodyTooLarge = true;
            // The rest of the body stays unread, which is why the caller forces the connection to
            // close.
            co_return boost::system::error_code{};
        }
    }
    co_return boost::system::error_code{};
}

asio::awaitable<void> serveConnection(tcp::socket socket, std::shared_ptr<const Handler> handler) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    std::string remote;
    {
        boost::system::error_code ec;
        auto ep = stream.socket().remote_endpoint(ec);
        // Without a peer address the connection is dropped before anything is read.
        if (ec) co_return;
        remote = formatEndpoint(ep);
    }
    bool first = true;
    for (;;) {
        // An idle kept-alive connection has no time limit; the header clock starts with the
        // first byte of the next request (or at acceptance for the first one).
        if (!first && buffer.size() == 0) {
            // Skipped when pipelined bytes are already buffered, since those bytes begin the next
            // request.
            auto [ec] = co_await stream.socket().async_wait(tcp::socket::wait_read,
                                                            asio::as_tuple(asio::use_awaitable));
            if (ec) co_return;
        }
        first = false;

        bhttp::request_parser<bhttp::buffer_body> parser;
        parser.header_limit(kHeaderLimit);
        // The parser sets no body cap; readBody applies kBodyLimit itself, so an oversized body is
        // marked rather than rejected.
        parser.body_limit(std::numeric_limits<std::uint64_t>::max());
        stream.expires_after(kHeaderTimeout);
        auto [hec, hn] = co_await bhttp::async_read_header(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
        (void)hn;
        // The deadline covers the header only; the body reads and the handler run without one.
        stream.expires_never();
        // A peer that closes, times out or resets ends the connection without an answer; other
        // parse errors get 431 or 400.
        if (hec) {
            if (hec == bhttp::error::end_of_stream || hec == beast::error::timeout ||
                hec == asio::error::eof || hec == asio::error::connection_reset ||
                hec == asio::error::operation_aborted)
                co_return;
            std::string answer = hec == bhttp::error::header_limit
                                     ? plainStatus(431, "Request Header Fields Too Large")
                                     : plainStatus(400, "Bad Request");
            co_await asio::async_write(stream, asio::buffer(answer), asio::as_tuple(asio::use_awaitable));
            co_await closeGracefully(stream);
            co_return;
        }

        auto& msg = parser.get();
        Request req;
        req.method = std::string(msg.method_string());
        req.target = std::string(msg.target());
        req.remoteAddr = remote;
        // Names are copied as sent, with repeats, in the client's order.
        for (const auto& field : msg) req.headers.add(field.name_string(), field.value());
        const bool http10 = msg.version() == 10;
        auto target = parseRequestTarget(req.target);
        auto hosts = req.headers.all("Host");
        // Rejected here: a target that does not parse, several Host headers, or an HTTP/1.1
        // origin-form request without Host. HTTP/1.0 may omit Host.
        if (!target || hosts.size() > 1 || (!http10 && hosts.empty() && !target->absolute)) {
            std::string answer = plainStatus(400, "Bad Request");
            co_await asio::async_write(stream, asio::buffer(answer), asio::as_tuple(asio::use_awaitable));
            co_await closeGracefully(stream);
            co_return;
        }
        req.path = std::move(target->path);
        req.rawQuery = std::move(target->rawQuery);
        // In absolute form the target's authority takes precedence over any Host header.
        req.host = target->absolute ? target->host : std::string(req.headers.get("Host"));

        // A body is expected only for chunked encoding or a positive Content-Length.
        const bool hasBody = parser.chunked() || (parser.content_length() && *parser.content_length() > 0);
        if (hasBody && equalFoldAscii(req.headers.get("Expect"), "100-continue") && !http10) {
            // Sent only to HTTP/1.1 clients that asked for it, before the body is read, so that
            // they go on to send the body.
            static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            auto [wec, wn] = co_await asio::async_write(stream, asio::buffer(kContinue), asio::as_tuple(asio::use_awaitable));
            (void)wn;
            if (wec) co_return;
        }
        if (boost::system::error_code bec = co_await readBody(stream, buffer, parser, req)) {
            // A client that vanishes mid-body ends the connection silently; other body errors are
            // answered with 400.
            if (bec == bhttp::error::partial_message || bec == asio::error::eof ||
                bec == asio::error::connection_reset)
                co_return;
            std::string answer = plainStatus(400, "Bad Request");
            co_await asio::async_write(stream, asio::buffer(answer), asio::as_tuple(asio::use_awaitable));
            co_await closeGracefully(stream);
            co_return;
        }
        // Beast derives keep-alive from the version and the Connection header. It is read here,
        // before the handler runs.
        const bool keepAliveRequested = msg.keep_alive();
        const bool head = req.method == "HEAD";

        auto watch = std::make_shared<WatchState>(stream.get_executor());
        watch->gone = std::make_shared<ClientGone>();
        req.clientGone = watch->gone;
        // When the next request's bytes already sit in buffer, no watcher is started, and
        // clientGone cannot fire for this request.
        const bool watchSocket = buffer.size() == 0;
        if (watchSocket) asio::co_spawn(stream.get_executor(), watchClient(stream.socket(), watch), asio::detached);

        Response res;
        co_await runHandler(*handler, req, res);

        // All three steps stop the watcher in each of its waits: done is checked after each wait,
        // the timer cancel ends a poll sleep, and the socket cancel ends the readiness wait.
        watch->done = true;
        watch->timer.cancel();
        if (watchSocket) {
            boost::system::error_code ignored;
            stream.socket().cancel(ignored);
        }
        // A departed client gets no answer, and the coroutine ends along with the connection.
        if (watch->gone->fired()) co_return;

        // A body beyond the limit was not read: the connection cannot be reused.
        if (req.bodyTooLarge) res.close = true;
        // res.close lets the handler force a close, but a handler cannot keep open a connection
        // the client asked to close.
        const bool keepAlive = keepAliveRequested && !res.close;
        std::string out = serialise(res, head, keepAlive, http10);
        auto [wec, wn] = co_await asio::async_write(stream, asio::buffer(out), asio::as_tuple(asio::use_awaitable));
        (void)wn;
        if (wec) co_return;
        if (!keepAlive) {
            co_await closeGracefully(stream);
            co_return;
        }
    }
}

// Resource shortages and single aborted connections are retried after a backoff instead of
// stopping the listener.
bool temporaryAcceptError(const boost::system::error_code& ec) {
    return ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
           ec == asio::error::no_memory || ec == asio::error::connection_aborted ||
           ec.value() == ENFILE || ec == asio::error::connection_reset;
}

asio::awaitable<void> acceptLoop(tcp::acceptor& acceptor, std::shared_ptr<const Handler> handler, Error& failure) {
    auto delay = 5ms;
    asio::steady_timer timer(acceptor.get_executor());
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
        if (ec) {
            if (temporaryAcceptError(ec)) {
                logLine("http: Accept error: " + osMessage(ec) + "; retrying in " +
                        std::to_string(delay.count()) + "ms");
                timer.expires_after(delay);
                co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
                // The delay doubles from 5ms up to a 1s cap (5, 10, 20, …, 640, then 1000), and a
                // successful accept resets it.
                delay = std::min<std::chrono::milliseconds>(delay * 2, 1s);
                continue;
            }
            failure = Error{"accept tcp: " + osMessage(ec)};
            co_return;
        }
        delay = 5ms;
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        // Each connection runs detached on the same executor; a std::exception escaping it is
        // logged and ends only that connection.
        asio::co_spawn(acceptor.get_executor(), serveConnection(std::move(socket), handler),
                       [](std::exception_ptr e) {
                           if (!e) return;
                           try {
                               std::rethrow_exception(e);
                           } catch (const std::exception& ex) {
                               logLine(std::string("http: connection error: ") + ex.what());
                           }
                       });
    }
}

Result<tcp::endpoint> resolveListenAddress(const std::string& address) {
    // The last colon splits host from port, so "[::1]:8080" keeps its inner colons in the host.
    std::size_t colon = address.rfind(':');
    if (colon == std::string::npos) return Error{"missing port in address"};
    std::string host = address.substr(0, colon);
    std::string port = address.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // An empty host or "localhost" becomes the IPv4 loopback. Only literal IP addresses are
    // accepted otherwise, and no name lookup is done.
    if (host.empty() || equalFoldAscii(host, "localhost")) host = "127.0.0.1";
    boost::system::error_code ec;
    auto ip = asio::ip::make_address(host, ec);
    if (ec) return Error{"lookup " + host + ": no such host"};
    unsigned long p = 0;
    try {
        // A port without leading digits makes stoul throw, which is reported as "invalid port".
        p = std::stoul(port);
    } catch (...) {
        return Error{"invalid port"};
    }
    return tcp::endpoint(ip, static_cast<unsigned short>(p));
}

}  // namespace

Error serve(const std::string& address, Handler handler) {
    auto endpoint = resolveListenAddress(address);
    if (!endpoint) return Error{"listen tcp " + address + ": " + endpoint.error().message};
    // Concurrency hint 1: all connections, and the ClientGone callbacks they fire, run on the
    // thread that calls serve.
    asio::io_context ioc(1);
    tcp::acceptor acceptor(ioc);
    boost::system::error_code ec;
    acceptor.open(endpoint->protocol(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(*endpoint, ec);
    if (ec) return Error{"listen tcp " + address + ": bind: " + osMessage(ec)};
    acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return Error{"listen tcp " + address + ": listen: " + osMessage(ec)};

    // Kept as the result if the loop ends without recording an error of its own.
    Error failure{"server stopped"};
    auto shared = std::make_shared<const Handler>(std::move(handler));
    // The completion stops the context when acceptLoop returns or throws, so run returns and serve
    // reports failure. failure, acceptor and ioc live on this frame for the whole run.
    asio::co_spawn(ioc, acceptLoop(acceptor, shared, failure), [&](std::exception_ptr e) {
        if (e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                failure = Error{ex.what()};
            }
        }
        ioc.stop();
    });
    ioc.run();
    return failure;
}

}  // namespace http
