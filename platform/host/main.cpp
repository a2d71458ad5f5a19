// webhost: serves the site's extension library over HTTP until SIGTERM or SIGINT.

#include <Poco/Exception.h>
#include <pthread.h>

#include <csignal>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host/ExtensionLibrary.h"
#include "platform/host/HostSettings.h"
#include "platform/host/WebHost.h"

int main(int argc, char** argv) {
    host::HostSettings settings;
    try {
        settings = host::HostSettings::FromCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& error) {
        std::cerr << "webhost: " << error.what() << "\nwebhost --help lists the options.\n";
        return 2;
    }
    if (settings.helpRequested) {
        std::cout << host::HostSettings::Usage();
        return 0;
    }

    // Blocked before any thread starts, so every thread inherits the mask
    // and only sigwait below sees the stop signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client that hangs up mid-answer must fail that write, not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        host::ExtensionLibrary library(settings.libraryPath);
        host::WebHost webHost(settings, library);
        std::cout << "Site em " << webHost.SiteUrl() << std::endl;

        int received = 0;
        sigwait(&stopSignals, &received);

        webHost.Stop();
        library.Terminate();
    } catch (const Poco::Exception& error) {
        std::cerr << "webhost: " << error.displayText() << std::endl;
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "webhost: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
