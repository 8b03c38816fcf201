/*
 * Writes packets as trees of nodes under field ids and reads them back, logging each step, so that
 * marshalling code can run without bytes or a connection. A nested record takes two steps: its
 * field is added and left pending, then the begin() called by the record opens it. A fake remote
 * object passes the finished request tree to a peer function, which loopback() ties to a skeleton.
 * The fake core gives out ids and names and resolves them on the core that peer() returns. Calls
 * run to their end on the caller's thread.
 */
#include "TreePacket.h"

#include "TULK/Exceptions.h"
#include "TULK/Object.h"

#include <stdexcept>

namespace TreePacket {

namespace {
// The list must not be null and ends at its first empty name; two names a and b give "a,b,".
std::string joinNames(TULK::FieldNames names)
{
    std::string out;
    for (; **names; ++names)
        out += std::string(*names) + ",";
    return out;
}

std::vector<std::string> toVector(TULK::FieldNames names)
{
    std::vector<std::string> out;
    for (; **names; ++names)
        out.push_back(*names);
    return out;
}

// Indexed by the value of the enumerator, so the order here has to follow Node::Kind, and a new
// kind needs its name at the same place.
const char* kindName(Node::Kind kind)
{
    static const char* names[] = {"int", "bool", "double", "string", "rec", "ints", "bools", "doubles", "strings", "array"};
    return names[kind];
}
} // namespace

Inserter::Inserter() {}
Inserter::~Inserter() {}

// The first begin() opens the root; each later one needs a record field or array element that was
// announced just before. Clearing m_pending uses the announcement up, so a second begin() for the
// same record throws.
void Inserter::begin(TULK::FieldNames names)
{
    m_log.push_back("begin(" + joinNames(names) + ")");
    Scope* scope;
    if (!m_started) {
        m_started = true;
        scope = &m_root;
    } else if (m_pending) {
        scope = m_pending;
        m_pending = nullptr;
    } else {
        throw std::logic_error("begin without a record field");
    }
    // The names are copied into the tree, which then does not depend on the caller's list.
    scope->names = toVector(names);
    m_stack.push_back(scope);
}

void Inserter::end()
{
    m_log.push_back("end");
    if (m_stack.empty())
        throw std::logic_error("end without begin");
    m_stack.pop_back();
}

// Puts an empty node into the innermost open scope and returns it for the caller to fill. The
// scope shares ownership of the node, so the reference stays good after this returns; a second
// field with the same id replaces the first.
Node& Inserter::add(int fieldId, Node::Kind kind)
{
    if (m_stack.empty())
        throw std::logic_error("field outside a scope");
    m_log.push_back(std::string(kindName(kind)) + " " + std::to_string(fieldId));
    auto node = std::make_shared<Node>();
    node->kind = kind;
    m_stack.back()->fields[fieldId] = node;
    return *node;
}

void Inserter::insert(const int& fieldId, const int& value) { add(fieldId, Node::Int).i = value; }
void Inserter::insert(const int& fieldId, const bool& value) { add(fieldId, Node::Bool).b = value; }
void Inserter::insert(const int& fieldId, const double& value) { add(fieldId, Node::Double).d = value; }
void Inserter::insert(const int& fieldId, const std::string& value) { add(fieldId, Node::String).s = value; }
void Inserter::insert(const int& fieldId, const std::vector<int>& values) { add(fieldId, Node::IntList).ints = values; }
void Inserter::insert(const int& fieldId, const std::vector<bool>& values) { add(fieldId, Node::BoolList).bools = values; }
void Inserter::insert(const int& fieldId, const std::vector<double>& values) { add(fieldId, Node::DoubleList).doubles = values; }
void Inserter::insert(const int& fieldId, const std::vector<std::string>& values) { add(fieldId, Node::StringList).strings = values; }

void Inserter::insert(const int& fieldId, const TULK::IRecord& record)
{
    // Has to be set before insertSelf(), whose begin() takes it as the scope for the record's
    // fields.
    m_pending = &add(fieldId, Node::Record).record;
    record.insertSelf(*this);
}

void Inserter::beginArray(const int& fieldId, const uint64_t& count)
{
    m_array = &add(fieldId, Node::Array);
    // The count goes only into the log, as in "array 3[2]" for field 3 with two elements. The tree
    // grows by one element with each insertElement().
    m_log.back() += "[" + std::to_string(count) + "]";
}

void Inserter::insertElement(const TULK::IRecord& record)
{
    if (!m_array)
        throw std::logic_error("element outside an array");
    m_array->elements.emplace_back();
    // Taken after the element was appended, and used up by the begin() of the record on the next
    // line.
    m_pending = &m_array->elements.back();
    record.insertSelf(*this);
}

void Inserter::insertObject(const int& fieldId, TULK::IObject* object)
{
    // Id 0 stands for a null reference, so a real object that still has id 0 is refused; otherwise
    // the reader would take it for null.
    int id = object ? object->getLocalObjectId() : 0;
    if (object && id == 0)
        throw TULK::InvalidUseException("(skeleton) object has not been activated prior to inserting into the packet", true);
    add(fieldId, Node::Int).i = id;
    // The id is stored as an int node, but the log line is rewritten, so a reference reads "obj
    // 2=5" instead of "int 2".
    m_log.back() = "obj " + std::to_string(fieldId) + "=" + std::to_string(id);
}

Extractor::Extractor(const Scope& root, TULK::ICore* core) : m_root(root), m_core(core) {}
Extractor::~Extractor() {}

// Follows the tree in step with the writer: root first, then whichever record or element was
// announced. The names are logged but not compared with those stored in the scope.
void Extractor::begin(TULK::FieldNames names)
{
    m_log.push_back("begin(" + joinNames(names) + ")");
    const Scope* scope;
    if (!m_started) {
        m_started = true;
        scope = &m_root;
    } else if (m_pending) {
        scope = m_pending;
        m_pending = nullptr;
    } else {
        throw std::logic_error("begin without a record field");
    }
    m_stack.push_back(scope);
}

void Extractor::end()
{
    m_log.push_back("end");
    m_stack.pop_back();
}

// Looks only in the innermost open scope, so begin() must have come first. A field that is absent
// gives null, while one of another kind throws: field 2 written as an int and read as a double is
// an error. The attempt is logged in both cases.
const Node* Extractor::find(int fieldId, Node::Kind kind)
{
    m_log.push_back(std::string(kindName(kind)) + " " + std::to_string(fieldId));
    auto it = m_stack.back()->fields.find(fieldId);
    if (it == m_stack.back()->fields.end())
        return nullptr;
    if (it->second->kind != kind)
        throw TULK::RuntimeException("field " + std::to_string(fieldId) + " has another shape");
    return it->second.get();
}

// In this and the following overloads, an absent field leaves the caller's value as it was, so
// defaults set beforehand survive.
void Extractor::extract(const int& fieldId, int& value) { if (auto n = find(fieldId, Node::Int)) value = n->i; }
void Extractor::extract(const int& fieldId, bool& value) { if (auto n = find(fieldId, Node::Bool)) value = n->b; }
void Extractor::extract(const int& fieldId, double& value) { if (auto n = find(fieldId, Node::Double)) value = n->d; }
void Extractor::extract(const int& fieldId, std::string& value) { if (auto n = find(fieldId, Node::String)) value = n->s; }
void Extractor::extract(const int& fieldId, std::vector<int>& values) { if (auto n = find(fieldId, Node::IntList)) values = n->ints; }
void Extractor::extract(const int& fieldId, std::vector<bool>& values) { if (auto n = find(fieldId, Node::BoolList)) values = n->bools; }
void Extractor::extract(const int& fieldId, std::vector<double>& values) { if (auto n = find(fieldId, Node::DoubleList)) values = n->doubles; }
void Extractor::extract(const int& fieldId, std::vector<std::string>& values) { if (auto n = find(fieldId, Node::StringList)) values = n->strings; }

void Extractor::extract(const int& fieldId, TULK::IRecord& record)
{
    if (const Node* n = find(fieldId, Node::Record)) {
        m_pending = &n->record;
        record.extractSelf(*this);
    }
}

void Extractor::beginArray(const int& fieldId, uint64_t& count)
{
    // If the field is absent, count keeps the caller's value and a following extractElement()
    // throws.
    m_array = find(fieldId, Node::Array);
    m_arrayIndex = 0;
    if (m_array)
        count = m_array->elements.size();
}

void Extractor::extractElement(TULK::IRecord& record)
{
    if (!m_array || m_arrayIndex >= m_array->elements.size())
        throw std::logic_error("element past the array");
    // The index moves on before the record is read, so each call delivers the next element in the
    // order of writing.
    m_pending = &m_array->elements[m_arrayIndex++];
    record.extractSelf(*this);
}

const TULK::IPacketContext& Extractor::getContext() const
{
    return *this;
}

TULK::ICore* Extractor::getCore() const
{
    // Only reading object references needs a core, so an extractor may be built without one as
    // long as none is resolved.
    if (!m_core)
        throw std::logic_error("this tree packet has no core for object references");
    return m_core;
}

// Collects one request and delivers it when sent. It keeps the remote object alive and copies the
// method descriptor, but holds the completion handler as a plain pointer, so the handler must live
// until send() returns.
class FakeRequest : public TULK::IRemoteRequest {
public:
    FakeRequest(FakeRemoteObject* owner, const TULK::MethodInfo& method, TULK::ICompletionHandler* handler)
        : m_owner(owner), m_method(method), m_handler(handler) {}

