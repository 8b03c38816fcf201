// A walk through the library on the project "demo": open a session, sets and
// new labels, scalars, values by tuple, a filter and a view, a whole-array
// write, an iterator, procedures (with a time-out, and aborted from another
// thread), change queries, both error modes, close. The README's "Using the
// library" quotes it a block at a time, and CTest runs it on both roads and
// compares what it prints with the README.
//
//   varnu_example [<installation folder> | <url>]
//
// Without an argument it starts a host from the stand-in installation that
// the build made; with a folder it starts one from that installation; with a
// URL (unix://<path>, tcp://<host>:<port>) it attaches to a host that runs
// there, for instance one started with
//   varnusdk_e8host --listen tcp://127.0.0.1:0
//
// Exit code 0 on success; 1 with the message on standard error when the
// session fails; 2 for a wrong command line.
#include "ProductVersion/Description.h"
#include "ProductVersion/Info.h"
#include "Varnu.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Ends what the library handed out when it goes out of scope: close() gives
// back an identifier's or a procedure's reference and deletes a tuple,
// element, filter or iterator. A set's or identifier's close sends what it
// still buffers and may throw (the object is closed all the same): a set's
// reports what the host refused, an identifier's only a send that failed
// (the next updateData reports what the host refused of it); nothing may
// leave a destructor, so the failure is reported here.
struct Closer {
    template <class T>
    void operator()(T* object) const
    {
        try {
            object->close();
        } catch (const std::exception& e) {
            std::cerr << "a close failed: " << e.what() << "\n";
        }
    }
};
template <class T>
using Held = std::unique_ptr<T, Closer>;

// The second error mode: the session hands every failure to this object
// instead of throwing, and the failed call returns its neutral value.
class KeepMessages : public varnu::ICallBack {
public:
    void onMessages(std::vector<varnu::VarnuMessage>& messages) override
    {
        kept.insert(kept.end(), messages.begin(), messages.end());
    }
    std::vector<varnu::VarnuMessage> kept;
};

void setsAndLabels(varnu::ISession* session)
{
    Held<varnu::ISetData> integers(session->openSet("Integers"));
    std::cout << "set 'Integers' has " << integers->getCardinality() << " elements\n";

    Held<varnu::ISetData> t0(session->openSet("T0"));
    std::cout << "set 'T0' has " << t0->getCardinality() << " elements\n";
    t0->add("ten");     // a label of the root set "S0"
    t0->add("example"); // new to the host: a temporary number until the flush
    session->updateData(0);
    Held<varnu::ISetIterator> elements(t0->createIterator());
    std::cout << "after adding 'ten' and 'example', 'T0' holds";
    while (elements->next())
        std::cout << " " << elements->element();
    std::cout << "\n";
}

void scalars(varnu::ISession* session)
{
    Held<varnu::IScalarData> count(session->openScalar("count"));
    std::cout << "scalar 'count' holds " << count->asInt();
    count->setValue(42); // sent at once
    std::cout << "; after writing 42 it holds " << count->asInt() << "\n";

    Held<varnu::IScalarData> best(session->openScalar("best"));
    best->setValue("seven"); // an element scalar takes a label of its range
    std::cout << "scalar 'best' holds " << best->asElement() << "\n";
}

void valuesByTuple(varnu::ISession* session)
{
    Held<varnu::IMultiDimData> p(session->openMultiDim("P"));

    // By value: labels (or integers) looked up in the domain sets.
    varnu::Tuple twoDosTre;
    twoDosTre.add("two").add("dos").add("tre");
    std::cout << "'P' at ('two', 'dos', 'tre') holds " << p->getDouble(twoDosTre);
    p->setValue(twoDosTre, 100.5); // buffered; the read sends it first
    std::cout << "; after writing 100.5 it holds " << p->getDouble(twoDosTre) << "\n";

    // By the library's own tuple: one element object per position.
    Held<varnu::ITuple> tuple(p->createTuple());
    tuple->getElement(0)->setLabel("one");
    tuple->getElement(1)->setLabel("uno");
    tuple->getElement(2)->setLabel("en");
    p->setValue(tuple.get(), 2.5);
    std::cout << "'P' at ";
    tuple->printLabels(std::cout);
    std::cout << " now holds " << p->getDouble(tuple.get()) << "\n";
}

