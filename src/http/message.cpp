/*
 * Stores headers by name and signals a departed client once. Headers keep entries in insertion
 * order, duplicates included, and every lookup compares names with equalFoldAscii. ClientGone runs
 * its callbacks when fire is first called.
 */
#include "http/message.h"

#include <algorithm>

namespace http {

// Only ASCII letters are folded; every other byte must match exactly.
bool equalFoldAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}

void Headers::set(std::string_view name, std::string_view value) {
    remove(name);
    add(name, value);
}

void Headers::add(std::string_view name, std::string_view value) {
    entries_.emplace_back(std::string(name), std::string(value));
}

void Headers::remove(std::string_view name) {
    std::erase_if(entries_, [&](const Entry& e) { return equalFoldAscii(e.first, name); });
}

bool Headers::has(std::string_view name) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return equalFoldAscii(e.first, name); });
}

// An absent header and an empty value both give an empty view; has tells them apart.
std::string_view Headers::get(std::string_view name) const {
    for (const Entry& e : entries_)
        if (equalFoldAscii(e.first, name)) return e.second;
    return {};
}

std::vector<std::string_view> Headers::all(std::string_view name) const {
    std::vector<std::string_view> out;
    for (const Entry& e : entries_)
        if (equalFoldAscii(e.first, name)) out.push_back(e.second);
    return out;
}

std::size_t ClientGone::subscribe(std::function<void()> callback) {
    // Once fired, a new subscriber runs at once and is not stored.
    if (fired_) {
        callback();
        return 0;
    }
    std::size_t id = next_++;
    callbacks_.emplace_back(id, std::move(callback));
    return id;
}

void ClientGone::unsubscribe(std::size_t id) {
    std::erase_if(callbacks_, [&](const auto& c) { return c.first == id; });
}

void ClientGone::fire() {
    if (fired_) return;
    fired_ = true;
    // The callbacks are moved out before being called, so one that unsubscribes does not touch the
    // list being walked.
    auto callbacks = std::move(callbacks_);
    callbacks_.clear();
    for (auto& c : callbacks) c.second();
}

}  // namespace http
