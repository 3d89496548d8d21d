/*
 * Parses command-line options into a port, credentials and a data choice, fills one fake firm
 * service accordingly, then prints its address and sign-in details. The main thread then only
 * waits: the signal handler sets a shared flag, and the loop in main polls it and returns.
 */
#include "SandboxData.h"

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {

// A handler may interrupt any instruction, so the flag has the type C++ guarantees can be written
// whole from one.
volatile std::sig_atomic_t stopping = 0;

void onSignal(int)
{
    stopping = 1;
}

int usage()
{
    std::cerr << "usage: varnel-sandbox [--port N] [--username U] [--password P] [--code C] [--hostile]\n";
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    int port = 8765;
    varnel::sandbox::Credentials credentials;
    bool hostile = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Tested before the value check because it takes no argument; otherwise a trailing
        // --hostile would end in usage.
        if (option == "--hostile") {
            hostile = true;
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        // Advancing i consumes the value, so in "--port 9000" the 9000 is never read as an option.
        const std::string value = argv[++i];
        if (option == "--port")
            port = std::atoi(value.c_str());
        else if (option == "--username")
            credentials.username = value;
        else if (option == "--password")
            credentials.password = value;
        else if (option == "--code")
            credentials.code = value;
        else
            return usage();
    }

    varnel::test::FakeFirmService service("/api/v1", port);
    if (hostile)
        varnel::sandbox::installHostile(service, credentials);
    else
        varnel::sandbox::install(service, credentials);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    // Demonstration credentials of a local sandbox, printed so that a newcomer can sign in.
    std::cout << "Varnel sandbox firm service at " << service.baseURL() << (hostile ? " (hostile data)" : "") << "\n"
              << "  律所名称: " << credentials.firmName << "\n"
              << "  用户名:   " << credentials.username << "\n"
              << "  密码:     " << credentials.password << "\n"
              << "  动态验证码: " << credentials.code << "\n"
              << std::flush;
    // Sleeping between checks avoids a busy loop, at the cost of up to about 200 ms before
    // shutdown.
    while (!stopping)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return 0;
}
