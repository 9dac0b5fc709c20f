#pragma once

// What every fuzz target shares: a failed check stops the run as a crash, and
// the input is read as a stream of bytes.

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace Fuzz {

inline void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

struct Input
{
    const uint8_t *data;
    size_t size;
    size_t at = 0;

    bool take(uint8_t &out)
    {
        if (at >= size)
            return false;
        out = data[at++];
        return true;
    }

    // Up to `n` bytes, fewer at the end of the input.
    QByteArray takeBytes(size_t n)
    {
        n = n < size - at ? n : size - at;
        QByteArray bytes(reinterpret_cast<const char *>(data + at), int(n));
        at += n;
        return bytes;
    }
};

} // namespace Fuzz
