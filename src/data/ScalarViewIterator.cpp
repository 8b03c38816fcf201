/*
 * Presents a scalar view as an iterator with at most one position, reached by the first next() and
 * present only when the view's cardinality is 1. A counter starting at -1 holds the position,
 * while values and error reports go through the scalar view. That view may be the parent itself or
 * a separate one the iterator owns, and only an owned one is closed and told of changes from here.
 * close() ends the iterator alone, parentClosed() ends it as part of its parent's end.
 */
#include "data/ScalarViewIterator.h"

#include "data/BaseScalarDataView.h"
#include "session/GuardedCall.h"
#include "session/Session.h"
#include "sets/HeldSets.h"
#include "sets/Tuple.h"

#include <log4cxx/logger.h>

namespace duzo4rar {

namespace {

log4cxx::LoggerPtr logger(log4cxx::Logger::getLogger("duzo4rar.ScalarViewIterator"));

// What the as operations refer to after a handled failure.
const double kNoDouble = 0.0;
const int kNoInt = 0;
const std::string kNoText;

} // namespace

// The view is owned exactly when it is not the parent; the cast lets both be compared as BaseView
// pointers.
ScalarViewIterator::ScalarViewIterator(BaseView* parent, BaseScalarDataView* scalarView)
    : m_parent(parent),
      m_scalarView(scalarView),
      m_position(-1),
      m_tuple(new Tuple(parent->getSession())),
      m_ownsView(static_cast<BaseView*>(scalarView) != parent)
{
}

ScalarViewIterator::~ScalarViewIterator() {}

void ScalarViewIterator::close()
{
    // Has to come before the view or the tuple is used, because parentClosed() leaves the tuple,
    // and an owned view, null.
    if (m_parent->getSession()->closeEnded(endedKey(this)))
        return;
    LOG4CXX_TRACE(logger, m_scalarView->logName() << ": close()");
    // The sets go last, once this iterator is gone (its scalar view's and
    // its tuple's references among them).
    HeldSets held(*m_parent->getSession());
    if (m_ownsView) {
        BaseScalarDataView* view = m_scalarView;
        m_scalarView = nullptr;
        view->closeByIterator(BaseScalarDataView::ClosedByUser);
    }
    m_tuple->internalClose(false);
    m_tuple = nullptr;
    // Deletes this iterator.
    m_parent->removeIterator(this);
    held.release();
}

// Unlike close(), this does not take the iterator off the parent's list. With the session going
// away the tuple is only dropped, not closed.
void ScalarViewIterator::parentClosed(bool sessionGoingAway)
{
    if (m_ownsView) {
        BaseScalarDataView* view = m_scalarView;
        m_scalarView = nullptr;
        view->closeByIterator(sessionGoingAway ? BaseScalarDataView::ClosedWithSession
                                               : BaseScalarDataView::ClosedWithParent);
    }
    if (!sessionGoingAway)
        m_tuple->internalClose(false);
    m_tuple = nullptr;
}

void ScalarViewIterator::setOutOfDate(int dataVersion)
{
    if (m_ownsView)
        m_scalarView->onChanged(dataVersion);
}

bool ScalarViewIterator::tupleValid(const varnu::ITuple* tuple)
{
    return m_scalarView->tupleValid(tuple);
}

void ScalarViewIterator::reset()
{
    LOG4CXX_TRACE(logger, m_scalarView->logName() << ": reset()");
    m_position = -1;
}

bool ScalarViewIterator::next()
{
    LOG4CXX_TRACE(logger, m_scalarView->logName() << ": next()");
    // The first call moves -1 to 0 and answers whether a value is there; a second moves to 1 and
    // answers false without asking for the cardinality. After reset() the sequence starts again.
    return ++m_position == 0 && m_scalarView->getCardinality() == 1;
}

int ScalarViewIterator::getDimension()
{
    return 0;
}

varnu::ITuple* ScalarViewIterator::createTuple()
{
    return m_scalarView->createTuple();
}

// With dimension 0 there are no positions to fill in, so the argument is left untouched.
void ScalarViewIterator::getTuple(varnu::ITuple*) {}

const varnu::ITuple* ScalarViewIterator::tuple() const
{
    return m_tuple;
}

bool ScalarViewIterator::onPosition()
{
    return guardedCall(m_scalarView->errorHandler(), false, [&] {
        // Both conditions are needed: with cardinality 0 the first next() answers false but still
        // leaves the position at 0.
        if (m_scalarView->internalGetCardinality() == 0 || m_position != 0)
            m_scalarView->errorHandler().localError(varnu::InvalidUse, "Not currently on position.");
        return true;
    });
}

const double& ScalarViewIterator::asDouble()
{
    LOG4CXX_TRACE(logger, m_scalarView->logName() << ": asDouble()");
    // The result is a reference, so the fallback must be a constant that outlives the call.
    return onPosition() ? m_scalarView->asDouble() : kNoDouble;
}

const int& ScalarViewIterator::asInt()
{
    LOG4CXX_TRACE(logger, m_scalarView->logName() << ": asInt()");
    return onPosition() ? m_scalarView->asInt() : kNoInt;
}

const varnu::IElement* ScalarViewIterator::asElement()
{
    LOG4CXX_TRACE(logger, m_scalarView->logName() << ": asElement()");
    return onPosition() ? m_scalarView->asElement() : nullptr;
}

const std::string& ScalarViewIterator::asString()
{
    LOG4CXX_TRACE(logger, m_scalarView->logName() << ": asString()");
    return onPosition() ? m_scalarView->asString() : kNoText;
}

const char* ScalarViewIterator::asCString()
{
    LOG4CXX_TRACE(logger, m_scalarView->logName() << ": asCString()");
    // The cast gives the neutral value the type const char*, which a bare nullptr does not have.
    return guardedCall(m_scalarView->errorHandler(), static_cast<const char*>(nullptr),
                       [&] { return m_scalarView->internalGetCharValue(); });
}

varnu::IElement* ScalarViewIterator::createElementValue()
{
    return m_scalarView->createElementValue();
}

void ScalarViewIterator::getValue(double& value)
{
    m_scalarView->getValue(value);
}

void ScalarViewIterator::getValue(int& value)
{
    m_scalarView->getValue(value);
}

void ScalarViewIterator::getValue(varnu::IElement* value)
{
    m_scalarView->getValue(value);
}

void ScalarViewIterator::getValue(std::string& value)
{
    m_scalarView->getValue(value);
}

} // namespace duzo4rar
