#include "FlushRuleRunner.h"

#include "AttachedHost.h"
#include "CollectingCallBack.h"
#include "DemoSchema.h"
#include "FlushRuleGenerator.h"
#include "FlushRuleKnowledge.h"
#include "FlushRuleModel.h"
#include "HostSnapshot.h"
#include "RecordingCallBack.h"
#include "RefusalLedger.h"

#include "Varnu.h"

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <strings.h>

namespace E2e {

namespace {

typedef FlushRuleModel::Key Key;

// What ends a run: the rule broken (category) and how; the text begins
// with shown, by default the category.
struct RunFailure : std::runtime_error {
    RunFailure(const std::string& category, const std::string& text, const std::string& shown = "")
        : std::runtime_error((shown.empty() ? category : shown) + ": " + text), category(category)
    {
    }
    std::string category;
};

std::string messagesText(const std::vector<varnu::VarnuMessage>& messages)
{
    std::string text;
    for (const varnu::VarnuMessage& m : messages)
        text += (text.empty() ? "" : "; ") + std::to_string(m.code) + " " + FlushRuleStep::shownText(m.text);
    return text;
}

// Closes what the library handed out when it goes, also when a step throws.
// A close may report (a view's close waits for its identifier's flushes), and
// a throwing call-back then throws: close() lets that reach the step, while
// the destructor, which may run while another exception unwinds, keeps it
// in (the call-back recorded the messages before it threw).
template <class T>
struct Closing {
    explicit Closing(T* object) : object(object) {}
    ~Closing()
    {
        try {
            close();
        } catch (const varnu::Exception&) {
        }
    }
    void close()
    {
        T* held = object;
        object = nullptr;
        if (held)
            held->close();
    }
    Closing(const Closing&) = delete;
    Closing& operator=(const Closing&) = delete;
    T* object;
};

varnu::Tuple tupleOf(const std::vector<std::string>& domains, const Key& key)
{
    varnu::Tuple tuple;
    for (size_t p = 0; p < key.size(); ++p) {
        if (DemoSchema::set(domains[p]).integer)
            tuple.add(std::stoi(key[p]));
        else
            tuple.add(key[p].c_str());
    }
    return tuple;
}

// The read-back of the demo project as the host first holds it, read once.
const HostSnapshot& initialState(const std::string& url)
{
    static HostSnapshot initial;
    static bool read = false;
    if (!read) {
        const std::string problem = initial.read(url);
        if (!problem.empty())
            throw RunFailure("the first read-back failed", problem);
        read = true;
    }
    return initial;
}

// Opens a session that holds host (and its project) between the sessions of
// a run; the project as the host first holds it.
const HostSnapshot& keep(AttachedHost& host, TestSupport::CollectingCallBack& messages)
{
    host.open("UTF-8", &messages);
    return initialState(host.url());
}

class Run {
public:
    explicit Run(const FlushRuleRunner::Params& params)
        : m_params(params), m_keeperMessages(), m_host(), m_model(keep(m_host, m_keeperMessages)),
          m_knowledge(params.frameLimit), m_nextThrowing(params.throwing)
    {
        for (const auto& entry : initialState(m_host.url()).entries.at("EP"))
            m_knowledge.holdsValue("T2", entry.second);
        m_knowledge.holdsValue("S0", initialState(m_host.url()).scalars.at("best"));
    }

    ~Run()
    {
        if (!m_session)
            return;
        TestSupport::CollectingCallBack quiet;
        m_session->setCallBack(&quiet);
        try {
            m_session->close();
        } catch (...) {
        }
    }

    const FlushRuleModel& model() const { return m_model; }
    const FlushRuleKnowledge& knowledge() const { return m_knowledge; }
    bool afterReportPoint() const { return m_afterReportPoint; }

    void execute(const FlushRuleStep& step);
    // The session's close and the last read-back.
    void finish()
    {
        if (m_session) {
            FlushRuleStep close;
            close.kind = FlushRuleStep::CloseSession;
            execute(close);
        }
    }

private:
    void openSession();
    // Runs operation, which the session's call-back may end with an
    // exception, and returns the messages it got.
    std::vector<varnu::VarnuMessage> call(const std::function<void()>& operation);
    void check(const std::vector<varnu::VarnuMessage>& messages, bool reportPoint,
               const std::set<std::string>& own = {},
               RefusalLedger::AtWrite atWrite = RefusalLedger::NotAtWrite,
               const std::set<std::string>& waitsFor = {}, const std::string& reports = "");
    // After a report point that sent everything.
    void settle();
    // A report point's messages checked, then settle(); the next step comes
    // after a report point.
    void reportPointDone(const std::vector<varnu::VarnuMessage>& messages);
    void readBack(bool adopt);
    void removeElsewhere(const std::string& set, const std::string& label);
    // The model's write, noted for the change list when it changes a value.
    void write(const std::string& identifier, const Key& key, const std::string& value, bool buffered);

