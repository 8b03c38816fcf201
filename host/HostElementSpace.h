#ifndef E8HOST_HOSTELEMENTSPACE_H
#define E8HOST_HOSTELEMENTSPACE_H

#include "ProjectStore.h"
#include "ServedObjects.h"

#include "Common/SmartPtr.h"
#include "duveSkel.h"

#include <memory>
#include <string>

namespace e8host {

// The label table of one label root set, for one client: getLabels answers
// the table in chunks (onElementNames: total length, offset, labels, whether
// each is an element of the root set; every label the space numbered, empty
// texts for numbers never given) of at most kChunk labels, each
// fitting one frame of the client's connection (AnswerRoom: a label of the
// store is at most ProjectStore::kMaxLabelBytes, which fits the smallest
// frame), sendNewLabels answers the host's
// numbers for labels new to the client (newElementNumbers, in the order
// sent, all in one answer): a request with more labels than one answer
// carries numbers for refuses them all, numbering none (status flags 1 and
// {5, "<n> new labels in one request: their numbers would not fit the <m>
// bytes one answer can carry to this client; send at most <k> at a
// time."}). Both answer on the calling thread before returning. Any thread;
// no state of its own beyond construction.
class HostElementSpace : public DUVE::ElementSpaceSkeleton {
public:
    HostElementSpace(const std::shared_ptr<ProjectStore>& store, const std::string& name,
                     DUVE::IElementSpaceCallBack* callBack, const std::shared_ptr<ServedObjects>& served);
    ~HostElementSpace() override;

    void getLabels(const int& requestNr) override;
    void sendNewLabels(const int& requestNr, const std::vector<std::string>& labels) override;

    // The most labels per onElementNames.
    static const size_t kChunk = 4096;

private:
    const std::shared_ptr<ProjectStore> m_store;
    const std::string m_name;
    const Common::SmartPtr<DUVE::IElementSpaceCallBack> m_callBack;
    const std::shared_ptr<ServedObjects> m_served;
};

} // namespace e8host

#endif
