#include "SessionsRuleReader.h"

#include "DemoSchema.h"
#include "HostSnapshot.h"

#include <memory>
#include <strings.h>

namespace E2e {

varnu::Tuple encodedTuple(const std::string& identifier, const SessionsRuleStep::Key& key,
                          const std::string& encoding)
{
    const DemoSchema::Identifier& shape = DemoSchema::identifier(identifier);
    varnu::Tuple tuple;
    for (size_t p = 0; p < key.size(); ++p) {
        std::string label;
        if (DemoSchema::set(shape.domains[p]).integer)
            tuple.add(std::stoi(key[p]));
        else if (EncodedText::encode(key[p], encoding, label))
            tuple.add(label);
        else
            tuple.add(key[p]);
    }
    return tuple;
}

template <class T>
T* OpenedObjects::opened(std::map<std::string, T*>& held, const std::string& name,
                         T* (varnu::ISession::*open)(const char*))
{
    const auto at = held.find(name);
    if (at != held.end())
        return at->second;
    T* object = (m_session->*open)(name.c_str());
    if (object) {
        held[name] = object;
        m_openedNs[name] = monotonicNs();
    }
    return object;
}

varnu::ISetData* OpenedObjects::set(const std::string& name)
{
    return opened(m_sets, name, &varnu::ISession::openSet);
}

varnu::IMultiDimData* OpenedObjects::data(const std::string& name)
{
    return opened(m_data, name, &varnu::ISession::openMultiDim);
}

varnu::IScalarData* OpenedObjects::scalar(const std::string& name)
{
    return opened(m_scalars, name, &varnu::ISession::openScalar);
}

void OpenedObjects::forget()
{
    m_sets.clear();
    m_data.clear();
    m_scalars.clear();
    m_openedNs.clear();
}

SessionsRuleReader::SessionsRuleReader(const std::string& url, int actor, const std::string& encoding)
    : m_url(url), m_actor(actor), m_encoding(encoding)
{
}

SessionsRuleReader::~SessionsRuleReader()
{
    std::string ignored;
    finish(ignored);
}

std::string SessionsRuleReader::open()
{
    std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
    config->setInitLogger(false);
    config->setTimeout(120);
    config->setCharacterEncoding(m_encoding.c_str());
    m_floorNs = monotonicNs();
    try {
        m_session = varnu::openSession(m_url.c_str(), "demo", config.get());
    } catch (const std::exception& e) {
        return std::string("the reading session did not open: ") + e.what();
    }
    m_session->setCallBack(&m_callBack);
    m_lastPollEndNs = monotonicNs();
    return "";
}

SessionsRuleObservation SessionsRuleReader::begin(SessionsRuleObservation::Kind kind, size_t index,
                                                  const std::string& target)
{
    SessionsRuleObservation o;
    o.kind = kind;
    o.actor = m_actor;
    o.encoding = m_encoding;
    o.step = o.lastStep = index;
    o.target = target;
    o.floorNs = m_floorNs;
    o.startNs = monotonicNs();
    m_callBack.received.clear();
    return o;
}

void SessionsRuleReader::take(SessionsRuleObservation& o, const std::string& what)
{
    for (const varnu::VarnuMessage& m : m_callBack.received)
        o.messages.push_back((what.empty() ? "" : what + ": ") + std::to_string(m.code) + " " + m.text);
    m_callBack.received.clear();
}

void SessionsRuleReader::done(SessionsRuleObservation& o, size_t index)
{
    take(o);
    o.endNs = monotonicNs();
    o.lastStep = index;
}

std::string SessionsRuleReader::encoded(const std::string& text) const
{
    std::string out;
    EncodedText::encode(text, m_encoding, out);
    return out;
}

std::string SessionsRuleReader::decoded(const char* text) const
{
    return text ? EncodedText::decode(text, m_encoding) : SessionsRuleObservation::kUnreadable;
}

std::string SessionsRuleReader::labelOf(const varnu::IElement* element, bool integer)
{
    if (!element)
        return SessionsRuleObservation::kUnreadable;
    const size_t before = m_callBack.received.size();
    std::string label;
    if (integer) {
        const int value = element->getIntLabel();
        label = std::to_string(value);
    } else {
        label = decoded(element->getLabel());
    }
    return m_callBack.received.size() > before ? SessionsRuleObservation::kUnreadable : label;
}

namespace {

// The value of a read as the model writes it; kUnreadable when the read
// reported a failure (messages grew).
template <class TupleArg>
std::string readValue(varnu::IMultiDimData* d, const DemoSchema::Identifier& shape, const TupleArg& tuple,
                      const TestSupport::CollectingCallBack& callBack, const std::string& encoding)
{
    const size_t before = callBack.received.size();
    std::string value;
    switch (shape.kind) {
    case DemoSchema::Double:
        value = HostSnapshot::formatDouble(d->getDouble(tuple));
        break;
    case DemoSchema::Int:
        value = std::to_string(d->getInt(tuple));
        break;
    case DemoSchema::Text: {
        const char* text = d->getString(tuple);
        value = text ? EncodedText::decode(text, encoding) : SessionsRuleObservation::kUnreadable;
        break;
    }
    case DemoSchema::Element: {
        const varnu::IElement* element = d->getElement(tuple);
        if (!element)
            value = SessionsRuleObservation::kUnreadable;
        else if (element->isEmpty())
            value = "";
        else
            value = element->getLabel() ? EncodedText::decode(element->getLabel(), encoding)
                                        : SessionsRuleObservation::kUnreadable;
        break;
    }
    }
    return callBack.received.size() > before ? SessionsRuleObservation::kUnreadable : value;
}

bool isOutOfDate(const std::vector<std::string>& messages)
{
    for (const std::string& m : messages) {
        if (m.find("out of date") != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

std::string SessionsRuleReader::valueAt(const std::string& identifier, const varnu::Tuple& tuple)
{
    varnu::IMultiDimData* d = m_objects.data(identifier);
    return d ? readValue(d, DemoSchema::identifier(identifier), tuple, m_callBack, m_encoding)
             : SessionsRuleObservation::kUnreadable;
}

std::string SessionsRuleReader::valueAt(const std::string& identifier, const varnu::ITuple* tuple)
{
    varnu::IMultiDimData* d = m_objects.data(identifier);
    return d ? readValue(d, DemoSchema::identifier(identifier), tuple, m_callBack, m_encoding)
             : SessionsRuleObservation::kUnreadable;
}

template <class Iterator>
void SessionsRuleReader::run(std::map<int, Running<Iterator> >& slots, size_t index, const SessionsRuleStep& step,
                             SessionsRuleObservation::Kind kind, const std::function<Iterator*()>& make,
                             const std::function<void(Iterator*, SessionsRuleObservation&)>& entry)
{
    const bool fresh = step.kind == SessionsRuleStep::WalkBegin || step.kind == SessionsRuleStep::IterateBegin;
    if (fresh) {
        close(slots, step.slot);
        Running<Iterator>& r = slots[step.slot];
        r.observation = begin(kind, index, step.target);
        r.iterator = make();
        if (!r.iterator) {
            done(r.observation, index);
            m_observations.push_back(r.observation);
            slots.erase(step.slot);
            return;
        }
    } else if (!slots.count(step.slot)) {
        return;
    }
    Running<Iterator>& r = slots[step.slot];
    SessionsRuleObservation& o = r.observation;
    if (!fresh && o.end != SessionsRuleObservation::Open) {
        o = begin(kind, index, o.target);
        r.iterator->reset();
        r.reported = false;
    }
    for (int i = 0; i < step.count; ++i) {
        const size_t before = m_callBack.received.size();
        const bool more = r.iterator->next();
        if (m_callBack.received.size() > before) {
            take(o);
            o.end = isOutOfDate(o.messages) ? SessionsRuleObservation::Refused : SessionsRuleObservation::Open;
            break;
        }
        if (r.reported)
            o.readAfterReport = true;
        if (!more) {
            o.end = SessionsRuleObservation::Complete;
            break;
        }
        entry(r.iterator, o);
    }
    done(o, index);
    if (o.end != SessionsRuleObservation::Open || !o.messages.empty()) {
        m_observations.push_back(o);
        o.messages.clear();
        if (o.end == SessionsRuleObservation::Open)
            o.end = SessionsRuleObservation::Refused; // it failed: the next step resets it
    }
}

template <class Iterator>
void SessionsRuleReader::close(std::map<int, Running<Iterator> >& slots, int slot)
{
    const auto at = slots.find(slot);
    if (at == slots.end())
        return;
    if (at->second.observation.end == SessionsRuleObservation::Open)
        m_observations.push_back(at->second.observation);
    if (at->second.iterator)
        at->second.iterator->close();
    slots.erase(at);
}

void SessionsRuleReader::walked(varnu::ISetIterator* iterator, SessionsRuleObservation& o)
{
    o.labels.push_back(labelOf(iterator->element(), DemoSchema::set(o.target).integer));
}

void SessionsRuleReader::iterated(varnu::IIterator* iterator, SessionsRuleObservation& o)
{
    const DemoSchema::Identifier& shape = DemoSchema::identifier(o.target);
    SessionsRuleStep::Key key;
    const varnu::ITuple* tuple = iterator->tuple();
    for (size_t p = 0; p < shape.domains.size(); ++p)
        key.push_back(tuple ? labelOf(tuple->getElement(static_cast<int>(p)), DemoSchema::set(shape.domains[p]).integer)
                            : SessionsRuleObservation::kUnreadable);
    const size_t before = m_callBack.received.size();
    std::string value;
    switch (shape.kind) {
    case DemoSchema::Double:
        value = HostSnapshot::formatDouble(iterator->asDouble());
        break;
    case DemoSchema::Int:
        value = std::to_string(iterator->asInt());
        break;
    case DemoSchema::Text:
        value = decoded(iterator->asString().c_str());
        break;
    case DemoSchema::Element: {
        const varnu::IElement* element = iterator->asElement();
        value = element && element->isEmpty() ? "" : labelOf(element, false);
        break;
    }
    }
    if (m_callBack.received.size() > before)
        value = SessionsRuleObservation::kUnreadable;
    o.entries.push_back(SessionsRuleStep::Entry(key, value));
}

void SessionsRuleReader::closeHeld(int slot)
{
    const auto at = m_held.find(slot);
    if (at == m_held.end())
        return;
    if (at->second.element)
        at->second.element->close();
    if (at->second.tuple)
        at->second.tuple->close();
    m_held.erase(at);
}

void SessionsRuleReader::poll(size_t index)
{
    SessionsRuleObservation o = begin(SessionsRuleObservation::Poll, index, "");
    o.floorNs = m_lastPollEndNs;
    for (const auto& opened : m_objects.openedNs())
        o.list.push_back(opened.first + "@" + std::to_string(opened.second));
    if (!m_wait)
        m_wait = m_session->openProcedure("Wait");
    varnu::IData* waitMs = m_wait ? m_wait->getArgument(0) : nullptr;
    if (waitMs) {
        m_wait->run(waitMs);
        waitMs->close();
    }
    std::vector<varnu::IData*> changed;
    m_session->updateData(changed, 0);
    for (varnu::IData* d : changed)
        o.labels.push_back(d->getName());
    done(o, index);
    m_observations.push_back(o);
    m_floorNs = o.startNs;
    m_lastPollEndNs = o.endNs;
    ++m_polls;
    for (auto& w : m_walks) {
        ++w.second.observation.pollsDuring;
        for (const std::string& name : o.labels) {
            if (strcasecmp(name.c_str(), w.second.observation.target.c_str()) == 0)
                w.second.reported = true;
        }
    }
}

void SessionsRuleReader::observe(SessionsRuleObservation::Kind kind, size_t index, const SessionsRuleStep& step,
                                 const std::function<void(SessionsRuleObservation&)>& read)
{
    SessionsRuleObservation o = begin(kind, index, step.target);
    o.label = step.label;
    o.key = step.key;
    read(o);
    done(o, index);
    m_observations.push_back(o);
}

std::string SessionsRuleReader::scalarValue(const std::string& name)
{
    varnu::IScalarData* s = m_objects.scalar(name);
    std::string value;
    if (s) {
        switch (DemoSchema::scalar(name).kind) {
        case DemoSchema::Double:
            value = HostSnapshot::formatDouble(s->asDouble());
            break;
        case DemoSchema::Int:
            value = std::to_string(s->asInt());
            break;
        case DemoSchema::Text:
            value = decoded(s->asString().c_str());
            break;
        case DemoSchema::Element: {
            const varnu::IElement* element = s->asElement();
            value = element && element->isEmpty() ? "" : labelOf(element, false);
            break;
        }
        }
    }
    return m_callBack.received.empty() ? value : SessionsRuleObservation::kUnreadable;
}

void SessionsRuleReader::hold(size_t index, const SessionsRuleStep& step)
{
    closeHeld(step.slot);
    SessionsRuleObservation o = begin(SessionsRuleObservation::Hold, index, step.target);
    o.label = step.label;
    o.key = step.key;
    Held held;
    held.target = step.target;
    held.label = step.label;
    held.key = step.key;
    if (step.kind == SessionsRuleStep::HoldElement) {
        varnu::ISetData* s = m_objects.set(step.target);
        held.element = s ? s->createElement() : nullptr;
        if (held.element && DemoSchema::set(step.target).integer)
            held.element->setIntLabel(std::stoi(step.label));
        else if (held.element)
            held.element->setLabel(encoded(step.label).c_str());
    } else {
        varnu::IMultiDimData* d = m_objects.data(step.target);
        held.tuple = d ? d->createTuple() : nullptr;
        if (held.tuple)
            held.tuple->setTuple(encodedTuple(step.target, step.key, m_encoding));
    }
    o.flag = held.holds = (held.element || held.tuple) && m_callBack.received.empty();
    done(o, index);
    m_observations.push_back(o);
    if (held.element || held.tuple)
        m_held[step.slot] = held;
}

void SessionsRuleReader::readHeld(size_t index, Held& held)
{
    if (held.element) {
        SessionsRuleObservation o = begin(SessionsRuleObservation::HeldElement, index, held.target);
        o.label = held.label;
        o.holds = held.holds;
        const bool integer = DemoSchema::set(held.target).integer;
        o.value = labelOf(held.element, integer);
        take(o, "getLabel");
        o.number = held.element->getOrdinal();
        if (!m_callBack.received.empty())
            o.number = -2;
        take(o, "getOrdinal");
        varnu::ISetData* s = m_objects.set(held.target);
        o.flag = s && s->contains(held.element);
        take(o, "contains");
        done(o, index);
        m_observations.push_back(o);
        return;
    }
    SessionsRuleObservation o = begin(SessionsRuleObservation::HeldTuple, index, held.target);
    o.key = held.key;
    o.holds = held.holds;
    const DemoSchema::Identifier& shape = DemoSchema::identifier(held.target);
    for (size_t p = 0; p < shape.domains.size(); ++p)
        o.labels.push_back(labelOf(held.tuple->getElement(static_cast<int>(p)),
                                   DemoSchema::set(shape.domains[p]).integer));
    take(o, "getLabel");
    o.value = valueAt(held.target, held.tuple);
    done(o, index);
    m_observations.push_back(o);
}

void SessionsRuleReader::execute(size_t index, const SessionsRuleStep& step)
{
    if (!m_session)
        return;
    switch (step.kind) {
    case SessionsRuleStep::WalkBegin:
    case SessionsRuleStep::WalkMore:
        run<varnu::ISetIterator>(
            m_walks, index, step, SessionsRuleObservation::Walk,
            [&]() {
                varnu::ISetData* s = m_objects.set(step.target);
                return s ? s->createIterator() : nullptr;
            },
            [this](varnu::ISetIterator* it, SessionsRuleObservation& o) { walked(it, o); });
        break;
    case SessionsRuleStep::IterateBegin:
    case SessionsRuleStep::IterateMore:
        run<varnu::IIterator>(
            m_iterations, index, step, SessionsRuleObservation::Iteration,
            [&]() {
                varnu::IMultiDimData* d = m_objects.data(step.target);
                return d ? d->createIterator(nullptr, step.ahead) : nullptr;
            },
            [this](varnu::IIterator* it, SessionsRuleObservation& o) { iterated(it, o); });
        break;
    case SessionsRuleStep::ReadTuple:
        observe(SessionsRuleObservation::TupleRead, index, step, [&](SessionsRuleObservation& o) {
            o.value = valueAt(step.target, encodedTuple(step.target, step.key, m_encoding));
        });
        break;
    case SessionsRuleStep::HoldElement:
    case SessionsRuleStep::HoldTuple:
        hold(index, step);
        break;
    case SessionsRuleStep::ReadHeld: {
        const auto at = m_held.find(step.slot);
        if (at != m_held.end())
            readHeld(index, at->second);
        break;
    }
    case SessionsRuleStep::Contains:
        observe(SessionsRuleObservation::Contains, index, step, [&](SessionsRuleObservation& o) {
            varnu::ISetData* s = m_objects.set(step.target);
            if (s)
                o.flag = DemoSchema::set(step.target).integer ? s->contains(std::stoi(step.label))
                                                              : s->contains(encoded(step.label).c_str());
        });
        break;
    case SessionsRuleStep::Cardinality:
        observe(SessionsRuleObservation::Cardinality, index, step, [&](SessionsRuleObservation& o) {
            varnu::ISetData* s = m_objects.set(step.target);
            o.number = s ? s->getCardinality() : -1;
        });
        break;
    case SessionsRuleStep::ReadScalar:
        observe(SessionsRuleObservation::Scalar, index, step,
                [&](SessionsRuleObservation& o) { o.value = scalarValue(step.target); });
        break;
    case SessionsRuleStep::Poll:
        poll(index);
        break;
    default:
        break;
    }
}

std::vector<SessionsRuleObservation> SessionsRuleReader::finish(std::string& problem)
{
    if (m_session) {
        while (!m_walks.empty())
            close(m_walks, m_walks.begin()->first);
        while (!m_iterations.empty())
            close(m_iterations, m_iterations.begin()->first);
        while (!m_held.empty())
            closeHeld(m_held.begin()->first);
        m_callBack.received.clear();
        m_session->close();
        m_session = nullptr;
        m_objects.forget();
        m_wait = nullptr;
        for (const varnu::VarnuMessage& m : m_callBack.received)
            problem += (problem.empty() ? "" : "; ") + std::to_string(m.code) + " " + m.text;
        if (!problem.empty())
            problem = "r" + std::to_string(m_actor) + "'s session.close() got " + problem;
    }
    std::vector<SessionsRuleObservation> observations;
    observations.swap(m_observations);
    return observations;
}

} // namespace E2e
