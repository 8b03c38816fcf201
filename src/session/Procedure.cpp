#include "session/Procedure.h"

#include "data/BaseData.h"
#include "session/ConnectionWatch.h"
#include "session/InternalException.h"
#include "session/RemoteDataType.h"
#include "session/Session.h"

#include "TULK/Core.h"

#include <log4cxx/logger.h>

#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.Procedure"));

// Hands the failure of a public operation to the call-back, after the
// messages the receiver stored and has not delivered (a cancel's reason,
// notes that came with an earlier finish): they belong to the same failure.
// Nothing of the procedure is used afterwards: the call-back may close the
// session, and the procedure with it.
void deliver(ProcedureShared& shared, InternalException& e)
{
    std::vector<varnu::VarnuMessage> messages;
    shared.collectMessages(messages);
    if (!messages.empty()) {
        messages.insert(messages.end(), e.getMessages().begin(), e.getMessages().end());
        e.getMessages().swap(messages);
    }
    shared.handleException(e);
}

// deliver for a standard exception raised inside a public operation (code
// 9); one the call-back threw passes on unchanged. Call it only inside a
// catch handler.
void deliverStandard(ProcedureShared& shared, const std::exception& e)
{
    if (ErrorHandler::fromCallBack())
        throw;
    InternalException failure = shared.internalFailure(e);
    deliver(shared, failure);
}

// Deactivates the call-back object; a failure of the remote layer becomes
// the handler's InternalException.
void deactivate(const ProcedureShared& shared, ProcedureCallBack* callBack)
{
    if (!callBack)
        return;
    try {
        callBack->deactivate();
    } catch (...) {
        shared.onRemoteException("deactivate");
    }
}

// The failures of a close that runs every step whatever the earlier ones
// did. The first is let out at the end as it came: one that the call-back
// raised (it has seen it) as the call-back's own, recognised as such again
// however many the call-back raised since; an InternalException for the
// caller to report. A later InternalException joins an earlier one, or,
// after a failure that the call-back raised, reaches the call-back at once
// while the session is there: no failure is lost, none is seen twice, and
// the application's own exception is never wrapped.
class CloseFailures {
public:
    CloseFailures(const ErrorHandler& handler, const RegistryGeneration& generation)
        : m_handler(handler), m_generation(generation)
    {
    }

    template <class F>
    void run(F step)
    {
        try {
            step();
        } catch (...) {
            note();
        }
    }

    void rethrowFirst()
    {
        if (m_raised)
            ErrorHandler::rethrowFromCallBack(m_raised);
        if (m_failure)
            throw *m_failure;
    }

private:
    // Inside a catch handler only.
    void note()
    {
        if (ErrorHandler::fromCallBack()) {
            if (!m_raised && !m_failure)
                m_raised = std::current_exception();
            return;
        }
        try {
            try {
                throw;
            } catch (const std::exception& e) {
                throw m_handler.internalFailure(e);
            } catch (InternalException&) {
                throw;
            } catch (...) {
                m_handler.onUnknownException("close");
            }
        } catch (InternalException& e) {
            add(e);
        }
    }

    void add(InternalException& e)
    {
        if (m_failure) {
            m_failure->addMessages(e.getMessages());
        } else if (!m_raised) {
            m_failure.reset(new InternalException(e));
        } else if (!m_generation.isSessionGone()) {
            try {
                m_handler.handleException(e);
            } catch (...) {
                // It has seen this one; the first stays the one let out.
                if (!ErrorHandler::fromCallBack())
                    throw;
            }
        }
    }

    const ErrorHandler& m_handler;
    const RegistryGeneration& m_generation;
    std::exception_ptr m_raised;
    std::unique_ptr<InternalException> m_failure;
};

} // namespace

Procedure::Procedure(DUVE::IProcedure* remote, Session* session, const char* name)
    : InternalObject(InternalObjectType_Procedure, session, name),
      m_remote(remote),
      m_callBack(),
      m_shared(new ProcedureShared(session, name, session->getUserCallBackSlot())),
      m_arguments(),
      m_argumentCount(0),
      m_abortTimeout(-1)
{
    LOG4CXX_TRACE(logger, m_shared->getName() << ": ctor()");
}

Procedure::~Procedure()
{
    LOG4CXX_TRACE(logger, getName() << ": dtor()");
    // Whatever is still held goes with the members: the argument slots (empty
    // after either close), the shared receiver, the call-back object and the
    // host's procedure.
}

Session* Procedure::session() const
{
    return static_cast<Session*>(getSession());
}

