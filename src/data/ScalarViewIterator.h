#ifndef DUZO4RAR_SCALARVIEWITERATOR_H
#define DUZO4RAR_SCALARVIEWITERATOR_H

#include "data/BaseViewIterator.h"

#include <string>

namespace duzo4rar {

class BaseScalarDataView;
class BaseView;
class Tuple;

// The iterator over a view without free positions: at most one position,
// present when the scalar view's value differs from the identifier's
// default (cardinality 1). The values are read through the scalar view,
// which also checks their kind.
//
// Two roads make one: a scalar view's createIterator (the view is also the
// parent that owns the iterator), and MultiDimAdmin::createScalarIterator
// for a filter fixing every position, which opens a hidden scalar view for
// it; the iterator then owns that view (ownsView) and the identifier's
// default view owns the iterator.
//
// The value operations need the iterator on its position (one next() that
// answered true): otherwise code 4 "Not currently on position." through the
// scalar view's handler, and the as operations then refer to a neutral
// value. Application thread only; no lock, no call-back object.
class ScalarViewIterator : public BaseViewIterator {
public:
    // Makes a registered tuple of dimension 0; no remote call.
    ScalarViewIterator(BaseView* parent, BaseScalarDataView* scalarView);
    // Nothing: close and parentClosed release the tuple and the hidden view.
    ~ScalarViewIterator() override;

    // varnu::IIterator
    // The hidden view is closed (on the host too), the tuple closed, and
    // the parent deletes the iterator.
    void close() override;
    bool tupleValid(const varnu::ITuple* tuple) override;
    void reset() override;
    // true on the first call after construction or reset exactly when the
    // value differs from the default; false afterwards.
    bool next() override;
    int getDimension() override;
    varnu::ITuple* createTuple() override;
    // Nothing to copy: the tuple has no positions.
    void getTuple(varnu::ITuple* tuple) override;
    const varnu::ITuple* tuple() const override;
    const double& asDouble() override;
    const int& asInt() override;
    const varnu::IElement* asElement() override;
    const std::string& asString() override;
    // Without the position check.
    const char* asCString() override;
    varnu::IElement* createElementValue() override;
    // The scalar view's getValue, without the position check.
    void getValue(double& value) override;
    void getValue(int& value) override;
    void getValue(varnu::IElement* value) override;
    void getValue(std::string& value) override;

    // BaseViewIterator
    void parentClosed(bool sessionGoingAway) override;
    // A hidden view is told; a parent scalar view hears it from its
    // identifier.
    void setOutOfDate(int dataVersion) override;

    bool ownsView() const { return m_ownsView; }
    BaseScalarDataView* getScalarView() const { return m_scalarView; }

private:
    // Whether the iterator stands on its position; a failure (code 4 "Not
    // currently on position.", or the read's own) goes to the scalar view's
    // handler.
    bool onPosition();

    BaseView* m_parent;
    BaseScalarDataView* m_scalarView;
    int m_position;
    Tuple* m_tuple;
    bool m_ownsView;
};

} // namespace duzo4rar

#endif
