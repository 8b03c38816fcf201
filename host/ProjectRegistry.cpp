#include "ProjectRegistry.h"

namespace e8host {

ProjectRegistry::ProjectRegistry() {}

ProjectRegistry::~ProjectRegistry() {}

std::shared_ptr<ProjectStore> ProjectRegistry::open(const std::string& name)
{
    std::shared_ptr<const ProjectDescription> description = Projects::find(name);
    if (!description)
        return nullptr;
    // Built under the lock: two sessions opening a new project at once must
    // get one store.
    std::lock_guard<std::mutex> lock(m_lock);
    std::shared_ptr<ProjectStore> store = m_open[name].lock();
    if (!store) {
        store = std::make_shared<ProjectStore>(*description);
        m_open[name] = store;
    }
    return store;
}

} // namespace e8host
