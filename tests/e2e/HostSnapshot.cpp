/*
 * Opens a session on the host, walks the sets, multi-dimensional identifiers and scalars that
 * DemoSchema lists, and copies what it finds into the snapshot's maps as text. DemoSchema supplies
 * the names, domains and value kinds, so nothing outside it is read. Problems do not stop the walk
 * once the session is open; they gather in one string that becomes the result.
 */
#include "HostSnapshot.h"

#include "CollectingCallBack.h"
#include "DemoSchema.h"

#include "Varnu.h"

#include <cstdio>
#include <memory>

namespace E2e {

std::string HostSnapshot::formatDouble(double value)
{
    // Seventeen significant digits are enough to tell any two different doubles apart, so 0.1
    // becomes 0.10000000000000001. The longest finite result, such as -1.2345678901234567e-308,
    // takes 24 characters and fits the buffer.
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

namespace {

// The text of a set's element as the schema gives them.
std::string elementText(const varnu::IElement* element, bool integer)
{
    // A null element and a null label both give "(none)", so the two cases look the same in a
    // snapshot.
    if (!element)
        return "(none)";
    if (integer)
        return std::to_string(element->getIntLabel());
    const char* label = element->getLabel();
    return label ? label : "(none)";
}

std::string messagesText(const std::vector<varnu::VarnuMessage>& messages)
{
    std::string text;
    for (const varnu::VarnuMessage& m : messages)
        text += (text.empty() ? "" : "; ") + std::to_string(m.code) + " " + m.text;
    return text;
}

} // namespace

std::string HostSnapshot::read(const std::string& url)
{
    // Clearing first keeps a reused object from mixing two reads, and leaves the maps empty if the
    // session does not open.
    sets.clear();
    order.clear();
    cardinality.clear();
    entries.clear();
    scalars.clear();
    std::string problems;
    // Records the host's count even when it disagrees with the walk. With 5 reported and 4 walked,
    // both numbers go into the problem text.
    const auto counted = [&](const std::string& name, int reported, size_t walked) {
        cardinality[name] = reported;
        if (reported != static_cast<int>(walked))
            problems += (problems.empty() ? "" : "; ") + name + ": getCardinality() gives " +
                        std::to_string(reported) + ", its iterator walked " + std::to_string(walked);
    };
    TestSupport::CollectingCallBack messages;
    std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
    config->setInitLogger(false);
    config->setTimeout(120);
    varnu::ISession* session = nullptr;
    try {
        session = varnu::openSession(url.c_str(), "demo", config.get());
    } catch (const std::exception& e) {
        return std::string("the reading session did not open: ") + e.what();
    }
    session->setCallBack(&messages);

    for (const DemoSchema::Set& shape : DemoSchema::sets()) {
        varnu::ISetData* set = session->openSet(shape.name.c_str());
        varnu::ISetIterator* it = set ? set->createIterator() : nullptr;
        // Indexing creates the entry, so a set that yields no iterator still appears, with no
        // elements.
        std::set<std::string>& elements = sets[shape.name];
        std::vector<std::string>& ordered = order[shape.name];
        while (it && it->next()) {
            ordered.push_back(elementText(it->element(), shape.integer));
            elements.insert(ordered.back());
        }
        if (it)
            it->close();
        // Counts the ordered list because the std::set would merge elements with equal text.
        if (set)
            counted(shape.name, set->getCardinality(), ordered.size());
    }
    for (const DemoSchema::Identifier& shape : DemoSchema::identifiers()) {
        varnu::IMultiDimData* data = session->openMultiDim(shape.name.c_str());
        varnu::IIterator* it = data ? data->createIterator(1000) : nullptr;
        std::map<Key, std::string>& held = entries[shape.name];
        while (it && it->next()) {
            Key key;
            // Key part p belongs to domain p, whose set decides between integer and label text.
            for (size_t p = 0; p < shape.domains.size(); ++p)
                key.push_back(elementText(it->tuple()->getElement(static_cast<int>(p)),
                                          DemoSchema::set(shape.domains[p]).integer));
            std::string value;
            switch (shape.kind) {
            case DemoSchema::Double:
                value = formatDouble(it->asDouble());
                break;
            case DemoSchema::Int:
                value = std::to_string(it->asInt());
                break;
            case DemoSchema::Text:
                value = it->asString();
                break;
            case DemoSchema::Element:
                value = elementText(it->asElement(), false);
                break;
            }
            held[key] = value;
        }
        if (it)
            it->close();
        // Tuples with equal key text share one entry, so a repeated tuple shows up as a count
        // mismatch.
        if (data)
            counted(shape.name, data->getCardinality(), held.size());
    }
    for (const DemoSchema::Scalar& shape : DemoSchema::scalars()) {
        varnu::IScalarData* scalar = session->openScalar(shape.name.c_str());
        // Unlike sets and identifiers, a null scalar leaves no entry in its map.
        if (!scalar)
            continue;
        switch (shape.kind) {
        case DemoSchema::Double:
            scalars[shape.name] = formatDouble(scalar->asDouble());
            break;
        case DemoSchema::Int:
            scalars[shape.name] = std::to_string(scalar->asInt());
            break;
        case DemoSchema::Text:
            scalars[shape.name] = scalar->asString();
            break;
        case DemoSchema::Element:
            scalars[shape.name] = elementText(scalar->asElement(), false);
            break;
        }
    }
    // Closing before the check lets messages that arrive during the close be reported too.
    session->close();
    if (!messages.received.empty())
        problems += (problems.empty() ? "" : "; ") + ("the reading session got " + messagesText(messages.received));
    return problems;
}

} // namespace E2e
