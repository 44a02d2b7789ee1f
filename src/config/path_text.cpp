/*
 * Normalizes paths purely as text. cleanPath scans the input once, appending elements to out and
 * cutting them back off for "..". dirName cuts at the last slash and cleans what remains.
 */
#include "config/path_text.h"

std::string cleanPath(std::string_view path) {
    if (path.empty()) return ".";
    const bool rooted = path[0] == '/';
    const std::size_t n = path.size();
    std::string out;
    std::size_t r = 0;
    // Length of the prefix that a ".." may not remove.
    std::size_t dotdot = 0;
    if (rooted) {
        out += '/';
        r = 1;
        dotdot = 1;
    }
    while (r < n) {
        if (path[r] == '/') {
            ++r;
        } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
            ++r;
        } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
            r += 2;
            // "a/b/.." backs up to "a". In a relative path, a ".." with nothing left to remove is
            // kept and added to the protected prefix, so "../.." stays "../..".
            if (out.size() > dotdot) {
                std::size_t w = out.size() - 1;
                while (w > dotdot && out[w] != '/') --w;
                out.resize(w);
            } else if (!rooted) {
                if (!out.empty()) out += '/';
                out += "..";
                dotdot = out.size();
            }
        } else {
            if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out += '/';
            while (r < n && path[r] != '/') out += path[r++];
        }
    }
    if (out.empty()) return ".";
    return out;
}

std::string dirName(std::string_view path) {
    std::size_t slash = path.rfind('/');
    // The slash is kept, so "/x" gives cleanPath("/"), which is "/", not ".".
    return cleanPath(slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1));
}