    varnu::ISetData* set(const std::string& name);
    varnu::IMultiDimData* data(const std::string& name);
    varnu::IScalarData* scalar(const std::string& name);
    // The object of that name held open in held, opened by open when none
    // is; a failed open ends the run naming call and the messages.
    template <class T>
    T* opened(std::map<std::string, T*>& held, const std::string& name, T* (varnu::ISession::*open)(const char*),
              const char* call);
    void writeValue(varnu::IDataView* view, const DemoSchema::Identifier& shape, const Key& key,
                    const std::string& value, bool insert);
    std::vector<std::string> order(const std::string& set);

    void wholeArray(const FlushRuleStep& step);
    void setLabels(const FlushRuleStep& step);
    void updateDataChanged(const FlushRuleStep& step);

    const FlushRuleRunner::Params m_params;
    TestSupport::CollectingCallBack m_keeperMessages; // outlives the keeper session m_host closes
    AttachedHost m_host;
    FlushRuleModel m_model;
    FlushRuleKnowledge m_knowledge;
    RefusalLedger m_ledger;
    bool m_nextThrowing;
    bool m_afterReportPoint = false;
    std::string m_refusedJustBefore;

    // The writing session and what it holds open.
    varnu::ISession* m_session = nullptr;
    std::unique_ptr<RecordingCallBack> m_callBack;
    std::map<std::string, varnu::ISetData*> m_sets;
    std::map<std::string, varnu::IMultiDimData*> m_data;
    std::map<std::string, varnu::IScalarData*> m_scalars;
    // Written since the last report point that sent everything, with a
    // value other than the host's: what updateData(changed) must list.
    std::map<std::string, std::vector<Key> > m_changedEntries;
    std::set<std::string> m_changedScalars;
};

void Run::openSession()
{
    std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
    config->setInitLogger(false);
    config->setTimeout(120);
    if (m_params.maxTransmitSize > 0)
        config->setMaxTransmitSize(m_params.maxTransmitSize);
    if (m_params.maxBufferSize > 0)
        config->setMaxBufferSize(m_params.maxBufferSize);
    config->setCommunicationConfig(
        m_params.frameLimit > 0 ? ("{\"maxFrameSize\": " + std::to_string(m_params.frameLimit) + "}").c_str() : "{}");
    try {
        m_session = varnu::openSession(m_host.url().c_str(), "demo", config.get());
    } catch (const std::exception& e) {
        throw RunFailure("the session did not open", e.what());
    }
    m_callBack.reset(new RecordingCallBack(m_nextThrowing));
    m_session->setCallBack(m_callBack.get());
    m_ledger = RefusalLedger();
    m_knowledge.sessionBegins();
    m_changedEntries.clear();
    m_changedScalars.clear();
}

std::vector<varnu::VarnuMessage> Run::call(const std::function<void()>& operation)
{
    m_callBack->take();
    try {
        operation();
    } catch (const varnu::Exception& e) {
        std::vector<varnu::VarnuMessage> messages = m_callBack->take();
        if (!m_callBack->throwing() || messages.empty())
            throw RunFailure("messages", std::string("threw what no call-back asked for: ") + e.what());
        return messages;
    } catch (const RunFailure&) {
        throw;
    } catch (const std::exception& e) {
        throw RunFailure("messages", std::string("threw ") + e.what());
    }
    return m_callBack->take();
}

// The rule a ledger's problem text breaks, for "fails the same way".
std::string messagesCategory(const std::string& problem)
{
    static const char* const kinds[] = {"unexpected",
                                        "reported again",
                                        "reported by an operation that flushes for itself",
                                        "was not refused with code 5",
                                        "reported its own refused label",
                                        "was reported",
                                        "was never reported",
                                        "it sent was not reported",
                                        "where at most",
                                        "the run did not make the host refuse"};
    size_t first = std::string::npos;
    std::string category = "messages";
    for (const char* kind : kinds) {
        const size_t at = problem.find(kind);
        if (at < first) {
            first = at;
            category = std::string("messages: ") + kind;
        }
    }
    return category;
}

void Run::check(const std::vector<varnu::VarnuMessage>& messages, bool reportPoint, const std::set<std::string>& own,
                RefusalLedger::AtWrite atWrite, const std::set<std::string>& waitsFor,
                const std::string& reports)
{
    const std::string problem = m_ledger.check(messages, reportPoint, own, atWrite, waitsFor, reports);
    if (!problem.empty())
        throw RunFailure(messagesCategory(problem), problem, "messages");
}

void Run::reportPointDone(const std::vector<varnu::VarnuMessage>& messages)
{
    check(messages, true);
    settle();
    m_afterReportPoint = true;
}

void Run::settle()
{
    const std::string problem = m_ledger.settle();
    if (!problem.empty())
        throw RunFailure(messagesCategory(problem), problem, "messages");
    m_model.settle();
    m_changedEntries.clear();
    m_changedScalars.clear();
}

void Run::readBack(bool adopt)
{
    HostSnapshot host;
    const std::string problem = host.read(m_host.url());
    if (!problem.empty())
        throw RunFailure("the read-back failed", problem);
    const std::vector<std::string> differences = m_model.differences(host);
    if (!differences.empty()) {
        std::string text;
        for (const std::string& d : differences)
            text += "\n      " + d;
        throw RunFailure("the host differs from the model", text);
    }
    if (adopt)
        m_model.adopt(host);
}

void Run::removeElsewhere(const std::string& setName, const std::string& label)
{
    TestSupport::CollectingCallBack messages;
    std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
    config->setInitLogger(false);
    config->setTimeout(120);
    varnu::ISession* other = nullptr;
    try {
        other = varnu::openSession(m_host.url().c_str(), "demo", config.get());
    } catch (const std::exception& e) {
        throw RunFailure("the other session did not open", e.what());
    }
    other->setCallBack(&messages);
    varnu::ISetData* set = other->openSet(setName.c_str());
    if (set && DemoSchema::set(setName).integer)
        set->remove(std::stoi(label));
    else if (set)
        set->remove(label.c_str());
    other->updateData(0);
    other->close();
    if (!messages.received.empty())
        throw RunFailure("the other session failed", messagesText(messages.received));

    m_model.removeElsewhere(setName, label);
    m_knowledge.removedElsewhere(setName, label);
    const auto hit = [&](const std::string& identifier, const Key& key) {
        const DemoSchema::Identifier& shape = DemoSchema::identifier(identifier);
        for (size_t p = 0; p < key.size(); ++p) {
            if (key[p] == label && DemoSchema::within(shape.domains[p], setName))
                return true;
        }
        return false;
    };
    m_ledger.removedElsewhere(hit);
    for (auto& changed : m_changedEntries) {
        changed.second.erase(std::remove_if(changed.second.begin(), changed.second.end(),
                                            [&](const Key& key) { return hit(changed.first, key); }),
                             changed.second.end());
    }
}

void Run::write(const std::string& identifier, const Key& key, const std::string& value, bool buffered)
{
    const FlushRuleModel::Allowed before = m_model.entry(identifier, key);
    m_model.write(identifier, key, value);
    const FlushRuleModel::Allowed after = m_model.entry(identifier, key);
    if (before.size() == 1 && before != after)
        m_changedEntries[identifier].push_back(key);
    if (buffered)
        m_ledger.wrote(identifier, key);
}

template <class T>
T* Run::opened(std::map<std::string, T*>& held, const std::string& name,
               T* (varnu::ISession::*open)(const char*), const char* call)
{
    T*& object = held[name];
    if (!object)
        object = (m_session->*open)(name.c_str());
    if (!object) {
        held.erase(name);
        throw RunFailure("messages",
                         std::string(call) + "(\"" + name + "\") failed: " + messagesText(m_callBack->take()));
    }
    return object;
}

varnu::ISetData* Run::set(const std::string& name)
{
    return opened(m_sets, name, &varnu::ISession::openSet, "openSet");
}

varnu::IMultiDimData* Run::data(const std::string& name)
{
    return opened(m_data, name, &varnu::ISession::openMultiDim, "openMultiDim");
}

varnu::IScalarData* Run::scalar(const std::string& name)
{
    return opened(m_scalars, name, &varnu::ISession::openScalar, "openScalar");
}

void Run::writeValue(varnu::IDataView* view, const DemoSchema::Identifier& shape, const Key& key,
                     const std::string& value, bool insert)
{
    const varnu::Tuple tuple = tupleOf(shape.domains, key);
    switch (shape.kind) {
    case DemoSchema::Double:
        insert ? view->insert(tuple, std::stod(value)) : view->setValue(tuple, std::stod(value));
        break;
    case DemoSchema::Int:
        insert ? view->insert(tuple, std::stoi(value), true) : view->setValue(tuple, std::stoi(value));
        break;
    case DemoSchema::Text:
        insert ? view->insert(tuple, value.c_str(), true) : view->setValue(tuple, value.c_str());
        break;
    case DemoSchema::Element: {
        Closing<varnu::IElement> element(view->createElementValue());
        if (!element.object)
            return;
        element.object->setLabel(value.c_str());
        insert ? view->insert(tuple, element.object) : view->setValue(tuple, element.object);
        break;
    }
    }
}

std::vector<std::string> Run::order(const std::string& name)
{
    std::vector<std::string> labels;
    Closing<varnu::ISetIterator> it(set(name)->createIterator());
    while (it.object && it.object->next()) {
        const varnu::IElement* element = it.object->element();
        labels.push_back(DemoSchema::set(name).integer ? std::to_string(element->getIntLabel())
                                                       : std::string(element->getLabel()));
    }
    return labels;
}

void Run::execute(const FlushRuleStep& step)
{
    if (!m_session)
        openSession();
    const bool wasAfterReportPoint = m_afterReportPoint;
    m_afterReportPoint = false;
    // The identifier whose entry the step before refused, its write still
    // buffered.
    const std::string refusedJustBefore = m_refusedJustBefore;
    m_refusedJustBefore.clear();
    switch (step.kind) {
    case FlushRuleStep::SetValue:
    case FlushRuleStep::Insert: {
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        const bool insert = step.kind == FlushRuleStep::Insert;
        bool throughRefused = false;
        bool atWriteSurely = shape.kind == DemoSchema::Text &&
                             (FlushRuleKnowledge::badEncoding(step.value) || m_knowledge.tooLong(step.value));
        std::set<std::string> newRefused;
        for (size_t p = 0; p < step.key.size(); ++p) {
            if (!FlushRuleKnowledge::refusedByHost(step.key[p]))
                atWriteSurely = atWriteSurely || (insert && FlushRuleKnowledge::badEncoding(step.key[p]));
            else if (insert)
                newRefused.insert(step.key[p]);
            else
                throughRefused = true;
        }
        if (!atWriteSurely) {
            for (const std::string& label : newRefused)
                m_ledger.introduce(label);
        }
        const auto messages = call([&] { writeValue(data(step.target), shape, step.key, step.value, insert); });
        // A write through a label the host refused is refused at the write
        // once a flush found the refusal, the operation's own flush too.
        check(messages, false, {},
              throughRefused || (!atWriteSurely && !newRefused.empty())
                  ? RefusalLedger::AtWriteMaybe
                  : (atWriteSurely ? RefusalLedger::AtWriteSurely : RefusalLedger::NotAtWrite));
        if (atWriteSurely || throughRefused)
            break;
        if (insert) {
            for (size_t p = 0; p < step.key.size(); ++p) {
                const std::string& domain = shape.domains[p];
                if (newRefused.count(step.key[p])) {
                    m_knowledge.refused(domain, step.key[p]);
                } else {
                    m_knowledge.touched(domain, step.key[p]);
                    if (m_model.lacks(domain, step.key[p]))
                        m_model.add(domain, step.key[p]);
                }
            }
        }
        if (shape.kind == DemoSchema::Element)
            m_knowledge.holdsValue(shape.range, step.value);
        if (newRefused.empty())
            write(step.target, step.key, step.value, true);
        break;
    }
    case FlushRuleStep::ViewWrite: {
        const auto messages = call([&] {
            varnu::IMultiDimData* p = data("P");
            Closing<varnu::IFilter> filter(p->createFilter());
            filter.object->restrict(0, step.label.c_str());
            Closing<varnu::IDataView> view(p->openView(filter.object));
            if (view.object)
                view.object->setValue(tupleOf({"T1", "T2"}, step.key), std::stod(step.value));
            view.close();
        });
        check(messages, false, {}, RefusalLedger::NotAtWrite, {"P"});
        write("P", {step.label, step.key[0], step.key[1]}, step.value, true);
        break;
    }
    case FlushRuleStep::WholeArray:
        wholeArray(step);
        break;
    case FlushRuleStep::Burst: {
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        std::vector<std::vector<std::string> > members;
        for (const std::string& domain : shape.domains)
            members.push_back(m_knowledge.usableMembers(m_model, domain));
        std::mt19937_64 draw(static_cast<uint64_t>(step.number));
        std::vector<Key> keys;
        for (int i = 0; i < step.count; ++i) {
            Key key;
            for (const std::vector<std::string>& labels : members)
                key.push_back(labels[draw() % labels.size()]);
            keys.push_back(key);
        }
        const auto value = [&](int i) { return step.number + 0.5 * i + 0.5; };
        const auto messages = call([&] {
            varnu::IMultiDimData* d = data(step.target);
            for (size_t i = 0; i < keys.size(); ++i)
                d->setValue(tupleOf(shape.domains, keys[i]), value(static_cast<int>(i)));
        });
        check(messages, false);
        for (size_t i = 0; i < keys.size(); ++i)
            write(step.target, keys[i], HostSnapshot::formatDouble(value(static_cast<int>(i))), true);
        break;
    }
    case FlushRuleStep::SetAdd:
    case FlushRuleStep::SetRemove: {
        const bool add = step.kind == FlushRuleStep::SetAdd;
        const bool integer = DemoSchema::set(step.target).integer;
        const bool badEncoding = FlushRuleKnowledge::badEncoding(step.label);
        const bool refused = add && FlushRuleKnowledge::refusedByHost(step.label);
        if (refused)
            m_ledger.introduce(step.label);
        const auto messages = call([&] {
            varnu::ISetData* s = set(step.target);
            if (integer)
                add ? s->add(std::stoi(step.label)) : s->remove(std::stoi(step.label));
            else
                add ? s->add(step.label.c_str()) : s->remove(step.label.c_str());
        });
        // A flush that runs while the add holds its label (the budget was
        // full) may find the host refusing it: the add then fails naming it.
        check(messages, false, {},
              badEncoding ? RefusalLedger::AtWriteSurely
                          : (refused ? RefusalLedger::AtWriteMaybe : RefusalLedger::NotAtWrite));
        if (badEncoding)
            break;
        if (refused) {
            m_knowledge.refused(step.target, step.label);
            break;
        }
        m_knowledge.touched(step.target, step.label);
        add ? m_model.add(step.target, step.label) : m_model.remove(step.target, step.label);
        break;
    }
    case FlushRuleStep::SetLabels:
        setLabels(step);
        break;
    case FlushRuleStep::SetEmpty: {
        const std::vector<std::string> members = m_model.members(step.target);
        const auto messages = call([&] { set(step.target)->empty(); });
        check(messages, false);
        for (const std::string& member : members) {
            m_knowledge.touched(step.target, member);
            m_model.remove(step.target, member);
        }
        break;
    }
    case FlushRuleStep::ScalarWrite: {
        const DemoSchema::Scalar& shape = DemoSchema::scalar(step.target);
        const bool refused = (shape.kind == DemoSchema::Text && (FlushRuleKnowledge::badEncoding(step.value) ||
                                                                 m_knowledge.tooLong(step.value))) ||
                             (shape.kind == DemoSchema::Element && m_knowledge.refusedIn(shape.range, step.value));
        const auto messages = call([&] {
            varnu::IScalarData* s = scalar(step.target);
            switch (shape.kind) {
            case DemoSchema::Double:
                s->setValue(std::stod(step.value));
                break;
            case DemoSchema::Int:
                s->setValue(std::stoi(step.value));
                break;
            case DemoSchema::Text:
            case DemoSchema::Element:
                s->setValue(step.value.c_str());
                break;
            }
        });
        check(messages, false, {}, refused ? RefusalLedger::AtWriteSurely : RefusalLedger::NotAtWrite);
        if (refused)
            break;
        const FlushRuleModel::Allowed before = m_model.scalar(step.target);
        if (before.size() == 1 && *before.begin() != step.value)
            m_changedScalars.insert(step.target);
        m_model.writeScalar(step.target, step.value);
        if (shape.kind == DemoSchema::Element)
            m_knowledge.holdsValue(shape.range, step.value);
        break;
    }
    case FlushRuleStep::ScalarViewWrite: {
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        const auto messages = call([&] {
            varnu::IMultiDimData* d = data(step.target);
            Closing<varnu::IFilter> filter(d->createFilter());
            for (size_t p = 0; p < step.key.size(); ++p)
                filter.object->restrict(static_cast<int>(p), step.key[p].c_str());
            Closing<varnu::IDataView> view(d->openView(filter.object));
            varnu::IScalarDataView* scalarView = dynamic_cast<varnu::IScalarDataView*>(view.object);
            if (!scalarView)
                return;
            if (shape.kind == DemoSchema::Element) {
                Closing<varnu::IElement> element(scalarView->createElementValue());
                if (element.object) {
                    element.object->setLabel(step.value.c_str());
                    scalarView->setValue(element.object);
                }
            } else {
                scalarView->setValue(std::stod(step.value));
            }
            view.close();
        });
        // Its identifier's buffered writes go first: the refused entry among
        // them is this write's to report. Kept off: while a set write of
        // its sets may still be buffered, the flush that sends those first
        // also sends the identifier's writes and keeps their refusal for the
        // next report point.
        std::vector<std::string> sets = shape.domains;
        if (shape.kind == DemoSchema::Element)
            sets.push_back(shape.range);
        bool setWritesBuffered = false;
        for (const std::string& s : sets)
            setWritesBuffered = setWritesBuffered || m_model.pendingIn(s) || m_model.pendingIn(DemoSchema::rootOf(s));
        check(messages, false, {}, RefusalLedger::NotAtWrite, {step.target},
              refusedJustBefore == step.target && !setWritesBuffered ? step.target : "");
        if (shape.kind == DemoSchema::Element)
            m_knowledge.holdsValue(shape.range, step.value);
        write(step.target, step.key, step.value, false);
        break;
    }
    case FlushRuleStep::RefusalSetup: {
        const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
        const auto messages = call([&] { writeValue(data(step.target), shape, step.key, step.value, false); });
        check(messages, false);
        if (shape.kind == DemoSchema::Element)
            m_knowledge.holdsValue(shape.range, step.value);
        m_model.write(step.target, step.key, step.value);
        m_ledger.wrote(step.target, step.key);
        removeElsewhere(step.otherSet, step.label);
        m_ledger.surelyRefused(step.target);
        m_refusedJustBefore = step.target;
        break;
    }
    case FlushRuleStep::OtherRemove:
        removeElsewhere(step.otherSet, step.label);
        break;
    case FlushRuleStep::UpdateData: {
        reportPointDone(call([&] { m_session->updateData(step.number); }));
        if (step.flag)
            readBack(false);
        break;
    }
    case FlushRuleStep::UpdateDataChanged:
        updateDataChanged(step);
        break;
    case FlushRuleStep::CloseAllData: {
        const auto messages = call([&] { m_session->closeAllData(); });
        m_sets.clear();
        m_data.clear();
        m_scalars.clear();
        reportPointDone(messages);
        if (step.flag)
            readBack(false);
        break;
    }
    case FlushRuleStep::SetClose: {
        const auto messages = call([&] {
            varnu::ISetData* s = set(step.target);
            m_sets.erase(step.target);
            s->close();
        });
        check(messages, true);
        m_afterReportPoint = wasAfterReportPoint;
        break;
    }
    case FlushRuleStep::ClearBuffers: {
        const auto messages = call([&] { m_session->clearBuffers(); });
        check(messages, false);
        m_model.forget();
        m_ledger.cleared();
        m_changedEntries.clear();
        m_changedScalars.clear();
        break;
    }
    case FlushRuleStep::CloseSession: {
        const auto messages = call([&] { m_session->close(); });
        m_session = nullptr;
        m_sets.clear();
        m_data.clear();
        m_scalars.clear();
        reportPointDone(messages);
        readBack(true);
        m_nextThrowing = step.flag;
        break;
    }
    }
}

void Run::wholeArray(const FlushRuleStep& step)
{
    const DemoSchema::Identifier& shape = DemoSchema::identifier(step.target);
    std::vector<std::vector<std::string> > orders;
    check(call([&] {
              for (const std::string& domain : shape.domains)
                  orders.push_back(order(domain));
          }),
          false);
    size_t count = 1;
    for (size_t p = 0; p < orders.size(); ++p) {
        std::vector<std::string> sorted = orders[p];
        std::sort(sorted.begin(), sorted.end());
        const std::vector<std::string> expected = m_model.members(shape.domains[p]);
        if (sorted != expected) {
            std::string text = "the session's " + shape.domains[p] + " holds";
            for (const std::string& label : sorted)
                text += " " + FlushRuleStep::shownLabel(label);
            text += "; the model's";
            for (const std::string& label : expected)
                text += " " + FlushRuleStep::shownLabel(label);
            throw RunFailure("the session's set differs from the model", text);
        }
        count *= orders[p].size();
    }
    // The tuple of each index: the last position fastest, or the first.
    std::vector<Key> keys(count, Key(orders.size()));
    for (size_t i = 0; i < count; ++i) {
        size_t rest = i;
        for (size_t n = 0; n < orders.size(); ++n) {
            const size_t p = step.flag ? n : orders.size() - 1 - n;
            keys[i][p] = orders[p][rest % orders[p].size()];
            rest /= orders[p].size();
        }
    }
    std::vector<double> doubles;
    std::vector<int> ints;
    std::vector<std::string> texts;
    std::vector<std::string> values;
    for (size_t i = 0; i < count; ++i) {
        switch (shape.kind) {
        case DemoSchema::Double:
            doubles.push_back(step.number + 0.25 * double(i) + 0.25);
            values.push_back(HostSnapshot::formatDouble(doubles.back()));
            break;
        case DemoSchema::Int:
            ints.push_back(step.number + static_cast<int>(i) + 1);
            values.push_back(std::to_string(ints.back()));
            break;
        case DemoSchema::Text:
            texts.push_back("w" + std::to_string(step.number) + "_" + std::to_string(i));
            values.push_back(texts.back());
            break;
        case DemoSchema::Element:
            throw RunFailure("the run", "no whole arrays of elements");
        }
    }
    const int n = static_cast<int>(count);
    const auto messages = call([&] {
        varnu::IMultiDimData* d = data(step.target);
        if (!doubles.empty())
            step.flag ? d->setValuesCMO(doubles.data(), n) : d->setValues(doubles.data(), n);
        if (!ints.empty())
            step.flag ? d->setValuesCMO(ints.data(), n) : d->setValues(ints.data(), n);
        if (!texts.empty())
            step.flag ? d->setValuesCMO(texts.data(), n) : d->setValues(texts.data(), n);
    });
    check(messages, false, {}, RefusalLedger::NotAtWrite, {step.target});
    for (size_t i = 0; i < count; ++i)
        write(step.target, keys[i], values[i], true);
}

void Run::setLabels(const FlushRuleStep& step)
{
    const DemoSchema::Set& shape = DemoSchema::set(step.target);
    bool badEncoding = false;
    std::set<std::string> own;
    for (const std::string& label : step.list) {
        badEncoding = badEncoding || FlushRuleKnowledge::badEncoding(label);
        if (FlushRuleKnowledge::refusedByHost(label))
            own.insert(label);
    }
    if (badEncoding)
        own.clear();
    for (const std::string& label : own)
        m_ledger.introduce(label);
    const std::vector<std::string> before = m_model.members(step.target);
    const auto messages = call([&] {
        varnu::ISetData* s = set(step.target);
        const int count = static_cast<int>(step.list.size());
        if (shape.integer) {
            std::vector<int> values;
            for (const std::string& label : step.list)
                values.push_back(std::stoi(label));
            step.flag ? s->setLabels(values.data(), count) : s->appendLabels(values.data(), count);
        } else {
            std::vector<const char*> labels;
            for (const std::string& label : step.list)
                labels.push_back(label.c_str());
            step.flag ? s->setLabels(labels.data(), count) : s->appendLabels(labels.data(), count);
        }
    });
    check(messages, false, own, badEncoding ? RefusalLedger::AtWriteSurely : RefusalLedger::NotAtWrite);
    if (badEncoding)
        return;
    std::set<std::string> listed;
    for (const std::string& label : step.list) {
        if (own.count(label)) {
            m_knowledge.refused(step.target, label);
        } else {
            listed.insert(label);
            m_knowledge.touched(step.target, label);
        }
    }
    if (step.flag) {
        for (const std::string& member : before) {
            if (!listed.count(member)) {
                m_knowledge.touched(step.target, member);
                m_model.remove(step.target, member);
            }
        }
    }
    for (const std::string& label : step.list) {
        if (listed.count(label))
            m_model.add(step.target, label);
    }
}

void Run::updateDataChanged(const FlushRuleStep& step)
{
    std::vector<varnu::IData*> changed;
    const auto messages = call([&] { m_session->updateData(changed, step.number); });
    std::set<std::string> listed;
    for (varnu::IData* data : changed)
        listed.insert(data->getName());
    const auto isListed = [&listed](const std::string& name) {
        for (const std::string& l : listed) {
            if (strcasecmp(l.c_str(), name.c_str()) == 0)
                return true;
        }
        return false;
    };
    std::string missing;
    for (const auto& entries : m_changedEntries) {
        if (!entries.second.empty() && m_data.count(entries.first) && !isListed(entries.first))
            missing += " " + entries.first;
    }
    for (const std::string& name : m_changedScalars) {
        if (m_scalars.count(name) && !isListed(name))
            missing += " " + name;
    }
    reportPointDone(messages);
    if (!missing.empty()) {
        std::string got;
        for (const std::string& l : listed)
            got += " " + l;
        throw RunFailure("the change list", "updateData(changed) did not list" + missing +
                                                ", written since the last report point (it listed" +
                                                (got.empty() ? " none" : got) + ")");
    }
    if (step.flag)
        readBack(false);
}

// Runs steps from a source until it has none or one fails.
FlushRuleRunner::Outcome run(const FlushRuleRunner::Params& params,
                             const std::function<bool(size_t, const Run&, FlushRuleStep&)>& next)
{
    FlushRuleRunner::Outcome outcome;
    bool closing = false;
    const auto failed = [&](const std::string& category, const std::string& text) {
        outcome.failed = true;
        outcome.failedAt = closing || outcome.steps.empty() ? outcome.steps.size() : outcome.steps.size() - 1;
        outcome.category = category;
        outcome.failure = text;
    };
    try {
        Run run(params);
        FlushRuleStep step;
        for (size_t index = 0; next(index, run, step); ++index) {
            if (!run.knowledge().applicable(step, run.model()))
                continue;
            outcome.steps.push_back(step);
            run.execute(step);
        }
        closing = true;
        run.finish();
    } catch (const RunFailure& failure) {
        failed(failure.category, failure.what());
    } catch (const std::exception& e) {
        failed("the run ended", e.what());
    }
    return outcome;
}

} // namespace

FlushRuleRunner::Params FlushRuleRunner::Params::of(uint64_t seed)
{
    std::mt19937_64 random(seed ^ 0x5eedf1a5ull);
    const auto roll = [&random](int n) { return static_cast<int>(random() % static_cast<uint64_t>(n)); };
    Params params;
    params.seed = seed;
    params.steps = 30 + roll(41);
    const int frames[] = {0, 0, 4096, 8192, 65536};
    params.frameLimit = frames[roll(5)];
    switch (roll(5)) {
    case 0:
    case 1:
        break; // the defaults
    case 2:
    case 3: {
        const int transmits[] = {5120, 8192};
        params.maxTransmitSize = transmits[roll(2)];
        const int buffers[] = {params.maxTransmitSize, 2 * params.maxTransmitSize, 65536};
        params.maxBufferSize = buffers[roll(3)];
        break;
    }
    default:
        params.maxTransmitSize = 65536;
        params.maxBufferSize = roll(2) ? 65536 : 262144;
        break;
    }
    params.throwing = roll(2) == 1;
    return params;
}

std::string FlushRuleRunner::Params::describe() const
{
    std::ostringstream out;
    out << "seed " << seed << ": " << steps << " steps, maxFrameSize "
        << (frameLimit ? std::to_string(frameLimit) : "default") << ", MaxTransmitSize "
        << (maxTransmitSize ? std::to_string(maxTransmitSize) : "default") << ", MaxBufferSize "
        << (maxBufferSize ? std::to_string(maxBufferSize) : "default") << ", the first session's call-back "
        << (throwing ? "throws" : "collects messages");
    return out.str();
}

bool FlushRuleRunner::Outcome::sameFailure(const Outcome& other) const
{
    const auto failingKind = [](const Outcome& o) {
        return o.failedAt < o.steps.size() ? o.steps[o.failedAt].kind : FlushRuleStep::CloseSession;
    };
    return failed && other.failed && category == other.category && failingKind(*this) == failingKind(other);
}

std::string FlushRuleRunner::Outcome::describe(const Params& params) const
{
    std::ostringstream out;
    out << params.describe() << "\n";
    for (size_t i = 0; i < steps.size() && i <= failedAt; ++i)
        out << "  " << (i + 1) << ". " << steps[i].describe() << "\n";
    if (failedAt >= steps.size())
        out << "  " << (steps.size() + 1) << ". (the run ends) session.close(); a fresh session reads the host back\n";
    out << "  failed: " << failure << "\n";
    return out.str();
}

FlushRuleRunner::Outcome FlushRuleRunner::generate(const Params& params)
{
    FlushRuleGenerator generator(params.seed);
    return run(params, [&](size_t index, const Run& r, FlushRuleStep& step) {
        if (index >= static_cast<size_t>(params.steps))
            return false;
        step = generator.next(static_cast<int>(index), r.model(), r.knowledge(), r.afterReportPoint());
        return true;
    });
}

FlushRuleRunner::Outcome FlushRuleRunner::replay(const Params& params, const std::vector<FlushRuleStep>& steps)
{
    return run(params, [&](size_t index, const Run&, FlushRuleStep& step) {
        if (index >= steps.size())
            return false;
        step = steps[index];
        return true;
    });
}

} // namespace E2e
