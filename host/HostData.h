#ifndef E8HOST_HOSTDATA_H
#define E8HOST_HOSTDATA_H

#include "CallBackPool.h"
#include "ProjectStore.h"
#include "ServedObjects.h"

#include "Common/SmartPtr.h"
#include "duveSkel.h"

#include <memory>
#include <mutex>

namespace e8host {

// One handle on a set, a scalar, an identifier or a view of an identifier,
// as getData, getArgument and openDataView hand it to one client. Every
// call works on the project store at once; answers that come as call-backs
// (flushComplete, onData) are sent on the calling thread before the call
// returns, so a flush is answered after it was applied and in the order the
// flushes came.
//
// A view (a selection of an identifier with some positions fixed or
// restricted) reads and writes the identifier's own entries; a view
// without free positions acts as a scalar on its one tuple.
//
// Answers sent as call-backs of the client's objects (set contents,
// iterator blocks) fit one frame of the client's connection (AnswerRoom),
// and so do replies that carry a value: a value too long for the client's
// frames is withheld (sent as no value, tag 0): initScalar opens all the
// same, and find (a read by tuple, a scalar's value) is refused with code 5
// naming the bound.
//
// Refusals reach the client as a status (flags 1, one message); nothing
// is thrown back over the wire. Any thread; the call-back reference is the
// only state of its own (guarded by m_lock).
class HostData : public DUVE::DataSkeleton {
public:
    // selection: for identifiers, the part served (null: the whole
    // identifier). served: where what this handle hands out (views,
    // iterators) is kept; lane: the session's thread for iterator blocks.
    HostData(const std::shared_ptr<ProjectStore>& store, ProjectStore::Item* item,
             const ProjectStore::Selection* selection, const std::shared_ptr<ServedObjects>& served,
             const std::shared_ptr<CallBackPool::Lane>& lane);
    ~HostData() override;

    DUVE::DataInfo initData(DUVE::IDataCallBack* callBack, DUVE::Status& status) override;
    DUVE::SetDataInfo initSetData(DUVE::IDataCallBack* callBack, DUVE::Status& status) override;
    void initScalar(DUVE::Valuerecord& defaultValue, DUVE::Valuerecord& value, bool& readOnly,
                    DUVE::Status& status) override;
    DUVE::IIterator* openIterator(DUVE::IIteratorCallBack* callBack, int& blockSize, int& dataVersion,
                                  DUVE::Status& status) override;
    DUVE::IIterator* openFilteredIterator(DUVE::IIteratorCallBack* callBack, const DUVE::Filter& filter,
                                          int& blockSize, int& dataVersion, DUVE::Status& status) override;
    int getCardinality(DUVE::Status& status) override;
    void empty(DUVE::Status& status) override;
    void getSetData(const int& requestNr) override;
    std::string getRange(DUVE::Status& status) override;
    bool find(const std::vector<int>& tuple, DUVE::Valuerecord& value, DUVE::Status& status) override;
    void setScalarValue(const DUVE::Valuerecord& value, DUVE::Status& status) override;
    void flushDoubles(const int& requestNr, const std::vector<int>& tuples, const std::vector<double>& values) override;
    void flushInts(const int& requestNr, const std::vector<int>& tuples, const std::vector<int>& values) override;
    void flushBools(const int& requestNr, const std::vector<int>& tuples, const std::vector<bool>& values) override;
    void flushStrings(const int& requestNr, const std::vector<int>& tuples,
                      const std::vector<std::string>& values) override;
    void flushInserts(const int& requestNr, const std::vector<int>& elements, const bool& clearFirst) override;
    void flushDeletes(const int& requestNr, const std::vector<int>& elements) override;
    DUVE::IData* openDataView(const DUVE::Filter& filter, DUVE::IDataCallBack* callBack,
                              DUVE::Status& status) override;
    void close() override;
    // Serves each call under a ReplyHold (what the call hands out lives
    // until its reply has been written) and an AnswerRoom::CallScope (the
    // room of the caller's frames).
    void invokePacket(const int& methodId, TULK::IPacketExtractor& reader, TULK::IPacketInserter& writer) override;

    // The largest iterator block the host sends, in tuples (fewer where the
    // client's frames take fewer).
    static const int kMaxBlockSize = 65536;

private:
    bool isIdentifier() const { return m_item->isIdentifier(); }
    // A view without free positions: a scalar on one tuple.
    bool isScalarView() const;
    void requireIdentifier() const;
    void requireSet() const;
    void keepCallBack(DUVE::IDataCallBack* callBack);
    Common::SmartPtr<DUVE::IDataCallBack> callBack();
    template <class T>
    void flushValues(int requestNr, const std::vector<int>& tuples, const std::vector<T>& values, const char* what);
    // Answers a flush: flushComplete with status.
    void complete(int requestNr, const DUVE::Status& status, const char* what);
    DUVE::IIterator* iterate(DUVE::IIteratorCallBack* callBack, const DUVE::Filter* filter, int& blockSize,
                             int& dataVersion, DUVE::Status& status);

    const std::shared_ptr<ProjectStore> m_store;
    ProjectStore::Item* const m_item;
    const ProjectStore::Selection m_selection; // identifiers only
    const std::shared_ptr<ServedObjects> m_served;
    const std::shared_ptr<CallBackPool::Lane> m_lane;
    std::mutex m_lock;
    // guarded by m_lock
    Common::SmartPtr<DUVE::IDataCallBack> m_callBack;
};

} // namespace e8host

#endif