void viewsAndIterators(varnu::ISession* session)
{
    Held<varnu::IMultiDimData> p(session->openMultiDim("P"));
    Held<varnu::IFilter> filter(p->createFilter());
    filter->restrict(0, "three"); // the first position fixed, the others free
    Held<varnu::IDataView> slice(p->openView(filter.get()));
    filter->print(std::cout);
    std::cout << " leaves a view over '" << slice->getIndexDomain(0)->getName() << "' x '"
              << slice->getIndexDomain(1)->getName() << "'\n";

    // A value for every tuple of the view's domain, the last position fastest.
    Held<varnu::ISetData> t1(session->openSet("T1"));
    Held<varnu::ISetData> t2(session->openSet("T2"));
    std::vector<double> values(static_cast<size_t>(t1->getCardinality()) * t2->getCardinality());
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<double>(i);
    slice->setValues(values.data(), static_cast<int>(values.size()));

    // The host's entries of the view, in the host's order, 100 tuples ahead.
    Held<varnu::IIterator> entries(slice->createIterator(100));
    int n = 0;
    double sum = 0.0;
    while (entries->next()) {
        ++n;
        sum += entries->asDouble();
    }
    std::cout << "wrote " << values.size() << " values through it; its iterator reads " << n
              << " entries summing to " << sum << "\n";
}

void procedures(varnu::ISession* session)
{
    Held<varnu::IScalarData> total(session->openScalar("total"));
    Held<varnu::IProcedure> solve(session->openProcedure("Solve"));
    const int result = solve->run(); // sends every buffered write first
    std::vector<varnu::IData*> changed;
    session->updateData(changed, 0);
    std::cout << "'Solve' returned " << result << "; 'total' holds " << total->asDouble() << "; changed:";
    for (varnu::IData* data : changed)
        std::cout << " '" << data->getName() << "'";
    std::cout << "\n";

    // "Wait" runs for the milliseconds its argument holds.
    Held<varnu::IProcedure> wait(session->openProcedure("Wait"));
    Held<varnu::IData> argument(wait->getArgument(0));
    dynamic_cast<varnu::IScalarData&>(*argument).setValue(60000);
    std::vector<varnu::IData*> arguments{argument.get()};
    try {
        wait->run(arguments, 200);
    } catch (const varnu::CommunicationException& e) {
        std::cout << "a run with a 200 ms time-out: code " << e.which() << ", " << e.what() << "\n";
    }

    // abort() from another thread ends the wait of run() on this one.
    KeepMessages messages;
    session->setCallBack(&messages);
    std::atomic<bool> ended(false);
    std::thread aborter([&] {
        while (!ended && !wait->abort())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    const int aborted = wait->run(arguments);
    ended = true;
    aborter.join();
    session->setCallBack(nullptr);
    std::cout << "an aborted run returned " << aborted << ": code " << messages.kept.at(0).code << ", "
              << messages.kept.at(0).text << "\n";
}

void errorModes(varnu::ISession* session)
{
    // Without a call-back of the application's: one exception per failure.
    try {
        session->openScalar("P");
    } catch (const varnu::Exception& e) {
        std::cout << "exception: code " << e.which() << ", " << e.what() << "\n";
    }

    // With one: the messages, and the call's neutral value.
    KeepMessages messages;
    session->setCallBack(&messages);
    varnu::IScalarData* none = session->openScalar("P");
    session->setCallBack(nullptr);
    std::cout << "call-back: " << (none ? "an object" : "null") << "; code " << messages.kept.at(0).code << ", "
              << messages.kept.at(0).text << "\n";
}

bool isUrl(const std::string& location)
{
    const size_t scheme = location.find("://");
    return scheme != std::string::npos && scheme > 0 && location.compare(0, scheme, "file") != 0;
}

int runExample(const std::string& location)
{
    ProductVersion::Description description;
    std::cout << "varnu client library" << description.getDescription(ProductVersion::Info::instance()) << "\n";
    if (isUrl(location))
        std::cout << "attaching to the host at " << location << "\n";
    else
        std::cout << "starting a host from the installation " << location << "\n";

    std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
    // The stand-in installation keeps its host executable in its Bin folder,
    // which is not where the start road looks by default.
    config->setHostFolder(VARNU_STANDIN_HOST_FOLDER);
    varnu::ISession* session = varnu::openSession(location.c_str(), "demo", config.get());
    std::cout << "project 'demo' opened\n";
    try {
        setsAndLabels(session);
        scalars(session);
        valuesByTuple(session);
        viewsAndIterators(session);
        procedures(session);
        errorModes(session);
    } catch (...) {
        session->close(); // deletes the session, even when it throws
        throw;
    }
    session->close();
    std::cout << "session closed\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 || (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))) {
        std::cerr << "usage: " << argv[0] << " [<installation folder> | <url>]\n";
        return argc > 2 ? 2 : 0;
    }
    try {
        return runExample(argc > 1 ? argv[1] : VARNU_STANDIN_INSTALLATION);
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "error: unknown failure\n";
    }
    return 1;
}
