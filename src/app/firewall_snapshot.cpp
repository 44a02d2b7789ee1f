/*
 * Copies the configuration and program runner out of the shared state under the read lock, so
 * firewall commands then run with no lock held.
 */
#include "app/firewall_snapshot.h"

#include <mutex>
#include <shared_mutex>

firewall::Firewall firewallSnapshot(const App& a) {
    firewall::Firewall fw;
    {
        std::shared_lock lock(a.mu);
        fw.config = a.config;
    }
    fw.programs = a.programs;
    return fw;
}

std::string defaultTable(const App& a) {
    std::shared_lock lock(a.mu);
    return a.config.DefaultTable;
}
