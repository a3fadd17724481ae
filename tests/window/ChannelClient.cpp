// A client of Bexmoor's single-instance channel for the window tests, behaving as any
// other program of the user could:
//   bexmoor-channel-client SOCKET silent      connects, prints "connected", sends nothing
//                                              and waits until it is ended
//   bexmoor-channel-client SOCKET send FILE   sends the bytes of FILE, ends the message and
//                                              exits 0 when the program answers
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main (int argc, char* argv[])
{
    if (argc < 3)
        return 2;

    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, argv[1], sizeof (address.sun_path) - 1);
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);

    if (fd < 0 || ::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
    {
        std::perror ("connect");
        return 1;
    }

    if (std::strcmp (argv[2], "silent") == 0)
    {
        std::puts ("connected");
        std::fflush (stdout);

        for (;;)
            ::pause();
    }

    if (std::strcmp (argv[2], "send") != 0 || argc < 4)
        return 2;

    std::ifstream in (argv[3], std::ios::binary);
    const std::string bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());

    for (size_t done = 0; done < bytes.size();)
    {
        const auto sent = ::send (fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);

        if (sent <= 0)
            return 1;

        done += (size_t) sent;
    }

    ::shutdown (fd, SHUT_WR);
    pollfd p { fd, POLLIN, 0 };
    char answer = 0;
    return ::poll (&p, 1, 10000) == 1 && ::recv (fd, &answer, 1, 0) == 1 ? 0 : 1;
}
