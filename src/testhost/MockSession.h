#ifndef DUZO4RAR_MOCKSESSION_H
#define DUZO4RAR_MOCKSESSION_H

#include "testhost/MockErrorBase.h"

#include "duveSkel.h"

#include "Common/SmartPtr.h"

#include <map>
#include <string>
#include <vector>

namespace duzo4rar {

class MockBaseData;
class MockElementSpace;
class MockProcedure;
class MockScalar;
class RunThreadState;

// The test host's session: serves DUVE::ISession in process for the client's
// session, and keeps the test world, which the fixtures fill and inspect
// through the fixture-side operations: the data mocks (scalar mocks among
// them) and element-space mocks by case-insensitive name, the one procedure
// mock, the data mocks the host "changed" and the element spaces that
// received new labels.
//
// Concurrency: every operation runs on the thread that calls it (in the
// self-tests the client's thread, which is also the fixture's); the
// registries and lists are not locked. tearDown blocks until every mock
// thread of the world has been joined.
//
// Behind a transport: once this session has been activated with a core,
// every object the test host hands to the client (data mocks, views,
// iterators, element spaces, the procedure) is activated with that same core
// before it is returned (activateForPeer); in process nothing is activated.
class MockSession : public DUVE::SessionSkeleton, public MockErrorBase {
public:
    typedef std::basic_string<char, DUVE::ci_char_traits> Name;

    MockSession();
    ~MockSession() override;

    // Host side (DUVE::ISession).
    // Clears the closed flag and answers the status; name and options are
    // ignored.
    void openProject(const char* projectName, const DUVE::SessionOptions& options, DUVE::Status& status) override;
    // The data mock of that name when its remote type passes the kind filter
    // in `type` (1 any, 8 sets, 16 scalars, 32 multi-dimensional, any other
    // value that very type); `type` then becomes its type code and its closed
    // flag is cleared. Otherwise null with {4, "identifier not found"} or
    // {4, "identifier not of requested type"} in the first message. Either way
    // the session's own status is cleared afterwards, so an injected error is
    // reported by one getData only.
    DUVE::IData* getData(std::string& name, int& type, DUVE::Status& status) override;
    // The installed procedure mock, whatever the name, with its closed flag
    // cleared; null when none is installed.
    DUVE::IProcedure* getProcedure(std::string& name, DUVE::Status& status) override;
    // The element-space mock of that name, which from now on answers through
    // esCallBack; null with {4, "identifier not found"} (as getData) when
    // there is none.
    DUVE::IElementSpace* getElementSpace(const char* elementSpaceName, DUVE::IElementSpaceCallBack* esCallBack,
                                         DUVE::Status& status) override;
    // The changed data mocks with their current data versions, and the names
    // of the element spaces with new labels; both lists start empty again.
    void getChanged(std::vector<DUVE::DataChange>& changedData, std::vector<std::string>& changedElementSpaces,
                    DUVE::Status& status) override;
    // Answers the status, then closes every registered data mock and forgets
    // the test world; the procedure mock stays.
    void closeAllData(DUVE::Status& status) override;
    // As closeAllData, then drops the procedure mock and closes the session.
    void close(DUVE::Status& status) override;

    // Fixture side.
    // Registers the mock under its name (replacing one of the same name) with
    // the gate its call-back threads wait at (null: call-backs inline).
    void addData(MockBaseData* mock, RunThreadState* gate);
    // Registers a scalar mock; its gate stays as it is.
    void addData(MockScalar* mock);
    void addElementSpace(MockElementSpace* mock);
    // Installs the procedure mock handed out by getProcedure (null: none),
    // releasing the one installed before.
    void setProcedure(MockProcedure* procedure);
    // Null when there is none of that name.
    MockBaseData* getMockData(const char* name) const;
    MockElementSpace* getMockES(const char* name) const;
    // The named mock's data version + 1, and the mock listed as changed. An
    // unknown name changes nothing.
    void setChanged(const char* name);
    // changes := the changed mocks with their current versions; the changed
    // list is emptied.
    void fillChangedData(std::vector<DUVE::DataChange>& changes);
    // Clears the closed flag.
    void open();
    // Joins and deletes every call-back thread of the test world. Opens no
    // gate: a fixture opens its own gate first.
    virtual void tearDown();

    // Activates object with this session's core when this session itself is
    // served by a core and object is not active yet; otherwise nothing. Such
    // objects serve only the client's connection (the core drops them when
    // it ends) and are deactivated when this session closes.
    void activateForPeer(TULK::ISkeletonObject* object) const;

    // Data mocks in the order they changed, duplicates kept; appended by
    // setChanged and by the data mocks themselves. Counted, so a mock that
    // leaves the registry (a replaced mock, a view) stays valid until the
    // next change query reports it.
    std::vector<Common::SmartPtr<MockBaseData> > changedData;
    // Names of element-space mocks that answered sendNewLabels, in call
    // order; fixtures may append names themselves.
    std::vector<std::string> newLabelNames;

private:
    // Loads the own status with {4, text} as its first message (flags 1),
    // answers it and clears it again.
    void failLookup(const char* text, DUVE::Status& status);
    void forgetWorld();

    std::map<Name, Common::SmartPtr<MockBaseData> > m_data;
    std::map<Name, Common::SmartPtr<MockElementSpace> > m_elementSpaces;
    Common::SmartPtr<MockProcedure> m_procedure;
    // What activateForPeer activated, deactivated by close.
    mutable std::vector<Common::SmartPtr<TULK::ISkeletonObject> > m_servedForPeer;
};

} // namespace duzo4rar

#endif
