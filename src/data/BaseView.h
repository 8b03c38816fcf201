#ifndef DUZO4RAR_BASEVIEW_H
#define DUZO4RAR_BASEVIEW_H

#include "session/ErrorHandler.h"
#include "Varnu.h"

#include "Common/SmartPtr.h"
#include "duveIds.h"

#include <string>
#include <vector>

namespace duzo4rar {

class BaseViewIterator;
class Filter;
class MultiDimAdmin;
class Session;

// The root of every data view of a multi-dimensional identifier: the
// identifier it belongs to, the filter copy it was opened with, its host
// data object, its error handler and cached cardinality, and the iterators
// made on it, which it owns.
//
// Names: getName() answers the identifier's name, and every message of the
// view begins with it; log lines use the view's own name (the identifier's,
// or for a view opened with a filter the identifier's name, "_" and the
// number of views the identifier held open when it was made).
//
// Ownership: the identifier makes its views and deletes them (its default
// view with itself, an opened view in MultiDimAdmin::removeView). A view
// ends with internalClose (the identifier closing it, or the session going
// away) and then its destructor.
//
// Threads: the application's thread only; no lock of its own.
class BaseView : public virtual varnu::IDataView {
public:
    // Keeps identifier (not counted), a copy of filter (registered with the
    // session) when one is given, and one reference to remote; a new error
    // handler named after the identifier.
    BaseView(DUVE::IData* remote, MultiDimAdmin* identifier, Filter* filter);
    // Deletes the iterators still listed (last first) and drops the handler
    // and the remote reference. The filter copy is left alone
    // (internalClose(false) closed it, or the session deletes it).
    ~BaseView() override;

    // varnu::IVarnuObject: the identifier's name.
    const char* getName() const override;
    // The cast error to varnu::IElement; null. Element views answer one.
    varnu::IElement* createElementValue() override;

    // The identifier's data changed (version -1: the client wrote it): every
    // iterator, last first, is told.
    virtual void onChanged(int dataVersion);
    // false: the filter copy is closed; either way every iterator, first to
    // last, is told its parent went (sessionGoingAway passed on) and is
    // deleted.
    virtual void internalClose(bool sessionGoingAway);
    // The cached cardinality becomes 0 (the identifier was emptied).
    virtual void frontendSetEmpty();
    // The value kind's word in cast messages.
    virtual const char* valuetype();

    // The host data object, without a new reference; null after close.
    DUVE::IData* getWrapped() const { return m_data.get(); }
    Session* getSession() const;
    MultiDimAdmin* getIdentifier() const { return m_identifier; }
    // The view's own name, for log lines.
    const std::string& logName() const { return m_name; }
    ErrorHandler& errorHandler() const { return *m_errorHandler; }
    // The filter copy the view was opened with; null for the default view.
    Filter* getFilter() const { return m_filter; }
    // Deletes the iterator when it is one of this view's (searched from the
    // end); otherwise nothing. Called by the iterator's close().
    void removeIterator(BaseViewIterator* iterator);
    // The view owns iterator from now on (appended to its list).
    void addIterator(BaseViewIterator* iterator) { m_iterators.push_back(iterator); }
    // Appends the keys (endedKey) of the view's iterators.
    void appendIterators(std::vector<const void*>& keys) const;

protected:
    MultiDimAdmin* m_identifier;
    Filter* m_filter;
    std::string m_name;
    Common::SmartPtr<DUVE::IData> m_data;
    Common::SmartPtr<ErrorHandler> m_errorHandler;
    int m_cardinality;
    std::vector<BaseViewIterator*> m_iterators;
};

} // namespace duzo4rar

#endif
