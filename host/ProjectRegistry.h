#ifndef E8HOST_PROJECTREGISTRY_H
#define E8HOST_PROJECTREGISTRY_H

#include "ProjectStore.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace e8host {

// The projects open in this host: sessions that open the same project
// share its store (and see each other's changes); a project is built from
// its description when the first session opens it and dropped when the
// last session that holds it lets it go, so the next opening starts from
// the description again. Any thread; m_lock guards only the map, never a
// store's work.
class ProjectRegistry {
public:
    ProjectRegistry();
    ~ProjectRegistry();

    // The open project of that name, or the project built for it; null for
    // a name the host has no project of.
    std::shared_ptr<ProjectStore> open(const std::string& name);

private:
    std::mutex m_lock;
    // guarded by m_lock
    std::map<std::string, std::weak_ptr<ProjectStore> > m_open;
};

} // namespace e8host

#endif
