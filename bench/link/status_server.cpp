// A bare status responder for the exchange benchmark, as a process of its own: on 127.0.0.1, one
// connection at a time, every 10 bytes received are answered with one 32-byte status record,
// after DELAY_MS when given (a slow device). Prints the port it listens on, then serves until
// killed or its parent ends.  Usage: status_server [PORT [DELAY_MS]]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    signal(SIGPIPE, SIG_IGN);
    const int port = argc > 1 ? std::atoi(argv[1]) : 0;
    const int delayMs = argc > 2 ? std::atoi(argv[2]) : 0;
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener, 4) != 0) {
        std::perror("status_server");
        return 1;
    }
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    std::printf("%u\n", unsigned(ntohs(addr.sin_port)));
    std::fflush(stdout);

    // 31 zero bytes and their CRC-8: a record with a good CRC.
    unsigned char status[32] = {};
    status[31] = 0xA3;
    for (;;) {
        const int client = accept(listener, nullptr, nullptr);
        if (client < 0) continue;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        unsigned char request[10];
        std::size_t got = 0;
        for (;;) {
            const ssize_t n = recv(client, request + got, sizeof request - got, 0);
            if (n <= 0) break;
            got += std::size_t(n);
            if (got == sizeof request) {
                got = 0;
                if (delayMs > 0) usleep(useconds_t(delayMs) * 1000);
                if (send(client, status, sizeof status, 0) != ssize_t(sizeof status)) break;
            }
        }
        close(client);
    }
}