    TULK::IPacketInserter& getInserter() override { return m_request; }

    void send() override
    {
        // Recorded before the peer is called, so the log and the count are there even if the call
        // throws.
        m_owner->lastRequestLog = m_request.log();
        ++m_owner->requestsSent;
        // No handler means a one-way call: the peer gets a null reply, and whatever it throws goes
        // straight to the sender.
        if (!m_handler) {
            m_owner->m_peer(m_method, m_request.root(), nullptr);
            return;
        }
        Inserter reply;
        try {
            m_owner->m_peer(m_method, m_request.root(), &reply);
        } catch (const TULK::TimeOutException& e) {
            // For a two-way call, the exception types listed here are reported to the handler
            // instead of leaving send(); others pass through and complete() is not called.
            m_handler->timeOutException(e.whatW());
        } catch (const TULK::RemoteNullPointerException& e) {
            m_handler->remoteNullPointerException(e.whatW());
        } catch (const TULK::UserException& e) {
            m_handler->userException(e.getCode(), e.whatW());
        } catch (const TULK::RemoteException& e) {
            m_handler->remoteException(e.whatW());
        }
        m_owner->lastReplyLog = reply.log();
        Extractor reader(reply.root(), m_owner->m_core);
        // Also reached after a reported exception, with as much of the reply as had been written.
        // The reply is read with the caller's core, so references in it resolve from the caller's
        // side.
        m_handler->complete(reader);
    }

private:
    Common::SmartPtr<FakeRemoteObject> m_owner;
    TULK::MethodInfo m_method;
    TULK::ICompletionHandler* m_handler;
    Inserter m_request;
};

FakeRemoteObject::FakeRemoteObject(int id, Peer peer, TULK::ICore* core) : m_id(id), m_peer(std::move(peer)), m_core(core) {}
FakeRemoteObject::~FakeRemoteObject() {}

TULK::IRemoteRequest* FakeRemoteObject::createRequest(const TULK::MethodInfo& method, TULK::ICompletionHandler* handler,
                                                      int)
{
    // Returns a new request; the time limit passed as the last argument is not used.
    return new FakeRequest(this, method, handler);
}

bool FakeRemoteObject::isSameObject(const TULK::IRemoteObject* other) const
{
    // Objects are compared by id alone, and null is never the same object.
    return other && other->getObjectId() == m_id;
}

Peer loopback(TULK::ISkeletonObject* skeleton, TULK::ICore* core)
{
    // The returned function holds a copy of this pointer, so the skeleton lives as long as the
    // peer does, even after its core has dropped it. The core is held as a plain pointer and has
    // to outlive the function.
    Common::SmartPtr<TULK::ISkeletonObject> held(skeleton);
    return [held, core](const TULK::MethodInfo& method, const Scope& request, TULK::IPacketInserter* reply) {
        Extractor reader(request, core);
        // The presence of a reply is all that chooses between two-way and one-way dispatch.
        if (reply)
            held->invokePacket(method.id, reader, *reply);
        else
            held->notifyPacket(method.id, reader);
    };
}

class FakeCore::Register : public TULK::IObjectRegister {
public:
    explicit Register(FakeCore* core) : m_core(core) {}
    TULK::IRemoteObject* lookup(const char* name) override
    {
        // The name is looked up among the peer core's objects, but the remote object is made by
        // this side's core, which will read the replies. An unknown name gives null.
        FakeCore* peer = m_core->peer();
        auto it = peer->m_names.find(name);
        return it == peer->m_names.end() ? nullptr : m_core->lookupRemoteObject(nullptr, it->second);
    }

private:
    Common::SmartPtr<FakeCore> m_core;
};

FakeCore::FakeCore() {}
FakeCore::~FakeCore() {}

TULK::IObjectRegister* FakeCore::peerRegister()
{
    return new Register(this);
}

void FakeCore::activate(TULK::ISkeletonObject* object, const char* name, int)
{
    // The counter only goes up, so an id is not given to a second object, even after deactivation
    // or shutdown.
    int id = ++m_nextId;
    object->setLocalObjectId(id, this);
    m_objects[id] = object;
    if (name)
        m_names[name] = id;
}

void FakeCore::deactivate(TULK::ISkeletonObject* object)
{
    // Removes the object but not its name, so a later lookup by that name still gives a remote
    // object, whose calls then throw.
    m_objects.erase(object->getLocalObjectId());
}

TULK::IRemoteObject* FakeCore::lookupRemoteObject(TULK::IConnection*, int id)
{
    if (id == 0)
        return nullptr;
    FakeCore* serving = peer();
    auto it = serving->m_objects.find(id);
    if (it == serving->m_objects.end()) {
        // An unknown id still gives an object; the error shows when it is called, not when it is
        // looked up.
        return new FakeRemoteObject(id, [](const TULK::MethodInfo&, const Scope&, TULK::IPacketInserter*) {
            throw TULK::RemoteNullPointerException("no such object", true);
        });
    }
    // Requests are read by the serving core, replies by this one.
    return new FakeRemoteObject(id, loopback(it->second.get(), serving), this);
}

void FakeCore::shutdown(int)
{
    // Remote objects already handed out keep their skeletons alive and can still reach them.
    m_objects.clear();
    m_names.clear();
}

// These parts of the core interface have no meaning without a transport, so a call to one throws
// and names itself instead of returning something made up.
TULK::IConfig* FakeCore::getConfig() { throw std::logic_error("FakeCore::getConfig"); }
TULK::IChildProcessFactory* FakeCore::getChildProcessFactory() { throw std::logic_error("FakeCore::getChildProcessFactory"); }
TULK::IObjectRegister* FakeCore::connect(const char*, int) { throw std::logic_error("FakeCore::connect"); }
std::string FakeCore::listen(const char*) { throw std::logic_error("FakeCore::listen"); }
TULK::IConnection* FakeCore::acceptParent() { throw std::logic_error("FakeCore::acceptParent"); }
bool FakeCore::waitForNoConnections(int64_t) { throw std::logic_error("FakeCore::waitForNoConnections"); }

bool FakeCore::waitForFirstConnection(int64_t) { throw std::logic_error("FakeCore::waitForFirstConnection"); }
bool FakeCore::waitForFirstClient(int64_t) { throw std::logic_error("FakeCore::waitForFirstClient"); }
bool FakeCore::waitForNoClients(int64_t) { throw std::logic_error("FakeCore::waitForNoClients"); }

} // namespace TreePacket
