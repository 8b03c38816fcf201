#ifndef DUZO4RAR_PROCEDURE_H
#define DUZO4RAR_PROCEDURE_H

#include "session/InternalObject.h"
#include "session/ProcedureCallBack.h"
#include "session/ProcedureShared.h"
#include "Varnu.h"

#include "Common/SmartPtr.h"
#include "duveIds.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

namespace duzo4rar {

class BaseData;
class Session;

// A procedure of the project: the library's varnu::IProcedure. It learns its
// number of arguments when it is opened, hands out its arguments as the
// session's identifier objects and runs on the host: a run is a one-way
// request whose end the host reports later through the procedure's call-back
// object, while the application's thread waits in the shared receiver (see
// ProcedureShared for the wait, its liveness checks and abort).
//
// Owner: made by Session::openProcedure, registered in the session's
// procedure registry and counted as an InternalObject; the last release
// destroys it alone (onSingleClose), and the session's close disposes of it
// (onSessionClose). Its messages begin with its name; failures of public
// operations go through the shared receiver, which is its error handler, to
// the session's call-back.
//
// Arguments: each one is fetched once and cached per index with an internal
// reference. An identifier that is already open under the argument's name is
// reused rather than made a second time; closing the procedure gives back
// the application's references only to identifiers it made itself.
//
// Threads: every operation runs on the application's thread, one at a time,
// except abort, which any thread may call while run waits; abort touches
// only the abort time-out (atomic) and the shared receiver.
class Procedure : public virtual InternalObject, public virtual varnu::IProcedure {
public:
    // Takes a reference to remote; makes the shared receiver. No remote call.
    Procedure(DUVE::IProcedure* remote, Session* session, const char* name);
    ~Procedure() override;

    // Activates the call-back object and asks the host for the number of
    // arguments. On failure the host's procedure is closed, the call-back
    // object deactivated and the InternalException passed on.
    void init();

    // varnu::IProcedure
    int getNumberOfArguments() override;
    varnu::IData* getArgument(int index) override;
    int run(std::vector<varnu::IData*>& arguments, int timeoutMs) override;
    int run(varnu::IData* a1, varnu::IData* a2, varnu::IData* a3, varnu::IData* a4, varnu::IData* a5,
            varnu::IData* a6, varnu::IData* a7, varnu::IData* a8, int timeoutMs) override;
    bool abort(int timeoutMs) override;

    // InternalObject
    // The session goes away and deletes the identifiers itself: the argument
    // slots are emptied without releasing, the host's procedure is dropped
    // without a request, the call-back object deactivated.
    void onSessionClose() override;
    // The procedure goes away alone: the application's references to the
    // arguments it made are given back, every slot released, the host's
    // procedure closed and the call-back object deactivated.
    void onSingleClose() override;

    // The session deleted every identifier (closeAllData): the argument slots
    // are emptied without releasing; later requests ask the host again.
    void forgetArguments();

private:
    // One fetched argument. made: the procedure made the object (it was not
    // open when the host named it).
    struct ArgumentSlot {
        Common::SmartPtr<BaseData> data;
        bool made;
    };

    Session* session() const;
    // The run's steps from the request to the end of the wait's outcome;
    // returns the host's result.
    int runAndWait(ProcedureShared& shared, std::vector<varnu::IData*>& arguments, int timeoutMs);
    // Stores the reason, asks the host to cancel run runNr and, when the
    // session's configuration says so, waits up to waitMs (negative: as long
    // as the host answers its liveness checks) for the host's confirmation.
    // Returns whether the host confirmed the cancel or finished the run;
    // false without that wait.
    bool cancel(ProcedureShared& shared, varnu::VarnuMessageCode code, const char* text, int runNr, int waitMs);

    Common::SmartPtr<DUVE::IProcedure> m_remote;
    Common::SmartPtr<ProcedureCallBack> m_callBack;
    Common::SmartPtr<ProcedureShared> m_shared;
    // Filled slots only, by argument index.
    std::map<int, ArgumentSlot> m_arguments;
    int32_t m_argumentCount;
    // Written by abort (any thread), read by the run after its wait.
    std::atomic<int32_t> m_abortTimeout;
};

} // namespace duzo4rar

#endif