void Procedure::init()
{
    LOG4CXX_TRACE(logger, getName() << ": init()");
    m_callBack = new ProcedureCallBack(m_shared.get());
    try {
        DUVE::Status status;
        int count = 0;
        try {
            session()->getCore()->activate(m_callBack.get(), nullptr, 0);
            LOG4CXX_DEBUG(logger, getName() << ": wrapped.initProcedure()");
            count = m_remote->initProcedure(m_callBack.get(), status);
        } catch (...) {
            m_shared->onRemoteException("initProcedure");
        }
        m_shared->handleStatus(status);
        if (count < 0) {
            std::ostringstream text;
            text << "Invalid number of arguments: " << count << ".";
            m_shared->localError(varnu::InternalError, text.str().c_str());
        }
        m_argumentCount = count;
    } catch (InternalException& e) {
        try {
            m_remote->close();
        } catch (...) {
            // The open fails anyway; the host's procedure is unreachable.
        }
        try {
            deactivate(*m_shared, m_callBack.get());
        } catch (InternalException&) {
            // The open's own failure is the one reported.
        }
        throw InternalException(e);
    }
}

int Procedure::getNumberOfArguments()
{
    LOG4CXX_TRACE(logger, getName() << ": getNumberOfArguments");
    return m_argumentCount;
}

varnu::IData* Procedure::getArgument(int index)
{
    // Held for the whole call: the call-back that receives a failure may
    // close the session, which deletes this procedure.
    Common::SmartPtr<ProcedureShared> shared(m_shared);
    try {
        LOG4CXX_TRACE(logger, getName() << ": getArgument(" << index << ")");
        if (index < 0 || index >= m_argumentCount)
            shared->localError(varnu::InvalidUse,
                               m_argumentCount == 0 ? "Procedure has no arguments." : "Argument index out of bounds.");
        std::map<int, ArgumentSlot>::iterator it = m_arguments.find(index);
        if (it == m_arguments.end()) {
            LOG4CXX_DEBUG(logger, getName() << ":wrapped.getArgument(index " << index << ")");
            int type = RemoteAny;
            std::string name;
            DUVE::Status status;
            Common::SmartPtr<DUVE::IData> remote;
            try {
                remote = m_remote->getArgument(index, type, name, status);
            } catch (...) {
                shared->onRemoteException("getArgument");
            }
            shared->handleStatus(status);
            if (!remote)
                shared->localError(varnu::InternalError, "Argument could not be retrieved.");
            // An identifier open under that name is the argument: a second
            // object under the same name would take its place in the
            // session's registry.
            ArgumentSlot slot{session()->findProcedureArgument(name.c_str()), false};
            if (!slot.data) {
                slot.data = session()->createData(remote.get(), type, name.c_str());
                slot.made = true;
            }
            it = m_arguments.emplace(index, std::move(slot)).first;
        }
        BaseData* data = it->second.data.get();
        data->_addRef();
        return data;
    } catch (InternalException& e) {
        deliver(*shared, e);
    } catch (const std::exception& e) {
        deliverStandard(*shared, e);
    }
    return nullptr;
}

int Procedure::run(std::vector<varnu::IData*>& arguments, int timeoutMs)
{
    // Held for the whole call: the call-back that receives a failure may
    // close the session, which deletes this procedure.
    Common::SmartPtr<ProcedureShared> shared(m_shared);
    try {
        return runAndWait(*shared, arguments, timeoutMs);
    } catch (InternalException& e) {
        deliver(*shared, e);
    } catch (const std::exception& e) {
        deliverStandard(*shared, e);
    }
    return 1;
}

int Procedure::run(varnu::IData* a1, varnu::IData* a2, varnu::IData* a3, varnu::IData* a4, varnu::IData* a5,
                   varnu::IData* a6, varnu::IData* a7, varnu::IData* a8, int timeoutMs)
{
    std::vector<varnu::IData*> arguments;
    for (varnu::IData* argument : {a1, a2, a3, a4, a5, a6, a7, a8}) {
        if (!argument)
            break;
        arguments.push_back(argument);
    }
    return run(arguments, timeoutMs);
}

