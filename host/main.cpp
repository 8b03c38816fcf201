// The stand-in for the product's host process: see Host and HostOptions.
#include "Host.h"
#include "HostOptions.h"

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    e8host::HostOptions options;
    try {
        options = e8host::HostOptions::parse(argc, argv);
    } catch (const e8host::HostOptions::Error& e) {
        std::cerr << "varnusdk_e8host: " << e.what() << "\n" << e8host::HostOptions::usage();
        return 2;
    }
    if (options.help) {
        std::cout << e8host::HostOptions::usage();
        return 0;
    }
    try {
        return e8host::Host::run(options, std::cout);
    } catch (const std::exception& e) {
        std::cerr << "varnusdk_e8host: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "varnusdk_e8host: unknown failure\n";
    }
    return e8host::Host::kExitFailure;
}
