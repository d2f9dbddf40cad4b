// One small HTTP server per library the front was chosen among, each set up with every limit the
// library offers, answering GET /eSCL/ScannerStatus with a short XML document. The hostile-HTTP
// benchmark attacks each and the server program alike.
//
//   http_candidates httplib|mhd|beast PORT [ALLOWED]
//
// ALLOWED is an address allow list (as --allow of the server); without it every peer is served.
// Prints "listening" once it serves; runs until SIGTERM or SIGINT.

#include <httplib.h>
#include <microhttpd.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "common/address_allow_list.h"
#include "server/http/http_front.h"

namespace {

using norvane::AddressAllowList;

const std::string kStatus =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><scan:ScannerStatus "
    "xmlns:scan=\"http://schemas.hp.com/imaging/escl/2011/05/03\" "
    "xmlns:pwg=\"http://www.pwg.org/schemas/2010/12/sm\"><pwg:Version>2.63</pwg:Version>"
    "<pwg:State>Idle</pwg:State></scan:ScannerStatus>";

AddressAllowList allowed;

void awaitSignal() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    int which = 0;
    sigwait(&set, &which);
}

// cpp-httplib 0.11 with what it offers: a per-read timeout, a keep-alive limit, a body cap, a
// thread pool, and the allow list checked once the request has been read (it has no earlier hook).
int runHttplib(std::uint16_t port) {
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(8); };
    server.set_read_timeout(5, 0);
    server.set_keep_alive_timeout(5);
    server.set_keep_alive_max_count(100);
    server.set_payload_max_length(64 * 1024);
    server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& reply) {
        if (allowed.empty() || allowed.allows(request.remote_addr)) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        reply.status = 403;
        return httplib::Server::HandlerResponse::Handled;
    });
    server.Get("/eSCL/ScannerStatus", [](const httplib::Request&, httplib::Response& reply) {
        reply.set_content(kStatus, "text/xml");
    });
    if (!server.bind_to_port("0.0.0.0", port)) {
        return 1;
    }
    std::thread serving([&] { server.listen_after_bind(); });
    std::cout << "listening" << std::endl;
    awaitSignal();
    server.stop();
    serving.join();
    return 0;
}

MHD_Result acceptPolicy(void*, const sockaddr* address, socklen_t) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                  sizeof text);
    } else {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                  sizeof text);
    }
    return allowed.empty() || allowed.allows(text) ? MHD_YES : MHD_NO;
}

MHD_Result answer(void*, MHD_Connection* connection, const char* url, const char*, const char*,
                  const char*, size_t*, void** state) {
    if (*state == nullptr) {
        static int seen;
        *state = &seen;  // the head is in; the answer comes on the next call
        return MHD_YES;
    }
    const bool known = std::strcmp(url, "/eSCL/ScannerStatus") == 0;
    const std::string body = known ? kStatus : "Not found";
    MHD_Response* response = MHD_create_response_from_buffer(
        body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(response, "Content-Type", known ? "text/xml" : "text/plain");
    const MHD_Result result =
        MHD_queue_response(connection, known ? MHD_HTTP_OK : MHD_HTTP_NOT_FOUND, response);
    MHD_destroy_response(response);
    return result;
}

// libmicrohttpd with its limits: connections in all and per address, an inactivity timeout, a
// memory pool per connection (which bounds the head), and the allow list at accept.
int runMhd(std::uint16_t port) {
    MHD_Daemon* daemon = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_DUAL_STACK, port, acceptPolicy,
        nullptr, answer, nullptr, MHD_OPTION_THREAD_POOL_SIZE, 8u, MHD_OPTION_CONNECTION_LIMIT,
        128u, MHD_OPTION_PER_IP_CONNECTION_LIMIT, 16u, MHD_OPTION_CONNECTION_TIMEOUT, 10u,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<size_t>(32 * 1024), MHD_OPTION_END);
    if (!daemon) {
        return 1;
    }
    std::cout << "listening" << std::endl;
    awaitSignal();
    MHD_stop_daemon(daemon);
    return 0;
}

// The server's own front on Boost.Beast, with its default limits.
int runBeast(std::uint16_t port) {
    using namespace norvane::server::http;
    HttpFront front({}, [](const HttpRequest& request) {
        if (request.path != "/eSCL/ScannerStatus") {
            return HttpResponse::text(404, "Not found");
        }
        HttpResponse response;
        response.contentType = "text/xml";
        response.body = kStatus;
        return response;
    });
    front.restrictPeers(allowed, {});
    front.listen(port);
    std::cout << "listening" << std::endl;
    awaitSignal();
    front.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: http_candidates httplib|mhd|beast PORT [ALLOWED]\n";
        return 2;
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
    if (argc > 3) {
        std::string error;
        auto list = AddressAllowList::parse(argv[3], error);
        if (!list) {
            std::cerr << error << "\n";
            return 2;
        }
        allowed = *list;
    }
    const std::string library = argv[1];
    const auto port = static_cast<std::uint16_t>(std::stoi(argv[2]));
    if (library == "httplib") {
        return runHttplib(port);
    }
    if (library == "mhd") {
        return runMhd(port);
    }
    if (library == "beast") {
        return runBeast(port);
    }
    std::cerr << "unknown library " << library << "\n";
    return 2;
}
