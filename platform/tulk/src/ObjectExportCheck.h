#ifndef TULK_IMPL_OBJECTEXPORTCHECK_H
#define TULK_IMPL_OBJECTEXPORTCHECK_H

namespace TULK {

class ISkeletonObject;

namespace impl {

// Asked by a packet writer before it writes a served object's id: throws
// InvalidUseException when the object is not active in the writer's core.
class ObjectExportCheck {
public:
    virtual void checkExportable(ISkeletonObject* object, int id) = 0;

protected:
    ~ObjectExportCheck() = default;
};

} // namespace impl
} // namespace TULK

#endif
