#pragma once

#include <csignal>
#include <sys/resource.h>

namespace testaudio
{
// A full disk without a full disk: while one lives, no file of this process may grow
// past the given size (writes beyond it come back short, then fail with EFBIG).
class FileSizeLimit
{
public:
    explicit FileSizeLimit (rlim_t bytes)
    {
        previousSignal = std::signal (SIGXFSZ, SIG_IGN);
        getrlimit (RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limited);
    }

    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &previous);
        std::signal (SIGXFSZ, previousSignal);
    }

    FileSizeLimit (const FileSizeLimit&) = delete;
    FileSizeLimit& operator= (const FileSizeLimit&) = delete;

private:
    rlimit previous {};
    void (*previousSignal) (int) = nullptr;
};
} // namespace testaudio
