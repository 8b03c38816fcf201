// Opens the project "demo" on the stand-in installation that was installed
// with the library (or the installation folder given as the argument), reads
// the built-in set and closes. Prints one line on success; exit code 1 with
// the message on standard error on failure.
#include "ProductVersion/Description.h"
#include "ProductVersion/Info.h"
#include "Varnu.h"

#include <exception>
#include <iostream>
#include <memory>
#include <string>

int main(int argc, char** argv)
{
    const std::string installation = argc > 1 ? argv[1] : VARNUSDK_STANDIN_INSTALLATION;
    std::unique_ptr<varnu::IConfig> config(varnu::createDefaultConfig());
    // The stand-in keeps its host executable in its Bin folder.
    config->setHostFolder((installation + "/Bin").c_str());
    try {
        varnu::ISession* session = varnu::openSession(installation.c_str(), "demo", config.get());
        varnu::ISetData* integers = session->openSet("Integers");
        const int cardinality = integers->getCardinality();
        integers->close();
        session->close();
        ProductVersion::Description description;
        std::cout << "varnusdk" << description.getDescription(ProductVersion::Info::instance())
                  << ": project 'demo' opened, 'Integers' has " << cardinality << " elements\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "consumer: " << e.what() << "\n";
    }
    return 1;
}
