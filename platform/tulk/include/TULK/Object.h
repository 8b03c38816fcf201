#ifndef TULK_OBJECT_H
#define TULK_OBJECT_H

#include "Common/IRefCnt.h"
#include "Common/SmartPtr.h"

#include <string>

namespace TULK {

class ICore;
class IPacketExtractor;
class IPacketInserter;

// The face every remote interface shares: the proxy of a peer's object and the
// object served here both implement it.
class IObject : public virtual Common::IRefCnt {
public:
    ~IObject() override;
    // For a served object its local id (0 until activated); for a proxy the id
    // of the peer's object.
    virtual const int& getLocalObjectId() const = 0;
    virtual void heartbeat() = 0;
    virtual bool refersToSameObject(const IObject* other) const = 0;
    virtual std::string getVersion() = 0;
};

// The face through which the layer dispatches calls to an object served here.
class ISkeletonObject : public virtual Common::IRefCnt {
public:
    virtual void deactivate() = 0;
    virtual ICore* getCore() const = 0;
    virtual const int& getLocalObjectId() const = 0;
    virtual const char* getActivateLogName() const = 0;
    virtual void heartbeat() = 0;
    virtual bool refersToSameObject(const ISkeletonObject* other) const = 0;
    virtual bool hasValidObjectId() const = 0;
    // A one-way call: reads the arguments and runs the operation. Ids that are
    // not one-way methods of the interface are ignored.
    virtual void notifyPacket(const int& methodId, IPacketExtractor& reader) = 0;
    // A two-way call: reads the arguments, runs the operation, writes the
    // reply. Ids that are not two-way methods are ignored (nothing written).
    virtual void invokePacket(const int& methodId, IPacketExtractor& reader, IPacketInserter& writer) = 0;
    virtual void setLocalObjectId(const int& id, ICore* core) = 0;
    // Throws std::runtime_error "method name not found" for an unknown name.
    virtual int getMethodId(const char* name) const = 0;
    ~ISkeletonObject() override;
};

// Identity and lifetime of a served object: its local id and the core that
// activated it (held while the object lives).
class BaseSkeletonObject : public virtual ISkeletonObject {
public:
    BaseSkeletonObject();
    ~BaseSkeletonObject() override;

    void setLocalObjectId(const int& id, ICore* core) override;
    bool hasValidObjectId() const override;
    const int& getLocalObjectId() const override;
    ICore* getCore() const override;
    // Asks the activating core to deactivate this object; a never-activated
    // object has no core and nothing happens.
    void deactivate() override;
    bool refersToSameObject(const ISkeletonObject* other) const override;
    void heartbeat() override;

private:
    int m_localObjectId;
    Common::SmartPtr<ICore> m_core;
};

} // namespace TULK

#endif