int Procedure::runAndWait(ProcedureShared& shared, std::vector<varnu::IData*>& arguments, int timeoutMs)
{
    LOG4CXX_INFO(logger, getName() << ": run(time out : " << timeoutMs << ")");
    // Every wait before the host's answer (the flush, the run itself) ends
    // by this deadline: a stalled host holds the run no longer than asked.
    const Common::Time deadline = timeoutMs < 0 ? Common::Time()
                                                : Common::Time::Now() + Common::TimeDelta::FromMilliseconds(timeoutMs);
    const int runNr = shared.prepareNewRun();
    if (arguments.size() != static_cast<size_t>(m_argumentCount))
        shared.localError(varnu::InvalidUse, "Incorrect number of arguments.");
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (!arguments[i]) {
            std::ostringstream text;
            text << "Argument " << i << " is a null pointer.";
            shared.localError(varnu::InvalidUse, text.str().c_str());
        }
    }
    Session* owner = session();
    owner->flush(Flush::WaitingWithoutChanges, Flush::RaiseRefusedEntries, deadline);
    std::vector<std::string> names;
    names.reserve(arguments.size());
    for (varnu::IData* argument : arguments)
        names.push_back(argument->getName());
    LOG4CXX_DEBUG(logger, getName() << ": wrapped.run( runNr:" << runNr << ")");
    try {
        m_remote->run(runNr, names);
    } catch (...) {
        shared.onRemoteException("run");
    }

    int result = 0;
    const ProcedureShared::FinishStatus status = shared.waitForFinish(deadline, result);
    // Whether the host answered this run (its result, or the confirmation of
    // a cancel): only then can a change query tell what the run changed.
    bool answered = true;
    switch (status) {
    case ProcedureShared::Aborted:
        answered = cancel(shared, varnu::ProcedureAborted, "Procedure was aborted.", runNr, m_abortTimeout.load());
        break;
    case ProcedureShared::TimedOut:
        answered = cancel(shared, varnu::CommunicationError, "Time out while waiting for procedure to finish.", runNr,
                          timeoutMs);
        break;
    case ProcedureShared::ConnectionLost: {
        // Neither a cancel nor a change query could reach the host.
        const varnu::VarnuMessage failure =
            ConnectionWatch::waitFailure(owner->getConnectionWatch(), "procedure to finish");
        shared.storeLocalError(failure.code, failure.text.c_str());
        shared.handleMessages();
        break;
    }
    default:
        break;
    }
    // Also when the cancel's wait found the host gone: the change query
    // would have no host to ask.
    if (status == ProcedureShared::NoResponse || !owner->hasRemoteSession()) {
        shared.storeLocalError(varnu::CommunicationError, "VARNU session does not respond.");
        shared.handleMessages();
    }
    // A run cancelled without the host's word (it did not confirm in time,
    // or the session does not wait for it) may still be running on the
    // host, and a host that does not answer would hold the change query for
    // the session time-out: the next waiting flush (updateData) asks
    // instead.
    if (answered)
        owner->getChangedData();
    else
        owner->setDirty();
    if (shared.hasError())
        shared.handleMessages();
    return result;
}

bool Procedure::cancel(ProcedureShared& shared, varnu::VarnuMessageCode code, const char* text, int runNr, int waitMs)
{
    shared.storeLocalError(code, text);
    LOG4CXX_DEBUG(logger, getName() << ": wrapped.cancelRun( runNr:" << runNr << ")");
    try {
        m_remote->cancelRun();
    } catch (...) {
        shared.onRemoteException("cancelRun");
    }
    if (!session()->getSessionConfig().getWaitForProcedureCancel())
        return false;
    return shared.waitForCancel(waitMs);
}

bool Procedure::abort(int timeoutMs)
{
    // Any thread: the name is read from the receiver, not through getName().
    LOG4CXX_INFO(logger, m_shared->getName() << ": aborted (timeout = " << timeoutMs << ")");
    m_abortTimeout.store(timeoutMs);
    return m_shared->abort();
}

void Procedure::forgetArguments()
{
    for (auto& entry : m_arguments)
        entry.second.data.forget();
    m_arguments.clear();
}

void Procedure::onSessionClose()
{
    LOG4CXX_TRACE(logger, getName() << ": onSessionClose()");
    forgetArguments();
    m_remote = nullptr;
    Common::SmartPtr<ProcedureCallBack> callBack(m_callBack);
    Common::SmartPtr<ProcedureShared> shared(m_shared);
    m_callBack = nullptr;
    m_shared = nullptr;
    deactivate(*shared, callBack.get());
}

void Procedure::onSingleClose()
{
    LOG4CXX_TRACE(logger, getName() << ": onSingleClose()");
    Common::SmartPtr<DUVE::IProcedure> remote(m_remote);
    Common::SmartPtr<ProcedureCallBack> callBack(m_callBack);
    Common::SmartPtr<ProcedureShared> shared(m_shared);
    std::map<int, ArgumentSlot> arguments;
    arguments.swap(m_arguments);
    m_remote = nullptr;
    m_callBack = nullptr;
    m_shared = nullptr;
    const Common::SmartPtr<RegistryGeneration> generation = getSession()->getGeneration();

    // Every step runs; the first failure is passed on at the end.
    CloseFailures failures(*shared, *generation);
    for (auto& entry : arguments) {
        // An argument that went gave a failure to the call-back, which closed
        // all data or the session: the session deleted the arguments left.
        if (!generation->isCurrent()) {
            entry.second.data.forget();
            continue;
        }
        failures.run([&entry]() {
            BaseData* data = entry.second.data.get();
            // The references the application got from this procedure for an
            // identifier it made go back now. An identifier that was open
            // before keeps the application's references.
            if (entry.second.made) {
                while (data->getUserRefCount() > 0)
                    data->_releaseRef();
            }
            entry.second.data = nullptr;
        });
    }
    failures.run([&]() {
        try {
            if (remote)
                remote->close();
        } catch (...) {
            shared->onRemoteException("close");
        }
    });
    failures.run([&]() { deactivate(*shared, callBack.get()); });
    failures.rethrowFirst();
}

} // namespace duzo4rar
